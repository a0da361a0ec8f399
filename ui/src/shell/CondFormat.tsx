import { Fragment } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { ConditionalFormatEntry, ConditionalRuleRecord, Range, StyleRecord } from '../base/protocol';
import type { GridController } from '../grid/controller';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { entryRow, PRESET_IDS, presetDefault, presetInputs, presetOf, presetRule, rangesText, type PresetId } from './cond-rules';
import { Dialog } from './Dialog';
import { parseRef } from './history';
import { shellRequests } from './shell-requests';

const T = tr.condFmt;

/** The selection's ranges on the active sheet, or null without a sheet. */
function selectionTarget(grid: GridController): { subUnitId: string; ranges: Range[] } | null {
  const sheet = grid.sheet;
  return sheet ? { subUnitId: sheet.id, ranges: grid.selection.ranges } : null;
}

function sameStyle(a: StyleRecord | undefined, b: StyleRecord): boolean {
  return JSON.stringify(a ?? {}) === JSON.stringify(b);
}

/** A highlight, top/bottom or formula rule: its values and the format to apply. */
export function CondRuleDialog({
  ws,
  grid,
  preset,
  editing,
  choose,
  onClose,
}: {
  ws: Workspace;
  grid: GridController;
  preset: PresetId;
  editing?: ConditionalFormatEntry;
  /** Offer every kind of rule (a new rule from the panel). */
  choose?: boolean;
  onClose: () => void;
}) {
  const start = editing ? presetOf(editing.rule) : null;
  const [id, setId] = useState<PresetId>(start?.id ?? preset);
  const inputs = presetInputs(id);
  const [values, setValues] = useState<string[]>(start?.values ?? [presetDefault(preset), '']);
  const [styleIndex, setStyleIndex] = useState(() => {
    const i = editing?.rule.style ? T.styles.findIndex((s) => sameStyle(editing.rule.style, s.style)) : 0;
    return i < 0 ? 0 : i;
  });
  const [where, setWhere] = useState(editing ? rangesText(editing.ranges) : rangesText(grid.selection.ranges));
  const [error, setError] = useState('');
  const setValue = (i: number, v: string) => setValues((old) => old.map((x, k) => (k === i ? v : x)));

  const submit = async () => {
    const style = (T.styles[styleIndex]?.style ?? T.styles[0].style) as StyleRecord;
    const rule = presetRule(id, values, style);
    const ranges = where.split(/[,;\s]+/).filter(Boolean).map(parseRef);
    const target = selectionTarget(grid);
    if (!rule || !target || ranges.length === 0 || ranges.some((r) => !r)) {
      setError(T.invalid);
      return;
    }
    const params = { subUnitId: target.subUnitId, ranges: ranges as Range[], rule, ...(editing ? { cfId: editing.cfId } : {}) };
    const reply = await ws.command(editing ? 'sheet.command.set-conditional-rule' : 'sheet.command.add-conditional-rule', params);
    if (reply.ok && reply.value.ok) onClose();
    else setError(T.invalid);
  };

  return (
    <Dialog
      title={T.presets[id].title}
      testId="cond-rule-dialog"
      onCancel={onClose}
      focus="input, select"
      actions={
        <>
          <button class="btn" onClick={onClose}>{T.cancel}</button>
          <button class="btn primary" data-testid="cond-ok" onClick={() => void submit()}>{T.ok}</button>
        </>
      }
    >
      <div class="cf-form">
        {(editing || choose) && (
          <select class="cf-input" data-testid="cond-kind" value={id} onChange={(e) => setId((e.currentTarget as HTMLSelectElement).value as PresetId)}>
            {PRESET_IDS.map((p) => (
              <option key={p} value={p}>{T.presets[p].title}</option>
            ))}
          </select>
        )}
        <p class="cf-label">{T.presets[id].label}</p>
        <div class="cf-row">
          {inputs.kind === 'period' ? (
            <select class="cf-input" data-testid="cond-value-0" value={values[0]} onChange={(e) => setValue(0, (e.currentTarget as HTMLSelectElement).value)}>
              {Object.entries(T.periods).map(([k, label]) => (
                <option key={k} value={k}>{label}</option>
              ))}
            </select>
          ) : (
            Array.from({ length: inputs.count }, (_, i) => (
              <Fragment key={i}>
                {i > 0 && <span class="cf-and">{T.and}</span>}
                <input
                  class="cf-input"
                  data-testid={`cond-value-${i}`}
                  value={values[i] ?? ''}
                  autocomplete="off"
                  onInput={(e) => setValue(i, (e.currentTarget as HTMLInputElement).value)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') {
                      e.preventDefault();
                      void submit();
                    }
                  }}
                />
              </Fragment>
            ))
          )}
          <span class="cf-and">{T.formatWith}</span>
          <select class="cf-input" data-testid="cond-style" value={String(styleIndex)} onChange={(e) => setStyleIndex(Number((e.currentTarget as HTMLSelectElement).value))}>
            {T.styles.map((s, i) => (
              <option key={s.label} value={String(i)}>{s.label}</option>
            ))}
          </select>
        </div>
        <label class="cf-where">
          <span>{T.appliesTo}</span>
          <input class="cf-input" data-testid="cond-where" value={where} onInput={(e) => setWhere((e.currentTarget as HTMLInputElement).value)} />
        </label>
        {error && <p class="cf-error" role="alert">{error}</p>}
      </div>
    </Dialog>
  );
}

