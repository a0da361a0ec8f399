import type { CellAddress, Range } from '../base/protocol';
import type { Direction } from './keys';

export interface FillTarget {
  target: Range;
  direction: Direction;
}

/**
 * Where dragging the fill handle of `source` to the cell `to` fills: along
 * the axis on which the pointer left the source farther, from the source's
 * edge to the pointer's row or column. Inside the source: nothing.
 */
export function fillTarget(source: Range, to: CellAddress): FillTarget | null {
  const dr = to.row > source.endRow ? to.row - source.endRow : to.row < source.startRow ? to.row - source.startRow : 0;
  const dc = to.col > source.endColumn ? to.col - source.endColumn : to.col < source.startColumn ? to.col - source.startColumn : 0;
  if (!dr && !dc) return null;
  if (Math.abs(dr) >= Math.abs(dc)) {
    return dr > 0
      ? { target: { ...source, startRow: source.endRow + 1, endRow: to.row }, direction: 'down' }
      : { target: { ...source, startRow: to.row, endRow: source.startRow - 1 }, direction: 'up' };
  }
  return dc > 0
    ? { target: { ...source, startColumn: source.endColumn + 1, endColumn: to.col }, direction: 'right' }
    : { target: { ...source, startColumn: to.col, endColumn: source.startColumn - 1 }, direction: 'left' };
}

/** The smallest range holding both. */
export function union(a: Range, b: Range): Range {
  return {
    startRow: Math.min(a.startRow, b.startRow),
    startColumn: Math.min(a.startColumn, b.startColumn),
    endRow: Math.max(a.endRow, b.endRow),
    endColumn: Math.max(a.endColumn, b.endColumn),
  };
}

/**
 * The target of a double-click on the fill handle: down to the last row of
 * the data run in the column left of the source (else right of it) that
 * starts just below the source. `filled` answers undefined for a cell not
 * known; then nothing is filled, rather than guessing.
 */
export function fillDownTarget(source: Range, lastRow: number, lastCol: number, filled: (row: number, col: number) => boolean | undefined): Range | null {
  for (const col of [source.startColumn - 1, source.endColumn + 1]) {
    if (col < 0 || col > lastCol) continue;
    const first = filled(source.endRow + 1, col);
    if (first === undefined) return null;
    if (!first) continue;
    let end = source.endRow + 1;
    for (;;) {
      if (end + 1 > lastRow) break;
      const next = filled(end + 1, col);
      if (next === undefined) return null;
      if (!next) break;
      end++;
    }
    return { ...source, startRow: source.endRow + 1, endRow: end };
  }
  return null;
}
