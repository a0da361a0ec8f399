// The data tools' dialogs: data validation (with the alert of a refused
// entry), remove duplicates, text to columns and subtotals.
import { useEffect, useState } from 'preact/hooks';
import type { Range, ValidationAlert } from '../base/protocol';
import type { GridController } from '../grid/controller';
import { columnName } from '../grid/geometry';
import { validationQuestions, type ValidationAnswer } from '../grid/validation-alert';
import { validationCircles, type CellRule } from '../grid/ValidationLayer';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { Dialog } from './Dialog';
import { dataRequests, type DataRequest } from './data-requests';
import { formOf, ruleParams, type RuleForm } from './validation-rule';

const TV = tr.data.validation;
const TD = tr.data.duplicates;
const TS = tr.data.split;
const TT = tr.data.subtotal;

const lastRange = (grid: GridController): Range | null => {
  const r = grid.selection.ranges;
  return r.length ? r[r.length - 1] : null;
};

/** The block a tool works on: the selection, or the data around a single cell. */
async function toolRange(ws: Workspace, grid: GridController): Promise<Range | null> {
  const sheet = grid.sheet;
  const sel = lastRange(grid);
  if (!sheet || !sel) return null;
  if (sel.startRow !== sel.endRow || sel.startColumn !== sel.endColumn) return sel;
  const r = await ws.bridge.request<Range>('kit.currentRegion', { sheetId: sheet.id, range: sel });
  return r.ok ? r.value : sel;
}

const value = (e: Event) => (e.currentTarget as HTMLInputElement).value;

/** All the data dialogs, one open at a time. */
export function DataDialogs({ ws, grid }: { ws: Workspace; grid: GridController }) {
  const [req, setReq] = useState<{ r: DataRequest; range: Range } | null>(null);
  useEffect(() => {
    const sub = dataRequests.on(async (r) => {
      const range = r.kind === 'validation' ? lastRange(grid) : await toolRange(ws, grid);
      if (!range) return;
      if (r.kind === 'split' && range.startColumn !== range.endColumn) {
        ws.setStatus(TS.needColumn);
        return;
      }
      setReq({ r, range });
    });
    return () => sub.dispose();
  }, [ws, grid]);
  const close = () => setReq(null);
  return (
    <>
      <ValidationAlertDialog />
      {req?.r.kind === 'validation' && <ValidationDialog ws={ws} grid={grid} range={req.range} onClose={close} />}
      {req?.r.kind === 'duplicates' && <DuplicatesDialog ws={ws} grid={grid} range={req.range} onClose={close} />}
      {req?.r.kind === 'split' && <SplitDialog ws={ws} grid={grid} range={req.range} delimiter={req.r.delimiter} onClose={close} />}
      {req?.r.kind === 'subtotal' && <SubtotalDialog ws={ws} grid={grid} range={req.range} onClose={close} />}
    </>
  );
}

// --- the alert of a refused entry ---------------------------------------------------------------

function ValidationAlertDialog() {
  const [q, setQ] = useState<{ alert: ValidationAlert; answer: (a: ValidationAnswer) => void } | null>(null);
  useEffect(() => {
    const sub = validationQuestions.on((next) => setQ(next));
    return () => sub.dispose();
  }, []);
  if (!q) return null;
  const done = (a: ValidationAnswer) => {
    setQ(null);
    q.answer(a);
  };
  const { style, title, message } = q.alert;
  return (
    <Dialog
      title={title}
      testId="dv-alert"
      onCancel={() => done('cancel')}
      focus="button.primary"
      actions={
        style === 'stop' ? (
          <>
            <button class="btn primary" data-testid="dv-alert-retry" onClick={() => done('retry')}>{TV.retry}</button>
            <button class="btn" data-testid="dv-alert-cancel" onClick={() => done('cancel')}>{TV.cancel}</button>
          </>
        ) : style === 'warning' ? (
          <>
            <button class="btn primary" data-testid="dv-alert-yes" onClick={() => done('yes')}>{TV.yes}</button>
            <button class="btn" data-testid="dv-alert-no" onClick={() => done('retry')}>{TV.no}</button>
            <button class="btn" data-testid="dv-alert-cancel" onClick={() => done('cancel')}>{TV.cancel}</button>
          </>
        ) : (
          <>
            <button class="btn primary" data-testid="dv-alert-yes" onClick={() => done('yes')}>{TV.ok}</button>
            <button class="btn" data-testid="dv-alert-cancel" onClick={() => done('cancel')}>{TV.cancel}</button>
          </>
        )
      }
    >
      <p class={`dv-alert-text ${style}`} data-testid="dv-alert-message">{message}</p>
      {style === 'warning' && <p>{TV.continueQuestion}</p>}
    </Dialog>
  );
}