function swatch(style: StyleRecord | undefined) {
  return {
    background: style?.bg?.rgb ?? 'transparent',
    color: style?.cl?.rgb ?? 'inherit',
    fontWeight: style?.bl ? 700 : 400,
    fontStyle: style?.it ? 'italic' : 'normal',
  };
}

/** The active sheet's rules, highest priority first: edit, delete, reorder, add. */
export function CondRulesPanel({ ws, grid, onClose, onEdit, onNew }: { ws: Workspace; grid: GridController; onClose: () => void; onEdit: (e: ConditionalFormatEntry) => void; onNew: () => void }) {
  const [list, setList] = useState<ConditionalFormatEntry[]>([]);
  const sheetId = grid.sheet?.id;
  useEffect(() => {
    let live = true;
    const load = () => {
      if (!sheetId) return;
      void ws.bridge.request<ConditionalFormatEntry[]>('kit.conditionalRules', { sheetId }).then((r) => live && r.ok && setList(r.value));
    };
    load();
    const sub = ws.cellsChanged.on(() => load());
    return () => {
      live = false;
      sub.dispose();
    };
  }, [ws, sheetId]);
  const run = (id: string, extra: Record<string, unknown>) => sheetId && void ws.command(id, { subUnitId: sheetId, ...extra });

  return (
    <aside class="side-panel cf-panel" data-testid="cond-panel" aria-label={T.panelTitle}>
      <header class="panel-head">
        <h2>
          {T.panelTitle}
          <span class="panel-count">{list.length}</span>
        </h2>
        <button class="icon-button" title={T.closeTooltip} aria-label={T.closeTooltip} onClick={onClose}>{T.close}</button>
      </header>
      <div class="panel-body">
        {list.length === 0 ? (
          <p class="history-empty">{T.empty}</p>
        ) : (
          <ol class="cf-list">
            {list.map((e, i) => {
              const row = entryRow(e);
              return (
                <li key={row.id} class="cf-item" data-testid="cond-rule">
                  <div class="cf-text">
                    <span class="cf-swatch" style={swatch(row.style)}>AaBb</span>
                    <span>{row.text}</span>
                  </div>
                  <div class="cf-meta">{row.where}</div>
                  <div class="cf-actions">
                    <button class="btn small" disabled={!presetOf(e.rule)} onClick={() => onEdit(e)}>{T.edit}</button>
                    <button class="btn small" data-testid="cond-delete" onClick={() => run('sheet.command.delete-conditional-rule', { cfId: e.cfId })}>{T.remove}</button>
                    <button class="icon-button" title={T.up} aria-label={T.up} disabled={i === 0} onClick={() => run('sheet.command.move-conditional-rule', { cfId: e.cfId, index: i - 1 })}>▲</button>
                    <button class="icon-button" title={T.down} aria-label={T.down} disabled={i === list.length - 1} onClick={() => run('sheet.command.move-conditional-rule', { cfId: e.cfId, index: i + 1 })}>▼</button>
                  </div>
                </li>
              );
            })}
          </ol>
        )}
      </div>
      <footer class="compose">
        <button class="btn primary small" data-testid="cond-new" onClick={onNew}>{T.newRule}</button>
      </footer>
    </aside>
  );
}

/** Adds a rule made without a dialog (bars, scales, icon sets) on the selection. */
export function addQuickRule(ws: Workspace, grid: GridController, rule: ConditionalRuleRecord) {
  const target = selectionTarget(grid);
  if (target) return ws.command('sheet.command.add-conditional-rule', { ...target, rule });
}

/** Opens the rule dialog and the rules panel when the ribbon asks. */
export function CondFormatHost({ ws, grid }: { ws: Workspace; grid: GridController }) {
  const [dialog, setDialog] = useState<{ preset: PresetId; editing?: ConditionalFormatEntry; choose?: boolean } | null>(null);
  const [panel, setPanel] = useState(false);
  useEffect(() => {
    const sub = shellRequests.on((req) => {
      if (req.kind === 'condRule') setDialog({ preset: req.preset as PresetId, choose: req.choose });
      else if (req.kind === 'condPanel') setPanel(true);
    });
    return () => sub.dispose();
  }, []);
  return (
    <>
      {panel && (
        <CondRulesPanel
          ws={ws}
          grid={grid}
          onClose={() => setPanel(false)}
          onEdit={(e) => setDialog({ preset: presetOf(e.rule)?.id ?? 'greaterThan', editing: e })}
          onNew={() => setDialog({ preset: 'greaterThan', choose: true })}
        />
      )}
      {dialog && <CondRuleDialog ws={ws} grid={grid} preset={dialog.preset} editing={dialog.editing} choose={dialog.choose} onClose={() => setDialog(null)} />}
    </>
  );
}
