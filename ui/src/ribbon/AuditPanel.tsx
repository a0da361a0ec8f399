import { useEffect, useState } from 'preact/hooks';
import type { AuditCell, AuditCellReply, WatchRow } from '../base/protocol';
import type { GridController } from '../grid/controller';
import { cellName } from '../grid/geometry';
import { fromEngine } from '../grid/selection';
import { ta } from '../locale/tr-audit';
import { parseRef } from '../shell/history';
import type { Workspace } from '../state/workspace';
import { addWatch, auditArrows, splitReference, type AuditMode } from './audit-model';

const TICK_MS = 2000;

/** The top-left cell of the active range. */
function activeCell(grid: GridController): { row: number; col: number } | null {
  const last = grid.selection.ranges[grid.selection.ranges.length - 1];
  return grid.sheet && last ? { row: last.startRow, col: last.startColumn } : null;
}

/** Makes the named sheet active (else stays on the active one) and selects the reference's cell part. */
async function goTo(ws: Workspace, grid: GridController, sheetName: string | null, ref: string): Promise<void> {
  const wb = ws.store.state.workbook;
  const range = parseRef(ref);
  if (!wb || !range) return;
  const target = (sheetName !== null && wb.sheets.find((s) => s.name === sheetName)) || wb.sheets.find((s) => s.id === wb.activeSheetId);
  if (!target) return;
  const active = { row: range.startRow, col: range.startColumn };
  if (target.id === wb.activeSheetId) {
    grid.select(fromEngine([range], active));
    return;
  }
  ws.setSelection(target.id, [range], active);
  await ws.command('sheet.command.set-worksheet-activate', { unitId: wb.unitId, subUnitId: target.id });
}

/** One refresh's reading of the workbook. */
interface Reading {
  cell: AuditCellReply | null;
  list: AuditCell[];
  watch: WatchRow[];
}

function useReading(ws: Workspace, grid: GridController, mode: AuditMode, watch: string[]): Reading {
  const [tick, setTick] = useState(0);
  const [reading, setReading] = useState<Reading>({ cell: null, list: [], watch: [] });
  useEffect(() => {
    const bump = () => setTick((t) => t + 1);
    // A selection moves the overlay; edits and recalculations change cells.
    const subs = [
      grid.changed.on((what) => what === 'overlay' && bump()),
      ws.cellsChanged.on(bump),
    ];
    const timer = setInterval(bump, TICK_MS);
    return () => {
      subs.forEach((s) => s.dispose());
      clearInterval(timer);
    };
  }, [ws, grid]);
  const at = activeCell(grid);
  const sheetId = grid.sheet?.id ?? '';
  const key = `${mode}|${sheetId}|${at?.row}|${at?.col}|${watch.join(',')}|${tick}`;
  useEffect(() => {
    let live = true;
    void (async () => {
      const next: Reading = { cell: null, list: [], watch: [] };
      if (mode === 'formulas' || mode === 'errors') {
        const r = await ws.bridge.request<AuditCell[]>('audit.list', { kind: mode });
        if (r.ok) next.list = r.value;
      } else if (mode === 'watch') {
        const r = await ws.bridge.request<WatchRow[]>('audit.watch', { sheetId, refs: watch });
        if (r.ok) next.watch = r.value;
      } else if (at) {
        const r = await ws.bridge.request<AuditCellReply | null>('audit.cell', { sheetId, row: at.row, col: at.col, steps: mode === 'evaluate' || mode === 'precedents' });
        if (r.ok) next.cell = r.value;
      }
      if (live) setReading(next);
    })();
    return () => {
      live = false;
    };
  }, [key]);
  // The arrows follow the reading of the precedents and dependents modes.
  useEffect(() => {
    const c = reading.cell;
    grid.setAuditArrows(c && c.sheetId === sheetId ? auditArrows(mode, sheetId, c, c.precedents, c.dependents) : []);
  }, [reading, mode, sheetId, grid]);
  useEffect(() => () => grid.setAuditArrows([]), [grid]);
  return reading;
}

const place = (c: AuditCell) => `${c.sheetName}!${cellName(c.row, c.col)}`;

