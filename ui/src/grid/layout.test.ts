import { describe, expect, it } from 'vitest';
import { AxisGeometry } from './geometry';
import { GridLayout, type LayoutInput } from './layout';

const base = (over: Partial<LayoutInput> = {}): GridLayout =>
  new GridLayout({
    rows: new AxisGeometry(1_000_000, 24),
    cols: new AxisGeometry(16384, 88),
    headerWidth: 46,
    headerHeight: 20,
    frozenRows: 0,
    frozenCols: 0,
    scrollX: 0,
    scrollY: 0,
    width: 46 + 88 * 10,
    height: 20 + 24 * 20,
    ...over,
  });

describe('GridLayout', () => {
  it('places cells after the headers and finds the visible spans', () => {
    const l = base();
    expect(l.rowY(0)).toBe(20);
    expect(l.colX(1)).toBe(46 + 88);
    expect(l.scrollRows()).toEqual({ first: 0, last: 19 });
    expect(l.scrollCols()).toEqual({ first: 0, last: 9 });
  });

  it('shifts the scrollable part by the scroll offsets, deep into a million rows', () => {
    const l = base({ scrollY: 24 * 500_000 + 12, scrollX: 88 * 3 });
    expect(l.scrollRows()).toEqual({ first: 500_000, last: 500_020 });
    expect(l.rowY(500_000)).toBe(20 - 12);
    expect(l.scrollCols().first).toBe(3);
  });

  it('keeps frozen rows and columns in place and scrolls the rest under them', () => {
    const l = base({ frozenRows: 2, frozenCols: 1, scrollY: 24 * 10 });
    expect(l.rowY(1)).toBe(20 + 24);
    expect(l.rowY(12)).toBe(20 + 48);
    expect(l.scrollRows().first).toBe(12);
    expect(l.panes()).toHaveLength(4);
    expect(l.hit(50, 30)).toMatchObject({ area: 'cell', row: 0, col: 0 });
    expect(l.hit(50, 20 + 48 + 1)).toMatchObject({ area: 'cell', row: 12, col: 0 });
  });

  it('tells headers, the corner and resize edges apart', () => {
    const l = base();
    expect(l.hit(10, 10).area).toBe('corner');
    expect(l.hit(46 + 88 + 10, 10)).toMatchObject({ area: 'colHeader', col: 1, resizeIndex: -1 });
    expect(l.hit(46 + 88 * 2 - 2, 10)).toMatchObject({ area: 'colHeader', resizeIndex: 1 });
    expect(l.hit(46 + 88 * 2 + 2, 10)).toMatchObject({ area: 'colHeader', resizeIndex: 1 });
    expect(l.hit(10, 20 + 24 * 3 - 1)).toMatchObject({ area: 'rowHeader', row: 2, resizeIndex: 2 });
    expect(l.hit(100, 100)).toMatchObject({ area: 'cell', row: 3, col: 0 });
  });

  it('scrolls just enough to show a cell', () => {
    const l = base();
    expect(l.scrollToShow(5, 5)).toEqual({ scrollX: 0, scrollY: 0 });
    expect(l.scrollToShow(25, 0)).toEqual({ scrollX: 0, scrollY: 24 * 26 - 24 * 20 });
    expect(l.scrollToShow(0, 12)).toEqual({ scrollX: 88 * 13 - 88 * 10, scrollY: 0 });
    expect(base({ scrollY: 24 * 100 }).scrollToShow(50, 0).scrollY).toBe(24 * 50);
  });
});
