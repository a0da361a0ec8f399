import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { QuestionDialog } from '../shell/FileDialogs';
import { CodeEditor, loadApiMembers, type CodeError } from './CodeEditor';
import {
  errorLine,
  errorMessage,
  firstFreeName,
  isDirty,
  needsDiscardQuestion,
  newScriptId,
  runOutput,
  type Output,
  type RunDone,
  type ScriptRecord,
} from './script-logic';

const DEFAULT_WIDTH = 540;
const MIN_WIDTH = 360;

/** The initial width: the stored one when it is a finite number of at least 360. */
export const initialWidth = (stored: unknown) => (typeof stored === 'number' && Number.isFinite(stored) && stored >= MIN_WIDTH ? stored : DEFAULT_WIDTH);

const clampWidth = (w: number) => Math.round(Math.min(Math.max(MIN_WIDTH, (window.innerWidth * 3) / 4), Math.max(MIN_WIDTH, w)));

const shortDate = new Intl.DateTimeFormat('tr-TR', { dateStyle: 'short', timeStyle: 'short' });

export interface ScriptPanelProps {
  ws: Workspace;
  mode: 'edit' | 'list';
  /** A script to show (a recording, a translated VBA module). */
  name?: string;
  code?: string;
  onClose: () => void;
}

/** The script panel (Kod Düzenleyicisi): write, keep and run Python macros against the open workbook. */
export function ScriptPanel({ ws, mode: initialMode, name, code, onClose }: ScriptPanelProps) {
  const t = tr.script;
  const bridge = ws.bridge;
  const [mode, setMode] = useState(initialMode);
  const [library, setLibrary] = useState<ScriptRecord[]>([]);
  const [current, setCurrent] = useState<ScriptRecord>(() => ({ id: newScriptId(), name: name ?? t.scriptName(1), code: code ?? t.template, updatedAt: 0 }));
  const [saved, setSaved] = useState<ScriptRecord | null>(null);
  const [output, setOutput] = useState<Output | null>(null);
  const [errors, setErrors] = useState<CodeError[]>([]);
  const [running, setRunning] = useState(false);
  const [help, setHelp] = useState(false);
  const [width, setWidth] = useState(DEFAULT_WIDTH);
  const [question, setQuestion] = useState<{ text: string; yes: () => void } | null>(null);
  const [focusKey, setFocusKey] = useState(0);
  const runId = useRef<number | null>(null);
  const early = useRef(new Map<number, RunDone>());
  const runningRef = useRef(false);
  const namedByUser = useRef(name !== undefined);
  const currentRef = useRef(current);
  currentRef.current = current;

  useEffect(() => {
    void loadApiMembers(bridge);
    let live = true;
    void bridge.request<ScriptRecord[]>('scripts.list').then((r) => {
      if (!live || !r.ok) return;
      setLibrary(r.value);
      // Without a given name the script takes the first name no saved script has.
      if (!namedByUser.current) setCurrent((c) => (c.updatedAt === 0 ? { ...c, name: firstFreeName(r.value) } : c));
    });
    void bridge.request<number | null>('scripts.width').then((r) => live && r.ok && setWidth(initialWidth(r.value)));
    const subs = [
      bridge.on<{ library: ScriptRecord[] }>('scripts.changed', (e) => setLibrary(e.library)),
      bridge.on<{ runId: number; text: string }>('python.output', (e) => {
        if (e.runId !== runId.current) return;
        setOutput((o) => ({ kind: 'info', text: (o?.text ?? '') + e.text + '\n', status: t.running }));
      }),
      bridge.on<RunDone>('python.done', (e) => {
        if (runId.current === null) early.current.set(e.runId, e);
        else if (e.runId === runId.current) finish(e);
      }),
    ];
    return () => {
      live = false;
      for (const s of subs) s.dispose();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bridge]);

  const finish = (done: RunDone) => {
    runId.current = null;
    runningRef.current = false;
    setRunning(false);
    setOutput(runOutput(done));
    const line = done.ok ? null : errorLine(done.error);
    setErrors(line !== null && done.error ? [{ line, message: errorMessage(done.error) }] : []);
  };

  const run = async (script?: ScriptRecord) => {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    setErrors([]);
    const status = await bridge.request<{ ready: boolean; running: boolean }>('python.status');
    setOutput({ kind: 'info', text: '', status: status.ok && status.value.ready ? t.running : t.preparing });
    early.current.clear();
    const reply = await bridge.request<{ runId: number }>('python.run', { code: (script ?? currentRef.current).code });
    if (!reply.ok) {
      finish({ runId: 0, ok: false, stdout: '', error: reply.error.message });
      return;
    }
    runId.current = reply.value.runId;
    const done = early.current.get(reply.value.runId);
    early.current.clear();
    if (done) finish(done);
  };
  const stop = () => void bridge.request('python.stop');

  const ask = (text: string, yes: () => void) => setQuestion({ text, yes });
  /** Runs `then` once the current script may be left. */
  const leave = (then: () => void) => {
    const c = currentRef.current;
    if (needsDiscardQuestion(c, saved)) ask(t.discard(c.name), then);
    else then();
  };

  const save = async () => {
    const c = currentRef.current;
    const r = await bridge.request<{ record: ScriptRecord; library: ScriptRecord[]; stored: boolean }>('scripts.save', { id: c.id, name: c.name, code: c.code });
    if (!r.ok) return;
    // The editor keeps the whole text even when the stored code was cut.
    const record = r.value.record;
    setCurrent((now) => ({ ...now, id: record.id, name: record.name, updatedAt: record.updatedAt }));
    setSaved({ ...record, code: c.code });
    setLibrary(r.value.library);
    if (!r.value.stored) {
      setOutput({ kind: 'err', text: t.storeFull, status: t.failed });
    }
  };

  const newScript = () =>
    leave(() => {
      setCurrent({ id: newScriptId(), name: firstFreeName(library), code: t.template, updatedAt: 0 });
      setSaved(null);
      setOutput(null);
      setErrors([]);
      setMode('edit');
      setFocusKey((k) => k + 1);
    });

  const open = (record: ScriptRecord, then?: (r: ScriptRecord) => void) =>
    leave(() => {
      setCurrent(record);
      setSaved(record);
      setOutput(null);
      setErrors([]);
      setMode('edit');
      setFocusKey((k) => k + 1);
      then?.(record);
    });

  const remove = (record: ScriptRecord) =>
    ask(t.confirmDelete(record.name), () => {
      void bridge.request<{ library: ScriptRecord[] }>('scripts.delete', { id: record.id }).then((r) => {
        if (r.ok) setLibrary(r.value.library);
      });
      if (record.id === currentRef.current.id) setSaved(null);
    });

  const close = () => leave(onClose);

  // The width handle: dragging left widens the panel; the width is stored on release.
  const drag = (e: PointerEvent) => {
    e.preventDefault();
    const startX = e.clientX;
    const startW = width;
    let w = startW;
    const move = (ev: PointerEvent) => {
      w = clampWidth(startW + (startX - ev.clientX));
      setWidth(w);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      void bridge.request('scripts.setWidth', { width: w });
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const dirty = isDirty(current, saved);
  const sorted = useMemo(() => [...library].sort((a, b) => b.updatedAt - a.updatedAt), [library]);

  return (
    <aside class="side-panel script-panel" data-testid="script-panel" aria-label={t.title} style={{ width: `${width}px` }}>
      <div
        class="panel-resize"
        role="separator"
        aria-orientation="vertical"
        aria-label={t.widthHandle}
        title={t.widthTooltip}
        data-testid="script-width"
        onPointerDown={drag}
        onDblClick={() => setWidth(DEFAULT_WIDTH)}
      />
      <header class="panel-head">
        <h2>{t.title}</h2>
        <button class="icon-button" title={t.closeTooltip} aria-label={t.closeTooltip} data-testid="script-close" onClick={close}>
          {t.close}
        </button>
      </header>
      <div class="script-toolbar">
        {mode === 'edit' ? (
          <>
            {running ? (
              <button class="btn small" title={t.stopTooltip} data-testid="script-stop" onClick={stop}>{t.stop}</button>
            ) : (
              <button class="btn small primary" title={t.runTooltip} data-testid="script-run" onClick={() => void run()}>{t.run}</button>
            )}
            <button class="btn small" title={t.saveTooltip} data-testid="script-save" onClick={() => void save()}>{t.save}</button>
            <button class="btn small" data-testid="script-new" onClick={newScript}>{t.newScript}</button>
            <button class="btn small" data-testid="script-all" onClick={() => setMode('list')}>{t.allScripts}</button>
          </>
        ) : (
          <button class="btn small primary" data-testid="script-new" onClick={newScript}>{t.newScriptList}</button>
        )}
      </div>
      {mode === 'list' ? (
        <div class="panel-body script-list" data-testid="script-list">
          <p class="script-list-head">{t.listHead}</p>
          {sorted.length === 0 ? (
            <p class="script-empty" data-testid="script-list-empty">{t.listEmpty}</p>
          ) : (
            <ul>
              {sorted.map((r) => (
                <li key={r.id} class="script-row" data-testid="script-row">
                  <button class="link-button" title={t.openTooltip} data-testid="script-open" onClick={() => open(r)}>{r.name}</button>
                  <span class="script-date">{shortDate.format(new Date(r.updatedAt))}</span>
                  <button class="btn small" title={t.runRowTooltip} aria-label={t.runRowTooltip} disabled={running} data-testid="script-row-run" onClick={() => open(r, (x) => void run(x))}>
                    {t.runRow}
                  </button>
                  <button class="btn small" title={t.deleteRowTooltip} aria-label={t.deleteRowTooltip} data-testid="script-row-delete" onClick={() => remove(r)}>
                    {t.deleteRow}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      ) : (
        <div class="script-edit">
          <div class="script-namebar">
            <input
              class="script-name"
              aria-label={t.nameLabel}
              maxLength={80}
              data-testid="script-name"
              value={current.name}
              onInput={(e) => setCurrent((c) => ({ ...c, name: (e.currentTarget as HTMLInputElement).value }))}
              onKeyDown={(e) => {
                e.stopPropagation();
                if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 's') {
                  e.preventDefault();
                  void save();
                } else if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
                  e.preventDefault();
                  void run();
                }
              }}
            />
            <span class={`script-state${dirty ? ' dirty' : ''}`} data-testid="script-state">{dirty ? t.dirty : t.saved}</span>
            <button class="link-button" data-testid="script-help" onClick={() => setHelp((h) => !h)}>{help ? t.hideHelp : t.help}</button>
          </div>
          {help && (
            <table class="script-help" data-testid="script-help-table">
              <tbody>
                {t.helpRows.map(([c, text]) => (
                  <tr key={c}>
                    <td><code>{c}</code></td>
                    <td>{text}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          <CodeEditor
            value={current.code}
            onChange={(v) => setCurrent((c) => ({ ...c, code: v }))}
            onRun={() => void run()}
            onSave={() => void save()}
            label={t.codeLabel}
            focusKey={focusKey}
            errors={errors}
            testId="script-editor"
          />
          <section class="script-output" data-testid="script-output" data-kind={output?.kind ?? ''}>
            <div class="script-output-head">
              <b>{t.output}</b>
              <span class="script-output-status" data-testid="script-status">{output?.status ?? ''}</span>
            </div>
            <pre class="script-output-text" data-testid="script-output-text">{output ? output.text : t.outputHint}</pre>
          </section>
        </div>
      )}
      {question && (
        <QuestionDialog
          text={question.text}
          onAnswer={(yes) => {
            const q = question;
            setQuestion(null);
            if (yes) q.yes();
          }}
        />
      )}
    </aside>
  );
}
