import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { SaveAction } from '../base/protocol';
import { GridController } from '../grid/controller';
import { FormulaAssist, FormulaAssistView } from '../grid/FormulaAssist';
import { FormulaBar } from '../grid/FormulaBar';
import { GridView } from '../grid/GridView';
import { SheetTabs } from '../grid/SheetTabs';
import { tr } from '../locale/tr';
import type { AppState } from '../state/store';
import type { Workspace } from '../state/workspace';
import type { AppActions } from './actions';
import { AppBar } from './AppBar';
import { browserClipboard } from '../grid/clipboard';
import { commandForKey, runCommand, type CommandEnv } from './commands';
import { LossDialog, MemoryDialog, QuestionDialog } from './FileDialogs';
import { base64ToBytes, isOpenable, OPEN_ACCEPT } from './files';
import { VbaPanel } from '../ai/VbaPanel';
import { CodePanels } from '../code/CodePanels';
import { HistoryPanel } from './HistoryPanel';
import { CommentsPanelHost } from './CommentsPanel';
import { AiPanel } from '../ai/AiPanel';
import { CommandLine } from '../ai/CommandLine';
import { NoticeBars } from './NoticeBars';
import { Ribbon } from './Ribbon';
import { carriesFiles } from './status';
import { CellMenus } from './CellMenus';
import { CondFormatHost } from './CondFormat';
import { shellRequests } from './shell-requests';
import { Backstage } from './Backstage';
import type { Section } from './backstage-model';
import { PageSetupHost } from '../print/PageSetupDialog';
import { ChartPanelHost } from '../charts/ChartPanel';
import { PageBreakView } from '../print/page-breaks';
import { FilterMenu } from './FilterMenu';
import { SortDialog } from './SortDialog';
import { OptionsHost } from './OptionsHost';
import { AuditHost } from '../ribbon/AuditHost';
import { DataDialogs } from './DataDialogs';

function useAppState(ws: Workspace): AppState {
  const [state, setState] = useState(ws.store.state);
  useEffect(() => {
    const sub = ws.store.subscribe(setState);
    setState(ws.store.state);
    return () => sub.dispose();
  }, [ws]);
  return state;
}

/** Hands the engine a chosen or dropped file. */
async function openFile(ws: Workspace, file: File): Promise<void> {
  await ws.openFile(file);
}

