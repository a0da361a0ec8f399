import { describe, expect, it } from 'vitest';
import { arrowSegments } from './audit-arrows';
import { AxisGeometry } from './geometry';
import { GridLayout } from './layout';

const layout = (scrollY = 0) =>
  new GridLayout({
    rows: new AxisGeometry(1000, 24),
    cols: new AxisGeometry(100, 88),
    headerWidth: 46,
    headerHeight: 20,
    frozenRows: 0,
    frozenCols: 0,
    scrollX: 0,
    scrollY,
    width: 46 + 88 * 10,
    height: 20 + 24 * 20,
  });
const cell = (row: number, col: number) => ({ startRow: row, endRow: row, startColumn: col, endColumn: col });

describe('arrowSegments', () => {
  it('joins cell centres, boxes a precedent range and follows the scroll', () => {
    const arrows = [
      { from: cell(0, 0), to: cell(0, 2), kind: 'precedent' as const },
      { from: { startRow: 0, endRow: 2, startColumn: 1, endColumn: 1 }, to: cell(0, 2), kind: 'precedent' as const },
    ];
    const [a, b] = arrowSegments(layout(), arrows);
    expect([a.x1, a.y1, a.x2, a.y2, a.dashed, a.box]).toEqual([70, 32, 246, 32, false, null]);
    expect([b.x1, b.y1, b.box]).toEqual([158, 32, { x: 134, y: 20, w: 88, h: 72 }]);
    // Scrolled down by two rows, the same arrow moves up with the cells.
    expect(arrowSegments(layout(48), arrows.slice(0, 1))[0].y1).toBe(32 - 48);
  });
  it('draws a reference on another sheet dashed, from a mark up and to the left, kept inside the cells', () => {
    const [s] = arrowSegments(layout(), [{ from: null, to: cell(5, 4), kind: 'precedent', label: 'Sayfa2!A1' }]);
    expect(s.dashed).toBe(true);
    expect([s.x2, s.y2]).toEqual([46 + 4 * 88 + 24, 20 + 5 * 24 + 12]);
    expect([s.x1, s.y1]).toEqual([s.x2 - 46, s.y2 - 46]);
    const [corner] = arrowSegments(layout(), [{ from: cell(0, 0), to: null, kind: 'dependent' }]);
    expect([corner.x2, corner.y2]).toEqual([46 + 8, 20 + 8]);
  });
});