// --- data validation -----------------------------------------------------------------------------

function boundLabels(type: string, op: string): [string, string | null] {
  const two = op === 'between' || op === 'notBetween';
  if (type === 'date') return two ? [TV.startDate, TV.endDate] : [TV.date, null];
  if (type === 'time') return two ? [TV.startTime, TV.endTime] : [TV.time, null];
  if (type === 'textLength') return two ? [TV.minimum, TV.maximum] : [TV.length, null];
  return two ? [TV.minimum, TV.maximum] : [TV.value, null];
}

function ValidationDialog({ ws, grid, range, onClose }: { ws: Workspace; grid: GridController; range: Range; onClose: () => void }) {
  const [form, setForm] = useState<RuleForm | null>(null);
  const [tab, setTab] = useState<'settings' | 'input' | 'error'>('settings');
  const [error, setError] = useState('');
  useEffect(() => {
    const sheet = grid.sheet;
    if (!sheet) return;
    const { row, col } = grid.selection.active;
    void ws.bridge.request<{ rule: CellRule | null }>('validation.cell', { sheetId: sheet.id, row, col }).then((r) => setForm(formOf(r.ok ? r.value.rule : null)));
  }, []);
  if (!form) return null;
  const set = (patch: Partial<RuleForm>) => setForm({ ...form, ...patch });
  const sheetId = grid.sheet?.id;
  const ok = async () => {
    if (!sheetId) return onClose();
    const rule = ruleParams(form);
    if (!rule) return setError(TV.needValue);
    const r = await ws.command('sheet.command.add-data-validation', { subUnitId: sheetId, ranges: grid.selection.ranges.length ? grid.selection.ranges : [range], rule });
    if (!r.ok) return;
    onClose();
    // The drop-down and input message of the active cell follow the new rule.
    grid.changed.fire('cells');
  };
  const clearAll = async () => {
    if (sheetId) await ws.command('sheet.command.clear-range-data-validation', { subUnitId: sheetId, ranges: grid.selection.ranges });
    onClose();
    grid.changed.fire('cells');
  };
  const circle = async () => {
    if (!sheetId) return;
    const r = await ws.bridge.request<[number, number][]>('validation.invalid', { sheetId });
    const cells = r.ok ? r.value : [];
    validationCircles.fire({ sheetId, cells });
    ws.setStatus(TV.circled(cells.length));
    onClose();
  };
  const [l1, l2] = boundLabels(form.type, form.operator);
  const hasOperator = ['whole', 'decimal', 'date', 'time', 'textLength'].includes(form.type);
  return (
    <Dialog
      title={TV.title}
      testId="dv-dialog"
      onCancel={onClose}
      focus="select"
      actions={
        <>
          <button class="btn" onClick={onClose}>{TV.cancel}</button>
          <button class="btn primary" data-testid="dv-ok" onClick={ok}>{TV.ok}</button>
        </>
      }
    >
      <div class="dv-tabs" role="tablist">
        {(['settings', 'input', 'error'] as const).map((t) => (
          <button key={t} role="tab" class={`dv-tab${tab === t ? ' active' : ''}`} aria-selected={tab === t} data-testid={`dv-tab-${t}`} onClick={() => setTab(t)}>
            {TV.tabs[t]}
          </button>
        ))}
      </div>
      {tab === 'settings' && (
        <div class="dv-form">
          <span class="dv-head">{TV.criteria}</span>
          <label>
            <span>{TV.allow}</span>
            <select data-testid="dv-type" value={form.type} onChange={(e) => set({ type: value(e) })}>
              {Object.entries(TV.types).map(([k, v]) => (
                <option key={k} value={k}>{v}</option>
              ))}
            </select>
          </label>
          {form.type !== 'any' && (
            <label class="check">
              <input type="checkbox" data-testid="dv-blank" checked={form.allowBlank} onChange={() => set({ allowBlank: !form.allowBlank })} />
              <span>{TV.ignoreBlank}</span>
            </label>
          )}
          {hasOperator && (
            <label>
              <span>{TV.data}</span>
              <select data-testid="dv-operator" value={form.operator} onChange={(e) => set({ operator: value(e) })}>
                {Object.entries(TV.operators).map(([k, v]) => (
                  <option key={k} value={k}>{v}</option>
                ))}
              </select>
            </label>
          )}
          {hasOperator && (
            <label>
              <span>{l1}</span>
              <input data-testid="dv-formula1" value={form.formula1} onInput={(e) => set({ formula1: value(e) })} />
            </label>
          )}
          {hasOperator && l2 && (
            <label>
              <span>{l2}</span>
              <input data-testid="dv-formula2" value={form.formula2} onInput={(e) => set({ formula2: value(e) })} />
            </label>
          )}
          {form.type === 'list' && (
            <>
              <label>
                <span>{TV.source}</span>
                <input data-testid="dv-source" value={form.source} placeholder="Evet;Hayır" onInput={(e) => set({ source: value(e) })} />
              </label>
              <span class="dv-hint">{TV.sourceHint}</span>
              <label class="check">
                <input type="checkbox" data-testid="dv-dropdown" checked={form.showDropDown} onChange={() => set({ showDropDown: !form.showDropDown })} />
                <span>{TV.dropDown}</span>
              </label>
            </>
          )}
          {form.type === 'custom' && (
            <label>
              <span>{TV.formula}</span>
              <input data-testid="dv-formula1" value={form.formula1} placeholder="=EĞERSAY($A:$A;A1)=1" onInput={(e) => set({ formula1: value(e) })} />
            </label>
          )}
        </div>
      )}
      {tab === 'input' && (
        <div class="dv-form">
          <label class="check">
            <input type="checkbox" checked={form.showInputMessage} onChange={() => set({ showInputMessage: !form.showInputMessage })} />
            <span>{TV.showInput}</span>
          </label>
          <label>
            <span>{TV.inputTitle}</span>
            <input data-testid="dv-prompt-title" value={form.promptTitle} maxLength={32} onInput={(e) => set({ promptTitle: value(e) })} />
          </label>
          <label>
            <span>{TV.inputMessage}</span>
            <textarea data-testid="dv-prompt" value={form.prompt} maxLength={255} onInput={(e) => set({ prompt: value(e) })} />
          </label>
        </div>
      )}
      {tab === 'error' && (
        <div class="dv-form">
          <label class="check">
            <input type="checkbox" checked={form.showErrorMessage} onChange={() => set({ showErrorMessage: !form.showErrorMessage })} />
            <span>{TV.showError}</span>
          </label>
          <label>
            <span>{TV.style}</span>
            <select data-testid="dv-style" value={form.errorStyle} onChange={(e) => set({ errorStyle: value(e) })}>
              {Object.entries(TV.styles).map(([k, v]) => (
                <option key={k} value={k}>{v}</option>
              ))}
            </select>
          </label>
          <label>
            <span>{TV.errorTitle}</span>
            <input data-testid="dv-error-title" value={form.errorTitle} maxLength={32} onInput={(e) => set({ errorTitle: value(e) })} />
          </label>
          <label>
            <span>{TV.errorMessage}</span>
            <textarea data-testid="dv-error" value={form.error} maxLength={255} onInput={(e) => set({ error: value(e) })} />
          </label>
        </div>
      )}
      {error && <p class="dv-error-line" role="alert">{error}</p>}
      <div class="dv-row dv-tools">
        <button class="btn small" data-testid="dv-clear" onClick={clearAll}>{TV.clearAll}</button>
        <button class="btn small" data-testid="dv-circle" onClick={circle}>{TV.circle}</button>
        <button class="btn small" data-testid="dv-uncircle" onClick={() => { validationCircles.fire(null); onClose(); }}>{TV.clearCircles}</button>
      </div>
    </Dialog>
  );
}