export function AuditPanel({ ws, grid, mode, watch, setWatch, onClose }: { ws: Workspace; grid: GridController; mode: AuditMode; watch: string[]; setWatch: (w: string[]) => void; onClose: () => void }) {
  const reading = useReading(ws, grid, mode, watch);
  const at = activeCell(grid);
  const current = at ? cellName(at.row, at.col) : '';
  const cell = reading.cell;
  const go = (sheetName: string | null, ref: string) => void goTo(ws, grid, sheetName, ref);
  /** The value of a reference as its evaluation step read it ("?" when it could not be read). */
  const refValue = (text: string) => cell?.steps.find((s) => s.kind === 'reference' && s.expression.replace(/\$/g, '') === text)?.value ?? '?';
  const goRef = (text: string) => {
    const { sheet, cell: part } = splitReference(text);
    go(sheet, part);
  };

  const listRows = (rows: AuditCell[], errors: boolean) => (
    <>
      <p class="audit-count" data-testid="audit-count">{ta.records(rows.length)}</p>
      <ol class="audit-list">
        {rows.map((r) => (
          <li key={place(r)}>
            <button class="audit-row" data-testid="audit-row" onClick={() => go(r.sheetName, cellName(r.row, r.col))}>
              <span class="audit-ref">{place(r)}</span>
              {errors ? (
                <>
                  <span class="audit-error">{r.value}</span>
                  {r.formula && <code class="audit-formula">{r.formula}</code>}
                </>
              ) : (
                <>
                  <code class="audit-formula">{r.formula}</code>
                  <span class="audit-value">{r.value}</span>
                </>
              )}
            </button>
          </li>
        ))}
      </ol>
    </>
  );

  let body;
  if (mode === 'formulas') {
    body = reading.list.length ? listRows(reading.list, false) : <p class="audit-empty" data-testid="audit-empty">{ta.noFormulas}</p>;
  } else if (mode === 'errors') {
    body = reading.list.length ? listRows(reading.list, true) : <p class="audit-empty" data-testid="audit-empty">{ta.noErrors}</p>;
  } else if (mode === 'evaluate') {
    body = !at || !cell ? (
      <p class="audit-empty" data-testid="audit-empty">{ta.pickCell}</p>
    ) : (
      <dl class="audit-fields">
        <dt>{ta.cell}</dt>
        <dd data-testid="audit-cell">{current}</dd>
        <dt>{ta.formula}</dt>
        <dd><code data-testid="audit-formula">{cell.formula || ta.noFormula}</code></dd>
        {cell.precedents.length > 0 && (
          <>
            <dt>{ta.references}</dt>
            <dd>
              {cell.precedents.map((p) => (
                <button key={p.text} class="audit-row compact" data-testid="audit-ref" onClick={() => goRef(p.text)}>
                  <span class="audit-ref">{p.text}</span>
                  <span class="audit-value">{refValue(p.text)}</span>
                </button>
              ))}
            </dd>
          </>
        )}
        {cell.steps.length > 0 && (
          <>
            <dt>{ta.steps}</dt>
            <dd>
              <ol class="audit-steps" data-testid="audit-steps">
                {cell.steps.map((s, i) => (
                  <li key={i} data-testid="audit-step" data-kind={s.kind}>
                    <code>{s.expression}</code>
                    <span class="audit-arrow">→</span>
                    <span class="audit-value">{s.value}</span>
                  </li>
                ))}
              </ol>
            </dd>
          </>
        )}
        <dt>{ta.result}</dt>
        <dd data-testid="audit-result">{cell.value}</dd>
      </dl>
    );
  } else if (mode === 'precedents') {
    const refs = cell?.precedents ?? [];
    body = (
      <>
        <dl class="audit-fields">
          <dt>{ta.cell}</dt>
          <dd data-testid="audit-cell">{current || ta.none}</dd>
        </dl>
        {refs.length ? (
          <ol class="audit-list">
            {refs.map((p) => (
              <li key={p.text}>
                <button class="audit-row" data-testid="audit-row" onClick={() => goRef(p.text)}>
                  <span class="audit-ref">{p.text}</span>
                  <span class="audit-value" data-testid="audit-ref-value">{refValue(p.text)}</span>
                  {p.otherSheet && <span class="audit-value">{ta.otherSheet}</span>}
                </button>
              </li>
            ))}
          </ol>
        ) : (
          <p class="audit-empty" data-testid="audit-empty">{cell?.formula ? ta.noReferences : ta.noFormulaSelected}</p>
        )}
      </>
    );
  } else if (mode === 'dependents') {
    const deps = cell?.dependents ?? [];
    body = (
      <>
        <dl class="audit-fields">
          <dt>{ta.cell}</dt>
          <dd data-testid="audit-cell">{current || ta.none}</dd>
        </dl>
        {deps.length ? (
          <ol class="audit-list">
            {deps.map((d) => (
              <li key={place(d)}>
                <button class="audit-row" data-testid="audit-row" onClick={() => go(d.sheetName, cellName(d.row, d.col))}>
                  <span class="audit-ref">{place(d)}</span>
                  <code class="audit-formula">{d.formula}</code>
                </button>
              </li>
            ))}
          </ol>
        ) : (
          <p class="audit-empty" data-testid="audit-empty">{ta.noDependents}</p>
        )}
      </>
    );
  } else {
    body = (
      <>
        <div class="audit-actions">
          <button class="btn small" data-testid="watch-add" disabled={!current || watch.includes(current)} onClick={() => setWatch(addWatch(watch, current))}>
            {ta.addWatch(current)}
          </button>
          {watch.length > 0 && (
            <button class="btn small" data-testid="watch-clear" onClick={() => setWatch([])}>
              {ta.clearWatch}
            </button>
          )}
        </div>
        {watch.length === 0 ? (
          <p class="audit-empty" data-testid="audit-empty">{ta.noWatch}</p>
        ) : (
          <ol class="audit-list">
            {watch.map((ref) => {
              const row = reading.watch.find((w) => w.ref === ref);
              return (
                <li key={ref} class="audit-watch" data-testid="watch-row" data-ref={ref}>
                  <button class="link-button" onClick={() => go(null, ref)}>{ref}</button>
                  <span class="audit-value" data-testid="watch-value">{row?.value ?? ''}</span>
                  {row?.formula && <code class="audit-formula">{row.formula}</code>}
                  <button class="icon-button" title={ta.removeWatch} aria-label={ta.removeWatch} data-testid="watch-remove" onClick={() => setWatch(watch.filter((w) => w !== ref))}>
                    ✕
                  </button>
                </li>
              );
            })}
          </ol>
        )}
      </>
    );
  }

  return (
    <aside class="side-panel audit-panel" data-testid="audit-panel" data-mode={mode} aria-label={ta.titles[mode]}>
      <header class="panel-head">
        <h2>{ta.titles[mode]}</h2>
        <button class="icon-button" title={ta.closeTip} aria-label={ta.closeTip} data-testid="audit-close" onClick={onClose}>
          {ta.close}
        </button>
      </header>
      <div class="panel-body audit-body">{body}</div>
    </aside>
  );
}
