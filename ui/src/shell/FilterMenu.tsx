import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { FilterCriteria, FilterListReply } from '../base/protocol';
import type { GridController } from '../grid/controller';
import { columnName } from '../grid/geometry';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';

const T = tr.filter;
/** List entries drawn at first, and added per scroll to the end. */
const LIST_STEP = 300;
type Kind = 'text' | 'number' | 'date';

/** Conditions offered per kind of column; those with a value open the small form. */
const CONDITIONS: Record<Kind, string[]> = {
  text: ['equal', 'notEqual', 'beginsWith', 'endsWith', 'contains', 'notContains'],
  number: ['equal', 'notEqual', 'greaterThan', 'greaterThanOrEqual', 'lessThan', 'lessThanOrEqual', 'between', 'top10', 'aboveAverage', 'belowAverage'],
  date: ['equal', 'before', 'after', 'between', 'today', 'yesterday', 'tomorrow', 'thisWeek', 'lastWeek', 'nextWeek', 'thisMonth', 'lastMonth',
    'nextMonth', 'thisQuarter', 'lastQuarter', 'nextQuarter', 'thisYear', 'lastYear', 'nextYear', 'yearToDate'],
};
const DYNAMIC = new Set(['aboveAverage', 'belowAverage', 'today', 'yesterday', 'tomorrow', 'thisWeek', 'lastWeek', 'nextWeek', 'thisMonth', 'lastMonth',
  'nextMonth', 'thisQuarter', 'lastQuarter', 'nextQuarter', 'thisYear', 'lastYear', 'nextYear', 'yearToDate']);

/** The criterion a condition form stands for; null when its value is missing. */
export function conditionCriteria(cond: string, a: string, b: string, top10: { top: boolean; percent: boolean; count: number }): FilterCriteria | null {
  if (DYNAMIC.has(cond)) return { kind: 'dynamic', type: cond };
  if (cond === 'top10') return { kind: 'top10', top: top10.top, percent: top10.percent, count: top10.count };
  if (!a.trim()) return null;
  const one = (op: NonNullable<FilterCriteria['custom']>[number]['op'], value: string): FilterCriteria => ({ kind: 'custom', custom: [{ op, value }] });
  switch (cond) {
    case 'equal': return one('equal', a);
    case 'notEqual': return one('notEqual', a);
    case 'beginsWith': return one('equal', `${a}*`);
    case 'endsWith': return one('equal', `*${a}`);
    case 'contains': return one('equal', `*${a}*`);
    case 'notContains': return one('notEqual', `*${a}*`);
    case 'greaterThan': case 'after': return one('greaterThan', a);
    case 'greaterThanOrEqual': return one('greaterThanOrEqual', a);
    case 'lessThan': case 'before': return one('lessThan', a);
    case 'lessThanOrEqual': return one('lessThanOrEqual', a);
    case 'between':
      if (!b.trim()) return null;
      return { kind: 'custom', and: true, custom: [{ op: 'greaterThanOrEqual', value: a }, { op: 'lessThanOrEqual', value: b }] };
  }
  return null;
}

/** The ticked list as a criterion: null when everything is ticked (no criterion). */
export function listCriteria(items: [string, boolean, number][], ticked: ReadonlySet<number>, shown: readonly number[] | null): FilterCriteria | null {
  const chosen = shown ? shown.filter((i) => ticked.has(i)) : items.map((_, i) => i).filter((i) => ticked.has(i));
  if (!shown && chosen.length === items.length) return null;
  const values = chosen.map((i) => items[i][0]).filter((t) => t !== '');
  const blank = chosen.some((i) => items[i][0] === '');
  return { kind: 'values', values, blank };
}

interface Open {
  col: number;
  x: number;
  y: number;
  reply: FilterListReply;
}

/** The AutoFilter drop-down of a header cell: sorting, colour and condition filters, and the value list. */
export function FilterMenu({ ws, grid }: { ws: Workspace; grid: GridController }) {
  const [open, setOpen] = useState<Open | null>(null);
  useEffect(() => {
    const sub = grid.filterButton.on(async ({ col, x, y }) => {
      const sheet = grid.sheet;
      if (!sheet) return;
      const r = await ws.bridge.request<FilterListReply>('kit.filterList', { sheetId: sheet.id, col });
      if (r.ok) setOpen({ col, x, y, reply: r.value });
    });
    return () => sub.dispose();
  }, [ws, grid]);
  if (!open) return null;
  return <FilterPopup key={`${open.col}:${open.x}`} ws={ws} grid={grid} open={open} onClose={() => setOpen(null)} />;
}