// --- remove duplicates ---------------------------------------------------------------------------


function columnsOf(range: Range): number[] {
  const out: number[] = [];
  for (let c = range.startColumn; c <= range.endColumn; c++) out.push(c);
  return out;
}

function DuplicatesDialog({ ws, grid, range, onClose }: { ws: Workspace; grid: GridController; range: Range; onClose: () => void }) {
  const [header, setHeader] = useState<boolean>(true);
  const [chosen, setChosen] = useState<Set<number>>(() => new Set(columnsOf(range)));
  const nameOf = (c: number) => (header && grid.cache?.cell(range.startRow, c)?.text) || TD.column(columnName(c));
  const toggle = (c: number) => {
    const next = new Set(chosen);
    if (next.has(c)) next.delete(c);
    else next.add(c);
    setChosen(next);
  };
  const ok = async () => {
    const sheet = grid.sheet;
    onClose();
    if (!sheet || !chosen.size) return;
    const r = await ws.command('sheet.command.remove-duplicates', { subUnitId: sheet.id, range, header, columns: [...chosen].sort((a, b) => a - b) });
    if (r.ok) ws.setStatus(TD.removed(Number(r.value.result?.removed ?? 0)));
  };
  return (
    <Dialog
      title={TD.title}
      testId="dup-dialog"
      onCancel={onClose}
      focus="button.primary"
      actions={
        <>
          <button class="btn" onClick={onClose}>{TD.cancel}</button>
          <button class="btn primary" data-testid="dup-ok" disabled={!chosen.size} onClick={ok}>{TD.ok}</button>
        </>
      }
    >
      <p>{TD.intro}</p>
      <div class="dv-row">
        <button class="btn small" onClick={() => setChosen(new Set(columnsOf(range)))}>{TD.selectAll}</button>
        <button class="btn small" onClick={() => setChosen(new Set())}>{TD.unselectAll}</button>
        <label class="check">
          <input type="checkbox" data-testid="dup-header" checked={header} onChange={() => setHeader(!header)} />
          <span>{TD.header}</span>
        </label>
      </div>
      <div class="dv-columns" role="group" aria-label={TD.columns}>
        {columnsOf(range).map((c) => (
          <label key={c} class="check">
            <input type="checkbox" data-testid={`dup-col-${c}`} checked={chosen.has(c)} onChange={() => toggle(c)} />
            <span>{nameOf(c)}</span>
          </label>
        ))}
      </div>
    </Dialog>
  );
}

