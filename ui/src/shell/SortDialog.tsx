import { Fragment } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { Range } from '../base/protocol';
import type { GridController } from '../grid/controller';
import { columnName } from '../grid/geometry';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { Dialog } from './Dialog';
import { shellRequests } from './shell-requests';

const T = tr.sort;

export interface SortLevel {
  column: number;
  by: 'value' | 'cellColor' | 'fontColor';
  color: string;
  order: 'asc' | 'desc';
}

/** The range to sort: the selection, or the block around it after the question; null to ask first. */
export function needsExpandQuestion(selection: Range, region: Range): boolean {
  const single = selection.startRow === selection.endRow && selection.startColumn === selection.endColumn;
  if (single) return false;
  return region.startColumn < selection.startColumn || region.endColumn > selection.endColumn;
}

type Stage = { kind: 'ask'; selection: Range; region: Range } | { kind: 'levels'; range: Range } | null;

/** Custom sort: the "expand the selection?" question, then several sort levels. */
export function SortDialog({ ws, grid }: { ws: Workspace; grid: GridController }) {
  const [stage, setStage] = useState<Stage>(null);
  useEffect(() => {
    const sub = shellRequests.on(async (req) => {
      if (req.kind !== 'customSort') return;
      const sheet = grid.sheet;
      const ranges = grid.selection.ranges;
      const sel = ranges[ranges.length - 1];
      if (!sheet || !sel) return;
      // A filtered block sorts as a whole.
      const f = sheet.filter?.range;
      if (f && sel.startRow >= f.startRow && sel.endRow <= f.endRow && sel.startColumn >= f.startColumn && sel.endColumn <= f.endColumn) {
        setStage({ kind: 'levels', range: f });
        return;
      }
      const r = await ws.bridge.request<Range>('kit.currentRegion', { sheetId: sheet.id, range: sel });
      const region = r.ok ? r.value : sel;
      const single = sel.startRow === sel.endRow && sel.startColumn === sel.endColumn;
      if (needsExpandQuestion(sel, region)) setStage({ kind: 'ask', selection: sel, region });
      else setStage({ kind: 'levels', range: single ? region : sel });
    });
    return () => sub.dispose();
  }, [ws, grid]);
  if (!stage) return null;
  if (stage.kind === 'ask') return <ExpandQuestion stage={stage} onCancel={() => setStage(null)} onChoose={(range) => setStage({ kind: 'levels', range })} />;
  return <SortLevels ws={ws} grid={grid} range={stage.range} onClose={() => setStage(null)} />;
}

function ExpandQuestion({ stage, onCancel, onChoose }: { stage: { selection: Range; region: Range }; onCancel: () => void; onChoose: (r: Range) => void }) {
  const [expand, setExpand] = useState(true);
  return (
    <Dialog
      title={T.warningTitle}
      testId="sort-warning"
      onCancel={onCancel}
      focus="input:checked"
      actions={
        <>
          <button class="btn" onClick={onCancel}>{T.cancel}</button>
          <button class="btn primary" data-testid="sort-warning-ok" onClick={() => onChoose(expand ? stage.region : stage.selection)}>{T.proceed}</button>
        </>
      }
    >
      <p>{T.warning}</p>
      <p>{T.expandQuestion}</p>
      <label class="check">
        <input type="radio" name="sort-expand" data-testid="sort-expand" checked={expand} onChange={() => setExpand(true)} />
        <span>{T.expand}</span>
      </label>
      <label class="check">
        <input type="radio" name="sort-expand" data-testid="sort-current" checked={!expand} onChange={() => setExpand(false)} />
        <span>{T.current}</span>
      </label>
    </Dialog>
  );
}