function FilterPopup({ ws, grid, open, onClose }: { ws: Workspace; grid: GridController; open: Open; onClose: () => void }) {
  const { reply, col } = open;
  const items = reply.items;
  const [ticked, setTicked] = useState<Set<number>>(() => new Set(items.map((it, i) => (it[1] ? i : -1)).filter((i) => i >= 0)));
  const [search, setSearch] = useState('');
  const [cond, setCond] = useState<string | null>(null);
  const [a, setA] = useState('');
  const [b, setB] = useState('');
  const [top10, setTop10] = useState({ top: true, percent: false, count: 10 });
  const [colours, setColours] = useState(false);
  // Long lists grow as they are scrolled, so a column of many values opens at once.
  const [shownCount, setShownCount] = useState(LIST_STEP);
  const box = useRef<HTMLDivElement>(null);
  const kind: Kind = reply.dates ? 'date' : reply.numeric ? 'number' : 'text';
  const sheet = grid.sheet;
  const range = sheet?.filter?.range;

  const shown = useMemo(() => {
    if (!search.trim()) return null;
    const q = search.trim().toLocaleLowerCase('tr');
    return items.map((_, i) => i).filter((i) => items[i][0].toLocaleLowerCase('tr').includes(q));
  }, [search, items]);
  const visible = shown ?? items.map((_, i) => i);
  const allTicked = visible.every((i) => ticked.has(i));

  // Closes on a click elsewhere and on Escape; stays inside the window.
  useLayoutEffect(() => {
    const el = box.current;
    if (el) {
      const r = el.getBoundingClientRect();
      el.style.left = `${Math.max(4, Math.min(open.x - r.width, window.innerWidth - r.width - 4))}px`;
      el.style.top = `${Math.max(4, Math.min(open.y + 2, window.innerHeight - r.height - 4))}px`;
      el.querySelector<HTMLInputElement>('[data-testid=filter-search]')?.focus();
    }
    const down = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        onClose();
      }
    };
    window.addEventListener('mousedown', down, true);
    window.addEventListener('keydown', key, true);
    return () => {
      window.removeEventListener('mousedown', down, true);
      window.removeEventListener('keydown', key, true);
      grid.changed.fire('overlay');
    };
  }, []);

  const apply = async (criteria: FilterCriteria | null) => {
    onClose();
    if (sheet) await ws.command('sheet.command.set-filter-criteria', { subUnitId: sheet.id, col, criteria });
  };
  const sort = async (order: 'asc' | 'desc') => {
    onClose();
    if (sheet && range) await ws.command('sheet.command.sort-range-custom', { subUnitId: sheet.id, range, hasHeader: true, keys: [{ column: col, order }] });
  };
  const toggle = (i: number) => {
    const next = new Set(ticked);
    if (next.has(i)) next.delete(i);
    else next.add(i);
    setTicked(next);
  };
  const toggleAll = () => {
    const next = new Set(ticked);
    for (const i of visible) {
      if (allTicked) next.delete(i);
      else next.add(i);
    }
    setTicked(next);
  };
  const header = grid.cache?.cell(range?.startRow ?? 0, col)?.text || columnName(col);
  const sortLabels = kind === 'number' ? [T.sortAscNumber, T.sortDescNumber] : kind === 'date' ? [T.sortAscDate, T.sortDescDate] : [T.sortAsc, T.sortDesc];
  const needsValue = cond !== null && !DYNAMIC.has(cond) && cond !== 'top10';
  const criteria = cond ? conditionCriteria(cond, a, b, top10) : null;

  return (
    <div class="menu filter-menu" role="dialog" aria-label={T.label} data-testid="filter-menu" ref={box} style={{ position: 'fixed', left: open.x, top: open.y }}>
      <button role="menuitem" data-testid="filter-sort-asc" onClick={() => void sort('asc')}>{sortLabels[0]}</button>
      <button role="menuitem" data-testid="filter-sort-desc" onClick={() => void sort('desc')}>{sortLabels[1]}</button>
      <div class="menu-sep" />
      <button role="menuitem" data-testid="filter-clear-column" disabled={!reply.criteria} onClick={() => void apply(null)}>{T.clearColumn(header)}</button>
      <button role="menuitem" data-testid="filter-by-color" onClick={() => setColours(!colours)}>{T.byColor} ▸</button>
      {colours && (
        <div class="filter-colours">
          <div class="menu-label">{T.fillColor}</div>
          {reply.fillColors.map((c) => (
            <button key={`f${c}`} class="filter-swatch" title={c || T.noFill} style={{ background: c || 'transparent' }} onClick={() => void apply({ kind: 'color', cellColor: true, color: c })}>
              {c ? '' : T.noFill}
            </button>
          ))}
          <div class="menu-label">{T.fontColor}</div>
          {reply.fontColors.map((c) => (
            <button key={`t${c}`} class="filter-swatch" title={c || T.autoColor} style={{ color: c || 'inherit' }} onClick={() => void apply({ kind: 'color', cellColor: false, color: c })}>
              A
            </button>
          ))}
        </div>
      )}
      <label class="filter-cond">
        <span>{kind === 'number' ? T.numberFilters : kind === 'date' ? T.dateFilters : T.textFilters}</span>
        <select data-testid="filter-condition" value={cond ?? ''} onChange={(e) => setCond((e.currentTarget as HTMLSelectElement).value || null)}>
          <option value="" />
          {CONDITIONS[kind].map((c) => (
            <option key={c} value={c}>{T.conditions[c]}</option>
          ))}
        </select>
      </label>
      {cond && (
        <div class="filter-form">
          {needsValue && <input data-testid="filter-value" placeholder={T.value} value={a} onInput={(e) => setA((e.currentTarget as HTMLInputElement).value)} />}
          {cond === 'between' && <input data-testid="filter-value2" placeholder={T.value2} value={b} onInput={(e) => setB((e.currentTarget as HTMLInputElement).value)} />}
          {cond === 'top10' && (
            <div class="filter-top10">
              <select value={top10.top ? 'top' : 'bottom'} onChange={(e) => setTop10({ ...top10, top: (e.currentTarget as HTMLSelectElement).value === 'top' })}>
                <option value="top">{T.top}</option>
                <option value="bottom">{T.bottom}</option>
              </select>
              <input type="number" min={1} max={500} value={top10.count} onInput={(e) => setTop10({ ...top10, count: Number((e.currentTarget as HTMLInputElement).value) || 10 })} />
              <select value={top10.percent ? 'percent' : 'items'} onChange={(e) => setTop10({ ...top10, percent: (e.currentTarget as HTMLSelectElement).value === 'percent' })}>
                <option value="items">{T.items}</option>
                <option value="percent">{T.percent}</option>
              </select>
            </div>
          )}
          <button class="btn small" data-testid="filter-apply" disabled={!criteria} onClick={() => void apply(criteria)}>{T.apply}</button>
        </div>
      )}
      <div class="menu-sep" />
      <input class="filter-search" data-testid="filter-search" placeholder={T.search} value={search} onInput={(e) => setSearch((e.currentTarget as HTMLInputElement).value)} />
      <div
        class="filter-list"
        data-testid="filter-list"
        onScroll={(e) => {
          const el = e.currentTarget as HTMLDivElement;
          if (el.scrollTop + el.clientHeight > el.scrollHeight - 40 && shownCount < visible.length) setShownCount(shownCount + LIST_STEP);
        }}
      >
        <label class="check">
          <input type="checkbox" data-testid="filter-all" checked={allTicked} onChange={toggleAll} />
          <span>{T.selectAll}</span>
        </label>
        {visible.slice(0, shownCount).map((i) => (
          <label class="check" key={i}>
            <input type="checkbox" data-testid="filter-item" data-text={items[i][0]} checked={ticked.has(i)} onChange={() => toggle(i)} />
            <span>{items[i][0] === '' ? T.blank : items[i][0]}</span>
          </label>
        ))}
      </div>
      {reply.truncated && <div class="menu-label">{T.truncated}</div>}
      <div class="filter-actions">
        <button class="btn small primary" data-testid="filter-ok" disabled={ticked.size === 0 && !shown} onClick={() => void apply(listCriteria(items, ticked, shown))}>{T.ok}</button>
        <button class="btn small" onClick={onClose}>{T.cancel}</button>
      </div>
    </div>
  );
}