// --- text to columns -----------------------------------------------------------------------------

function SplitDialog({ ws, grid, range, delimiter, onClose }: { ws: Workspace; grid: GridController; range: Range; delimiter?: string; onClose: () => void }) {
  const [mode, setMode] = useState<'delimited' | 'fixed'>('delimited');
  const [tab, setTab] = useState(delimiter === '\\t');
  const [semi, setSemi] = useState(!delimiter || delimiter === ';');
  const [comma, setComma] = useState(delimiter === ',');
  const [space, setSpace] = useState(delimiter === ' ');
  const [other, setOther] = useState(delimiter && ![';', ',', ' ', '\\t'].includes(delimiter) ? delimiter : '');
  const [consecutive, setConsecutive] = useState(false);
  const [breaks, setBreaks] = useState('');
  const [convert, setConvert] = useState(true);
  const delimiters = (tab ? '\t' : '') + (semi ? ';' : '') + (comma ? ',' : '') + (space ? ' ' : '') + other;
  const sample: string[] = [];
  for (let row = range.startRow; row <= Math.min(range.endRow, range.startRow + 4); row++) sample.push(grid.cache?.cell(row, range.startColumn)?.text ?? '');
  const ok = async () => {
    const sheet = grid.sheet;
    onClose();
    if (!sheet) return;
    const params: Record<string, unknown> = { subUnitId: sheet.id, range, mode, convert, consecutive };
    if (mode === 'fixed') params.breaks = breaks.split(/[;,\s]+/).map(Number).filter((n) => n > 0);
    else params.delimiters = delimiters || ';';
    const r = await ws.command('sheet.command.text-to-columns', params);
    if (r.ok) ws.setStatus(TS.done);
  };
  return (
    <Dialog
      title={TS.title}
      testId="split-dialog"
      onCancel={onClose}
      focus="button.primary"
      actions={
        <>
          <button class="btn" onClick={onClose}>{TS.cancel}</button>
          <button class="btn primary" data-testid="split-ok" onClick={ok}>{TS.ok}</button>
        </>
      }
    >
      <div class="dv-form">
        <span class="dv-head">{TS.mode}</span>
        <label class="check">
          <input type="radio" name="split-mode" data-testid="split-delimited" checked={mode === 'delimited'} onChange={() => setMode('delimited')} />
          <span>{TS.delimited}</span>
        </label>
        <label class="check">
          <input type="radio" name="split-mode" data-testid="split-fixed" checked={mode === 'fixed'} onChange={() => setMode('fixed')} />
          <span>{TS.fixed}</span>
        </label>
        {mode === 'delimited' ? (
          <>
            <span class="dv-head">{TS.delimiters}</span>
            <div class="dv-row">
              <label class="check"><input type="checkbox" data-testid="split-tab" checked={tab} onChange={() => setTab(!tab)} /><span>{TS.tab}</span></label>
              <label class="check"><input type="checkbox" data-testid="split-semicolon" checked={semi} onChange={() => setSemi(!semi)} /><span>{TS.semicolon}</span></label>
              <label class="check"><input type="checkbox" data-testid="split-comma" checked={comma} onChange={() => setComma(!comma)} /><span>{TS.comma}</span></label>
              <label class="check"><input type="checkbox" data-testid="split-space" checked={space} onChange={() => setSpace(!space)} /><span>{TS.space}</span></label>
            </div>
            <label>
              <span>{TS.other}</span>
              <input data-testid="split-other" value={other} maxLength={4} onInput={(e) => setOther(value(e))} />
            </label>
            <label class="check">
              <input type="checkbox" checked={consecutive} onChange={() => setConsecutive(!consecutive)} />
              <span>{TS.consecutive}</span>
            </label>
          </>
        ) : (
          <label>
            <span>{TS.breaks}</span>
            <input data-testid="split-breaks" value={breaks} onInput={(e) => setBreaks(value(e))} />
          </label>
        )}
        <label class="check">
          <input type="checkbox" data-testid="split-convert" checked={convert} onChange={() => setConvert(!convert)} />
          <span>{TS.convert}</span>
        </label>
        <span class="dv-head">{TS.preview}</span>
        <pre class="dv-preview">{sample.join('\n')}</pre>
      </div>
    </Dialog>
  );
}