function SortLevels({ ws, grid, range, onClose }: { ws: Workspace; grid: GridController; range: Range; onClose: () => void }) {
  const first = grid.selection.active.col >= range.startColumn && grid.selection.active.col <= range.endColumn ? grid.selection.active.col : range.startColumn;
  const [levels, setLevels] = useState<SortLevel[]>([{ column: first, by: 'value', color: '#ff0000', order: 'asc' }]);
  const [active, setActive] = useState(0);
  const [hasHeader, setHasHeader] = useState(() => {
    // A first row of texts above a row holding a number reads as headers.
    const c = grid.cache;
    if (!c || range.endRow <= range.startRow) return false;
    let texts = 0;
    for (let col = range.startColumn; col <= range.endColumn; col++) if (c.cell(range.startRow, col)?.text) texts++;
    return texts === range.endColumn - range.startColumn + 1;
  });
  const [caseSensitive, setCaseSensitive] = useState(false);
  const columns: number[] = [];
  for (let c = range.startColumn; c <= range.endColumn; c++) columns.push(c);
  const nameOf = (c: number) => (hasHeader && grid.cache?.cell(range.startRow, c)?.text) || T.columnName(columnName(c));
  const update = (i: number, patch: Partial<SortLevel>) => setLevels(levels.map((l, j) => (j === i ? { ...l, ...patch } : l)));
  const ok = async () => {
    onClose();
    const sheet = grid.sheet;
    if (!sheet) return;
    await ws.command('sheet.command.sort-range-custom', {
      subUnitId: sheet.id,
      range,
      hasHeader,
      caseSensitive,
      keys: levels.map((l) => ({ column: l.column, by: l.by, color: l.color, order: l.order })),
    });
  };
  return (
    <Dialog
      title={T.title}
      testId="sort-dialog"
      onCancel={onClose}
      focus="select"
      actions={
        <>
          <button class="btn" onClick={onClose}>{T.cancel}</button>
          <button class="btn primary" data-testid="sort-ok" onClick={() => void ok()}>{T.ok}</button>
        </>
      }
    >
      <div class="sort-tools">
        <button class="btn small" data-testid="sort-add" onClick={() => {
          setLevels([...levels, { column: range.startColumn, by: 'value', color: '#ff0000', order: 'asc' }]);
          setActive(levels.length);
        }}>{T.addLevel}</button>
        <button class="btn small" data-testid="sort-delete" disabled={levels.length <= 1} onClick={() => {
          setLevels(levels.filter((_, j) => j !== active));
          setActive(Math.max(0, active - 1));
        }}>{T.deleteLevel}</button>
        <label class="check">
          <input type="checkbox" data-testid="sort-case" checked={caseSensitive} onChange={() => setCaseSensitive(!caseSensitive)} />
          <span>{T.caseSensitive}</span>
        </label>
        <label class="check">
          <input type="checkbox" data-testid="sort-header" checked={hasHeader} onChange={() => setHasHeader(!hasHeader)} />
          <span>{T.hasHeader}</span>
        </label>
      </div>
      <div class="sort-levels">
        <span class="head" />
        <span class="head">{T.column}</span>
        <span class="head">{T.sortOn}</span>
        <span class="head">{T.order}</span>
        {levels.map((l, i) => (
          <Fragment key={i}>
            <span class={`sort-level${i === active ? ' active' : ''}`} onClick={() => setActive(i)}>{i === 0 ? T.sortBy : T.then}</span>
            <select data-testid="sort-column" value={l.column} onFocus={() => setActive(i)} onChange={(e) => update(i, { column: Number((e.currentTarget as HTMLSelectElement).value) })}>
              {columns.map((c) => (
                <option key={c} value={c}>{nameOf(c)}</option>
              ))}
            </select>
            <select data-testid="sort-by" value={l.by} onFocus={() => setActive(i)} onChange={(e) => update(i, { by: (e.currentTarget as HTMLSelectElement).value as SortLevel['by'] })}>
              <option value="value">{T.on.value}</option>
              <option value="cellColor">{T.on.cellColor}</option>
              <option value="fontColor">{T.on.fontColor}</option>
            </select>
            <span style={{ display: 'flex', gap: '4px' }}>
              {l.by !== 'value' && <input type="color" value={l.color} onInput={(e) => update(i, { color: (e.currentTarget as HTMLInputElement).value })} />}
              <select data-testid="sort-order" value={l.order} onFocus={() => setActive(i)} onChange={(e) => update(i, { order: (e.currentTarget as HTMLSelectElement).value as SortLevel['order'] })}>
                <option value="asc">{l.by === 'value' ? T.asc : T.onTop}</option>
                <option value="desc">{l.by === 'value' ? T.desc : T.onBottom}</option>
              </select>
            </span>
          </Fragment>
        ))}
      </div>
    </Dialog>
  );
}