/** Hands a file from the engine to the browser as a download. */
function offerDownload(name: string, mime: string, data: string): void {
  const url = URL.createObjectURL(new Blob([base64ToBytes(data)], { type: mime }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.append(a);
  a.click();
  a.remove();
  // The browser has taken the file by the time this runs.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

/** A key press that belongs to a text field (or the cell editor) rather than to the sheet. */
function typingTarget(target: EventTarget | null, grid: GridController): boolean {
  const el = target as HTMLElement | null;
  if (grid.edit) return true;
  // The grid keeps the focus in its cell editor even while no cell is being edited.
  if (el?.classList?.contains('cell-editor')) return false;
  return !!el?.closest?.('input, textarea, select, [contenteditable=true], [contenteditable=""]');
}

/** Window-wide shortcuts (the command registry's keys) and file drops. */
function useWindowHandlers(ws: Workspace, env: CommandEnv) {
  const current = useRef(env);
  current.current = env;
  useEffect(() => {
    // Capture: the registry's keys are taken before the grid sees them (Shift+Space would type a space).
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      // The code editors keep their own keys (Ctrl+S saves the script, not the workbook); only the panels' function keys pass.
      if ((e.target as HTMLElement | null)?.closest?.('.code-editor, .script-namebar') && !/^F\d+$/.test(e.key)) return;
      const command = commandForKey({ key: e.key, ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey, meta: e.metaKey }, typingTarget(e.target, current.current.grid));
      if (!command) return;
      e.preventDefault();
      e.stopPropagation();
      runCommand(current.current, command.id);
    };
    let depth = 0;
    const onEnter = (e: DragEvent) => {
      if (!carriesFiles(e.dataTransfer?.types)) return;
      e.preventDefault();
      depth++;
      ws.store.dispatch({ type: 'dragging', dragging: true });
    };
    const onOver = (e: DragEvent) => {
      if (!carriesFiles(e.dataTransfer?.types)) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    };
    const onLeave = (e: DragEvent) => {
      if (!carriesFiles(e.dataTransfer?.types)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) ws.store.dispatch({ type: 'dragging', dragging: false });
    };
    const onDrop = (e: DragEvent) => {
      if (!carriesFiles(e.dataTransfer?.types)) return;
      e.preventDefault();
      depth = 0;
      ws.store.dispatch({ type: 'dragging', dragging: false });
      const files = Array.from(e.dataTransfer?.files ?? []);
      if (!files.length) return;
      if (isOpenable(files[0].name)) void openFile(ws, files[0]);
      else ws.dropFiles(files.map((f) => f.name));
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('dragenter', onEnter);
    window.addEventListener('dragover', onOver);
    window.addEventListener('dragleave', onLeave);
    window.addEventListener('drop', onDrop);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('dragenter', onEnter);
      window.removeEventListener('dragover', onOver);
      window.removeEventListener('dragleave', onLeave);
      window.removeEventListener('drop', onDrop);
    };
  }, [ws]);
}

type FileDialog =
  | { kind: 'memory'; count: number; include: boolean }
  | { kind: 'loss'; lines: string[] }
  | { kind: 'excelLoss'; lines: string[]; action: SaveAction }
  | null;

export function App({ ws }: { ws: Workspace }) {
  const state = useAppState(ws);
  const grid = useMemo(() => new GridController(ws), [ws]);
  useEffect(() => () => grid.dispose(), [grid]);
  const pageBreaks = useMemo(() => new PageBreakView(ws), [ws]);
  useEffect(() => {
    const sub = pageBreaks.changed.on((layout) => grid.setPageBreaks(layout));
    return () => {
      sub.dispose();
      pageBreaks.dispose();
    };
  }, [pageBreaks, grid]);
  // Opening another workbook empties the set of sheets showing their pages.
  const unitId = state.workbook?.unitId;
  useEffect(() => pageBreaks.reset(), [pageBreaks, unitId]);
  const assist = useMemo(() => new FormulaAssist(grid), [grid]);
  useEffect(() => () => assist.dispose(), [assist]);
  useEffect(() => {
    if (state.sheet) grid.setSheet(state.sheet);
    if (state.sheet) pageBreaks.setActive(state.sheet.id);
  }, [state.sheet, grid, pageBreaks]);
  const [historyOpen, setHistoryOpen] = useState(false);
  // Each request counts, so that asking for a page again while the screen shows another one goes there.
  const [backstage, setBackstage] = useState<{ section: Section; request: number } | null>(null);
  const showBackstage = (section: Section) => setBackstage((b) => ({ section, request: (b?.request ?? 0) + 1 }));
  const [aiOpen, setAiOpen] = useState(false);
  const [vbaOpen, setVbaOpen] = useState(false);
  const [dialog, setDialog] = useState<FileDialog>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const actions = useMemo<AppActions>(() => {
    const save = async (action: SaveAction, skipWarning = false) => {
      const reply = await ws.save(action, skipWarning);
      if (reply?.lossList?.length) setDialog({ kind: 'excelLoss', lines: reply.lossList, action });
      else if (reply?.memoryDialog) setDialog({ kind: 'memory', count: reply.memoryCount, include: reply.includeMemory });
    };
    return {
      // The native window asks with its own dialog; a browser needs the click inside the gesture.
      open: () => {
        if (ws.store.state.session?.fileDialogs) void ws.openDialog();
        else fileInput.current?.click();
      },
      save: () => void save('save'),
      saveAs: () => void save('saveAs'),
      saveTelvo: () => void save('saveTelvo'),
      exportCsv: () =>
        void ws.exportCsv(false).then((lines) => {
          if (lines.length) setDialog({ kind: 'loss', lines });
        }),
      newBook: () => ws.newWorkbook(),
      applyTemplate: (id: string) => ws.applyTemplate(id),
      toggleHistory: () => setHistoryOpen((v) => !v),
      toggleAi: () => setAiOpen((v) => !v),
      toggleVba: () => setVbaOpen((v) => !v),
      undo: () => void grid.undo(),
      redo: () => void grid.redo(),
      // The cell menus own these dialogs; shortcuts and buttons ask for them.
      openFormatCells: () => shellRequests.fire({ kind: 'formatCells' }),
      pasteSpecial: () => shellRequests.fire({ kind: 'pasteSpecial' }),
      openFind: () => shellRequests.fire({ kind: 'find', replace: false }),
      openReplace: () => shellRequests.fire({ kind: 'find', replace: true }),
      openNameManager: () => shellRequests.fire({ kind: 'names', mode: 'manager' }),
      defineName: () => shellRequests.fire({ kind: 'names', mode: 'define' }),
      useNameInFormula: () => shellRequests.fire({ kind: 'names', mode: 'use' }),
      protect: (what) => shellRequests.fire({ kind: 'protect', what }),
      openPrint: () => showBackstage('yazdir'),
      openBackstage: (section?: Section) => showBackstage(section ?? 'giris'),
      togglePageBreaks: () => pageBreaks.toggle(),
      normalView: () => pageBreaks.off(),
      toggleFormulaBar: () => void ws.updateSettings({ formulaBar: ws.store.state.session?.formulaBar === false }),
    };
  }, [ws, grid, pageBreaks]);
  const clip = useMemo(() => browserClipboard(), []);
  const env: CommandEnv = { ws, grid, app: actions, clip, busy: !!state.session?.busy };
  useWindowHandlers(ws, env);
  useEffect(() => {
    const sub = ws.download.on((d) => offerDownload(d.name, d.mime, d.data));
    return () => sub.dispose();
  }, [ws]);

  const session = state.session;
  const dark = session?.dark ?? false;
  useEffect(() => {
    const root = document.documentElement;
    root.dataset.theme = dark ? 'dark' : 'light';
    root.style.colorScheme = dark ? 'dark' : 'light';
  }, [dark]);
  const scale = session?.uiScale ?? 100;
  useEffect(() => {
    (document.documentElement.style as CSSStyleDeclaration & { zoom: string }).zoom = scale === 100 ? '' : String(scale / 100);
  }, [scale]);

  const ready = !!(session && state.workbook && state.sheet && state.sheet.id === state.workbook.activeSheetId);
  return (
    <div
      class="app"
      data-testid="app"
      data-ready={ready ? 'true' : 'false'}
      data-dirty={session?.dirty ? 'true' : 'false'}
      data-connection={state.connection}
      data-theme={dark ? 'dark' : 'light'}
    >
      {session ? (
        <AppBar ws={ws} session={session} connected={state.connection === 'open'} actions={actions} env={env} historyOpen={historyOpen} aiOpen={aiOpen} />
      ) : (
        <header class="app-bar"><span class="status-text">{tr.connecting}</span></header>
      )}
      {session && <Ribbon env={env} app={actions} formulaBar={session.formulaBar !== false} scale={scale / 100} />}
      {session?.formulaBar !== false && <FormulaBar grid={grid} assist={assist} />}
      <div class="work-area">
        <main class="grid-area">
          {state.sheet ? <GridView grid={grid} dark={dark} assist={assist} /> : <div class="grid-placeholder" />}
          <NoticeBars
            ws={ws}
            notice={session?.notice ?? null}
            pivots={session?.pivotNotice ?? null}
            cellFunctions={state.cellFunctions}
            macros={!!session?.macroNotice}
            onShowMacros={() => setVbaOpen(true)}
          />
        </main>
        {vbaOpen && <VbaPanel ws={ws} unitId={state.workbook?.unitId ?? ''} onClose={() => setVbaOpen(false)} cellFunctions={state.cellFunctions} />}
        {state.sheet && <CondFormatHost ws={ws} grid={grid} />}
        {state.sheet && <CommentsPanelHost ws={ws} grid={grid} />}
        {historyOpen && <HistoryPanel ws={ws} grid={grid} memoryCount={session?.memoryCount ?? 0} onClose={() => setHistoryOpen(false)} />}
        {aiOpen && <AiPanel ws={ws} onClose={() => setAiOpen(false)} />}
        {state.sheet && <AuditHost ws={ws} grid={grid} />}
        <CodePanels ws={ws} cellFunctions={state.cellFunctions} />
        {state.sheet && <ChartPanelHost grid={grid} />}
      </div>
      {state.sheet && <CommandLine ws={ws} />}
      {state.workbook && <SheetTabs ws={ws} workbook={state.workbook} />}
      <FilterMenu ws={ws} grid={grid} />
      <SortDialog ws={ws} grid={grid} />
      <OptionsHost ws={ws} />
      <DataDialogs ws={ws} grid={grid} />
      <input
        ref={fileInput}
        type="file"
        accept={OPEN_ACCEPT}
        hidden
        data-testid="open-input"
        onChange={(e) => {
          const input = e.currentTarget as HTMLInputElement;
          const file = input.files?.[0];
          // Cleared so that choosing the same file again opens it again.
          input.value = '';
          if (file) void openFile(ws, file);
        }}
      />
      {dialog?.kind === 'memory' && (
        <MemoryDialog
          count={dialog.count}
          initial={dialog.include}
          onCancel={() => setDialog(null)}
          onSave={(include) => {
            setDialog(null);
            ws.saveNative(include);
          }}
        />
      )}
      {dialog?.kind === 'excelLoss' && (
        <LossDialog
          lines={dialog.lines}
          texts={tr.excelLossDialog}
          onCancel={() => setDialog(null)}
          onSave={() => {
            const { action } = dialog;
            setDialog(null);
            void ws.save(action, true).then((reply) => {
              if (reply?.memoryDialog) setDialog({ kind: 'memory', count: reply.memoryCount, include: reply.includeMemory });
            });
          }}
        />
      )}
      {dialog?.kind === 'loss' && (
        <LossDialog
          lines={dialog.lines}
          onCancel={() => setDialog(null)}
          onSave={async (dontShowAgain) => {
            setDialog(null);
            if (dontShowAgain) await ws.updateSettings({ csvLossWarning: false });
            await ws.exportCsv(true);
          }}
        />
      )}
      {session?.question && (
        <QuestionDialog
          key={session.question.id}
          text={session.question.text}
          onAnswer={(yes) => {
            ws.answer(session.question!.id, yes);
            if (yes) void grid.followEngineSelection();
          }}
        />
      )}
      {backstage && session && <Backstage ws={ws} env={env} session={session} initial={backstage.section} request={backstage.request} onClose={() => setBackstage(null)} />}
      <PageSetupHost grid={grid} />
      <FormulaAssistView assist={assist} />
      <CellMenus ws={ws} grid={grid} workbook={state.workbook} />
      {state.dragging && (
        <div class="drop-overlay" data-testid="drop-overlay">
          <div class="drop-card">{tr.dropHere}</div>
        </div>
      )}
    </div>
  );
}