// --- subtotals -------------------------------------------------------------------------------------

function SubtotalDialog({ ws, grid, range, onClose }: { ws: Workspace; grid: GridController; range: Range; onClose: () => void }) {
  const [header, setHeader] = useState(true);
  const [groupBy, setGroupBy] = useState(range.startColumn);
  const [fn, setFn] = useState(9);
  const [chosen, setChosen] = useState<Set<number>>(() => new Set([range.endColumn]));
  const nameOf = (c: number) => (header && grid.cache?.cell(range.startRow, c)?.text) || TD.column(columnName(c));
  const toggle = (c: number) => {
    const next = new Set(chosen);
    if (next.has(c)) next.delete(c);
    else next.add(c);
    setChosen(next);
  };
  const columns = [...chosen].filter((c) => c !== groupBy).sort((a, b) => a - b);
  const ok = async () => {
    const sheet = grid.sheet;
    onClose();
    if (!sheet || !columns.length) return;
    const r = await ws.command('sheet.command.subtotal', { subUnitId: sheet.id, range, header, groupBy, function: fn, columns });
    if (r.ok) ws.setStatus(TT.done(Number(r.value.result?.groups ?? 0)));
  };
  return (
    <Dialog
      title={TT.title}
      testId="subtotal-dialog"
      onCancel={onClose}
      focus="button.primary"
      actions={
        <>
          <button class="btn" onClick={onClose}>{TT.cancel}</button>
          <button class="btn primary" data-testid="subtotal-ok" disabled={!columns.length} onClick={ok}>{TT.ok}</button>
        </>
      }
    >
      <div class="dv-form">
        <label>
          <span>{TT.groupBy}</span>
          <select data-testid="subtotal-group" value={groupBy} onChange={(e) => setGroupBy(Number(value(e)))}>
            {columnsOf(range).map((c) => (
              <option key={c} value={c}>{nameOf(c)}</option>
            ))}
          </select>
        </label>
        <label>
          <span>{TT.function}</span>
          <select data-testid="subtotal-function" value={fn} onChange={(e) => setFn(Number(value(e)))}>
            {TT.functions.map(([n, label]) => (
              <option key={n} value={n}>{label}</option>
            ))}
          </select>
        </label>
        <span class="dv-head">{TT.columns}</span>
        <div class="dv-columns">
          {columnsOf(range).map((c) => (
            <label key={c} class="check">
              <input type="checkbox" data-testid={`subtotal-col-${c}`} checked={chosen.has(c) && c !== groupBy} disabled={c === groupBy} onChange={() => toggle(c)} />
              <span>{nameOf(c)}</span>
            </label>
          ))}
        </div>
        <label class="check">
          <input type="checkbox" checked={header} onChange={() => setHeader(!header)} />
          <span>{TT.header}</span>
        </label>
      </div>
    </Dialog>
  );
}
