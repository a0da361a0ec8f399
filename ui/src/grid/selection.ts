import type { CellAddress, Range } from '../base/protocol';

/** The grid's selection: ranges, the active cell, and the moving corner of the last range. */
export interface GridSelection {
  ranges: Range[];
  active: CellAddress;
  /** Corner of the last range opposite the active cell; Shift+moves move it. */
  focus: CellAddress;
}

export const cellRange = (row: number, col: number): Range => ({ startRow: row, startColumn: col, endRow: row, endColumn: col });

export function intersects(a: Range, b: Range): boolean {
  return a.startRow <= b.endRow && b.startRow <= a.endRow && a.startColumn <= b.endColumn && b.startColumn <= a.endColumn;
}

export function contains(r: Range, row: number, col: number): boolean {
  return row >= r.startRow && row <= r.endRow && col >= r.startColumn && col <= r.endColumn;
}

/** Grows `range` until every merged area it touches lies inside it. */
export function expandToMerges(range: Range, merges: readonly Range[]): Range {
  const r = { ...range };
  let grown = true;
  while (grown) {
    grown = false;
    for (const m of merges) {
      if (!intersects(r, m)) continue;
      if (m.startRow < r.startRow || m.endRow > r.endRow || m.startColumn < r.startColumn || m.endColumn > r.endColumn) {
        r.startRow = Math.min(r.startRow, m.startRow);
        r.endRow = Math.max(r.endRow, m.endRow);
        r.startColumn = Math.min(r.startColumn, m.startColumn);
        r.endColumn = Math.max(r.endColumn, m.endColumn);
        grown = true;
      }
    }
  }
  return r;
}

export function mergeAt(merges: readonly Range[], row: number, col: number): Range | undefined {
  return merges.find((m) => contains(m, row, col));
}

export function spanning(a: CellAddress, b: CellAddress): Range {
  return {
    startRow: Math.min(a.row, b.row),
    endRow: Math.max(a.row, b.row),
    startColumn: Math.min(a.col, b.col),
    endColumn: Math.max(a.col, b.col),
  };
}

/** Selects one cell (its whole merged area). */
export function selectCell(row: number, col: number, merges: readonly Range[]): GridSelection {
  const m = mergeAt(merges, row, col);
  const anchor = m ? { row: m.startRow, col: m.startColumn } : { row, col };
  return { ranges: [m ? { ...m } : cellRange(row, col)], active: anchor, focus: { row, col } };
}

/** Extends the last range from the active cell to `to`; with `add`, starts a new range instead of replacing. */
export function extendTo(sel: GridSelection, to: CellAddress, merges: readonly Range[]): GridSelection {
  const range = expandToMerges(spanning(sel.active, to), merges);
  return { ranges: [...sel.ranges.slice(0, -1), range], active: sel.active, focus: to };
}

/** Whole rows r0..r1 (a header click or drag). */
export function selectRows(r0: number, r1: number, columnCount: number, activeCol = 0): GridSelection {
  const startRow = Math.min(r0, r1);
  return {
    ranges: [{ startRow, endRow: Math.max(r0, r1), startColumn: 0, endColumn: columnCount - 1 }],
    active: { row: r0, col: activeCol },
    focus: { row: r1, col: columnCount - 1 },
  };
}

export function selectColumns(c0: number, c1: number, rowCount: number, activeRow = 0): GridSelection {
  return {
    ranges: [{ startRow: 0, endRow: rowCount - 1, startColumn: Math.min(c0, c1), endColumn: Math.max(c0, c1) }],
    active: { row: activeRow, col: c0 },
    focus: { row: rowCount - 1, col: c1 },
  };
}

export function selectAll(rowCount: number, columnCount: number, active: CellAddress): GridSelection {
  return {
    ranges: [{ startRow: 0, endRow: rowCount - 1, startColumn: 0, endColumn: columnCount - 1 }],
    active,
    focus: { row: rowCount - 1, col: columnCount - 1 },
  };
}

/** A selection as the engine reports it; the focus is taken as the far corner of the last range. */
export function fromEngine(ranges: Range[], active: CellAddress): GridSelection {
  const last = ranges[ranges.length - 1] ?? cellRange(active.row, active.col);
  const focus = {
    row: active.row === last.startRow ? last.endRow : last.startRow,
    col: active.col === last.startColumn ? last.endColumn : last.startColumn,
  };
  return { ranges: ranges.length ? ranges.map((r) => ({ ...r })) : [last], active: { ...active }, focus };
}

/**
 * Where Ctrl+arrow lands from `from`, moving by `step` along one axis, given
 * whether a cell holds a value: the end of a run of filled cells, else the
 * next filled cell, else the sheet edge.
 */
export function jumpTarget(from: number, step: 1 | -1, last: number, filled: (i: number) => boolean): number {
  const inside = (i: number) => i >= 0 && i <= last;
  let i = from;
  const next = i + step;
  if (!inside(next)) return i;
  if (filled(i) && filled(next)) {
    while (inside(i + step) && filled(i + step)) i += step;
    return i;
  }
  i = next;
  while (inside(i) && !filled(i)) i += step;
  return inside(i) ? i : from + (step > 0 ? last - from : -from);
}
