import { describe, expect, it } from 'vitest';
import { fillDownTarget, fillTarget } from './fill';

const r = (startRow: number, startColumn: number, endRow: number, endColumn: number) => ({ startRow, startColumn, endRow, endColumn });

describe('fillTarget', () => {
  const src = r(2, 2, 3, 3);
  it('fills along the farther axis to the pointer', () => {
    expect(fillTarget(src, { row: 7, col: 4 })).toEqual({ target: r(4, 2, 7, 3), direction: 'down' });
    expect(fillTarget(src, { row: 0, col: 3 })).toEqual({ target: r(0, 2, 1, 3), direction: 'up' });
    expect(fillTarget(src, { row: 4, col: 8 })).toEqual({ target: r(2, 4, 3, 8), direction: 'right' });
    expect(fillTarget(src, { row: 3, col: 0 })).toEqual({ target: r(2, 0, 3, 1), direction: 'left' });
  });
  it('inside the source fills nothing', () => {
    expect(fillTarget(src, { row: 3, col: 2 })).toBeNull();
  });
});

describe('fillDownTarget', () => {
  const data = new Set(['1:0', '2:0', '3:0', '4:0', '1:3']);
  const filled = (row: number, col: number) => data.has(`${row}:${col}`);
  it('follows the left neighbour column to the end of its run', () => {
    expect(fillDownTarget(r(0, 1, 0, 1), 999, 199, filled)).toEqual(r(1, 1, 4, 1));
  });
  it('uses the right neighbour when the left one is empty', () => {
    expect(fillDownTarget(r(0, 2, 0, 2), 999, 199, filled)).toEqual(r(1, 2, 1, 2));
  });
  it('fills nothing without neighbouring data, or when a cell is not known', () => {
    expect(fillDownTarget(r(0, 6, 0, 6), 999, 199, filled)).toBeNull();
    expect(fillDownTarget(r(0, 1, 0, 1), 999, 199, (row, col) => (row > 2 ? undefined : filled(row, col)))).toBeNull();
  });
});
