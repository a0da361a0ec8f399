import { useEffect, useMemo, useState } from 'preact/hooks';
import { GridController } from '../grid/controller';
import { FormulaBar } from '../grid/FormulaBar';
import { GridView } from '../grid/GridView';
import { appShortcut } from '../grid/keys';
import { SheetTabs } from '../grid/SheetTabs';
import { tr } from '../locale/tr';
import type { AppState } from '../state/store';
import type { Workspace } from '../state/workspace';
import { AppBar } from './AppBar';
import { carriesFiles } from './status';

function useAppState(ws: Workspace): AppState {
  const [state, setState] = useState(ws.store.state);
  useEffect(() => {
    const sub = ws.store.subscribe(setState);
    setState(ws.store.state);
    return () => sub.dispose();
  }, [ws]);
  return state;
}

/** Window-wide shortcuts and file drops. */
function useWindowHandlers(ws: Workspace) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const shortcut = appShortcut({ key: e.key, ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey, meta: e.metaKey });
      if (!shortcut || shortcut === 'closeBackstage') return;
      // The flows behind these keys come with their screens; the keys are theirs already.
      e.preventDefault();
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
      const names = Array.from(e.dataTransfer?.files ?? []).map((f) => f.name);
      if (names.length) ws.dropFiles(names);
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('dragenter', onEnter);
    window.addEventListener('dragover', onOver);
    window.addEventListener('dragleave', onLeave);
    window.addEventListener('drop', onDrop);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('dragenter', onEnter);
      window.removeEventListener('dragover', onOver);
      window.removeEventListener('dragleave', onLeave);
      window.removeEventListener('drop', onDrop);
    };
  }, [ws]);
}

export function App({ ws }: { ws: Workspace }) {
  const state = useAppState(ws);
  const grid = useMemo(() => new GridController(ws), [ws]);
  useEffect(() => () => grid.dispose(), [grid]);
  useEffect(() => {
    if (state.sheet) grid.setSheet(state.sheet);
  }, [state.sheet, grid]);
  useWindowHandlers(ws);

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
      {session ? <AppBar ws={ws} session={session} connected={state.connection === 'open'} /> : <header class="app-bar"><span class="status-text">{tr.connecting}</span></header>}
      {session?.formulaBar !== false && <FormulaBar grid={grid} />}
      <main class="grid-area">
        {state.sheet ? <GridView grid={grid} dark={dark} /> : <div class="grid-placeholder" />}
        <div class="notice-area" data-testid="notice-area" aria-live="polite" />
      </main>
      {state.workbook && <SheetTabs ws={ws} workbook={state.workbook} />}
      {state.dragging && (
        <div class="drop-overlay" data-testid="drop-overlay">
          <div class="drop-card">{tr.dropHere}</div>
        </div>
      )}
    </div>
  );
}
