import type { Range } from '../base/protocol';
import { AxisGeometry } from './geometry';

export interface Span {
  first: number;
  last: number; // inclusive; last < first means empty
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type HitArea = 'corner' | 'colHeader' | 'rowHeader' | 'cell';

export interface Hit {
  area: HitArea;
  row: number;
  col: number;
  /** Inside a header, the index whose trailing edge is within reach for resizing, else -1. */
  resizeIndex: number;
}

/** One pane of the grid: a row span and a column span drawn in a clip rectangle. */
export interface Pane {
  rows: Span;
  cols: Span;
  clip: Rect;
}

export interface LayoutInput {
  rows: AxisGeometry;
  cols: AxisGeometry;
  headerWidth: number;
  headerHeight: number;
  frozenRows: number;
  frozenCols: number;
  /** Scroll offsets within the scrollable part, in sheet pixels. */
  scrollX: number;
  scrollY: number;
  width: number;
  height: number;
}

const RESIZE_REACH = 4;

/**
 * Screen positions of rows, columns and panes for one scroll position. All
 * values are in sheet pixels relative to the grid's top-left corner.
 */
export class GridLayout {
  readonly bodyX: number;
  readonly bodyY: number;
  private readonly frozenTop: number;
  private readonly frozenLeft: number;

  constructor(readonly input: LayoutInput) {
    const { rows, cols, headerWidth, headerHeight, frozenRows, frozenCols } = input;
    this.frozenTop = rows.offsetOf(frozenRows);
    this.frozenLeft = cols.offsetOf(frozenCols);
    this.bodyX = headerWidth + this.frozenLeft;
    this.bodyY = headerHeight + this.frozenTop;
  }

  /** Largest scroll offsets, so that the last row and column can reach the body's top-left area. */
  static scrollExtent(rows: AxisGeometry, cols: AxisGeometry, frozenRows: number, frozenCols: number): { w: number; h: number } {
    return { w: cols.total - cols.offsetOf(frozenCols), h: rows.total - rows.offsetOf(frozenRows) };
  }

  rowY(row: number): number {
    const { rows, headerHeight, frozenRows, scrollY } = this.input;
    if (row < frozenRows) return headerHeight + rows.offsetOf(row);
    return this.bodyY + rows.offsetOf(row) - this.frozenTop - scrollY;
  }

  colX(col: number): number {
    const { cols, headerWidth, frozenCols, scrollX } = this.input;
    if (col < frozenCols) return headerWidth + cols.offsetOf(col);
    return this.bodyX + cols.offsetOf(col) - this.frozenLeft - scrollX;
  }

  /** Rows of the scrollable part that show at least one pixel. */
  scrollRows(): Span {
    const { rows, scrollY, height, frozenRows } = this.input;
    if (frozenRows >= rows.count || height <= this.bodyY) return { first: frozenRows, last: frozenRows - 1 };
    const top = this.frozenTop + scrollY;
    const first = Math.max(frozenRows, rows.indexAt(top));
    const last = rows.indexAt(top + (height - this.bodyY) - 0.01);
    return { first, last: Math.max(first, last) };
  }

  scrollCols(): Span {
    const { cols, scrollX, width, frozenCols } = this.input;
    if (frozenCols >= cols.count || width <= this.bodyX) return { first: frozenCols, last: frozenCols - 1 };
    const left = this.frozenLeft + scrollX;
    const first = Math.max(frozenCols, cols.indexAt(left));
    const last = cols.indexAt(left + (width - this.bodyX) - 0.01);
    return { first, last: Math.max(first, last) };
  }

  frozenRowSpan(): Span {
    return { first: 0, last: this.input.frozenRows - 1 };
  }

  frozenColSpan(): Span {
    return { first: 0, last: this.input.frozenCols - 1 };
  }

  /** The panes to draw, body last so that frozen panes can be drawn over it. */
  panes(): Pane[] {
    const { headerWidth, headerHeight, width, height, frozenRows, frozenCols } = this.input;
    const bodyW = Math.max(0, width - this.bodyX);
    const bodyH = Math.max(0, height - this.bodyY);
    const panes: Pane[] = [{ rows: this.scrollRows(), cols: this.scrollCols(), clip: { x: this.bodyX, y: this.bodyY, w: bodyW, h: bodyH } }];
    if (frozenRows > 0) panes.push({ rows: this.frozenRowSpan(), cols: this.scrollCols(), clip: { x: this.bodyX, y: headerHeight, w: bodyW, h: this.frozenTop } });
    if (frozenCols > 0) panes.push({ rows: this.scrollRows(), cols: this.frozenColSpan(), clip: { x: headerWidth, y: this.bodyY, w: this.frozenLeft, h: bodyH } });
    if (frozenRows > 0 && frozenCols > 0) panes.push({ rows: this.frozenRowSpan(), cols: this.frozenColSpan(), clip: { x: headerWidth, y: headerHeight, w: this.frozenLeft, h: this.frozenTop } });
    return panes;
  }

  /** Screen rectangle of a range (may reach outside the grid). */
  rangeRect(r: Range): Rect {
    const x = this.colX(r.startColumn);
    const y = this.rowY(r.startRow);
    const x2 = this.colX(r.endColumn) + this.input.cols.sizeOf(r.endColumn);
    const y2 = this.rowY(r.endRow) + this.input.rows.sizeOf(r.endRow);
    return { x, y, w: x2 - x, h: y2 - y };
  }

  private rowAt(y: number): number {
    const { rows, headerHeight, frozenRows, scrollY } = this.input;
    if (y < this.bodyY && frozenRows > 0) return Math.min(rows.indexAt(y - headerHeight), frozenRows - 1);
    return Math.max(frozenRows, rows.indexAt(this.frozenTop + scrollY + (y - this.bodyY)));
  }

  private colAt(x: number): number {
    const { cols, headerWidth, frozenCols, scrollX } = this.input;
    if (x < this.bodyX && frozenCols > 0) return Math.min(cols.indexAt(x - headerWidth), frozenCols - 1);
    return Math.max(frozenCols, cols.indexAt(this.frozenLeft + scrollX + (x - this.bodyX)));
  }

  /** What is under a point: a header, the corner or a cell (clamped into the sheet). */
  hit(x: number, y: number): Hit {
    const { headerWidth, headerHeight, rows, cols } = this.input;
    const row = this.rowAt(Math.max(y, headerHeight));
    const col = this.colAt(Math.max(x, headerWidth));
    if (x < headerWidth && y < headerHeight) return { area: 'corner', row: 0, col: 0, resizeIndex: -1 };
    if (y < headerHeight) {
      let resizeIndex = -1;
      const right = this.colX(col) + cols.sizeOf(col);
      if (right - x <= RESIZE_REACH) resizeIndex = col;
      else if (x - this.colX(col) <= RESIZE_REACH && col > 0) resizeIndex = cols.stepVisible(col, -1) === col ? -1 : cols.stepVisible(col, -1);
      return { area: 'colHeader', row, col, resizeIndex };
    }
    if (x < headerWidth) {
      let resizeIndex = -1;
      const bottom = this.rowY(row) + rows.sizeOf(row);
      if (bottom - y <= RESIZE_REACH) resizeIndex = row;
      else if (y - this.rowY(row) <= RESIZE_REACH && row > 0) resizeIndex = rows.stepVisible(row, -1) === row ? -1 : rows.stepVisible(row, -1);
      return { area: 'rowHeader', row, col, resizeIndex };
    }
    return { area: 'cell', row, col, resizeIndex: -1 };
  }

  /**
   * Scroll offsets that bring the cell into view, changing an offset only
   * when the cell lies outside (frozen cells need no scrolling).
   */
  scrollToShow(row: number, col: number): { scrollX: number; scrollY: number } {
    const { rows, cols, frozenRows, frozenCols, width, height } = this.input;
    let { scrollX, scrollY } = this.input;
    const viewH = Math.max(0, height - this.bodyY);
    const viewW = Math.max(0, width - this.bodyX);
    if (row >= frozenRows) {
      const top = rows.offsetOf(row) - this.frozenTop;
      const bottom = top + rows.sizeOf(row);
      if (top < scrollY) scrollY = top;
      else if (bottom > scrollY + viewH) scrollY = Math.min(top, bottom - viewH);
    }
    if (col >= frozenCols) {
      const left = cols.offsetOf(col) - this.frozenLeft;
      const right = left + cols.sizeOf(col);
      if (left < scrollX) scrollX = left;
      else if (right > scrollX + viewW) scrollX = Math.min(left, right - viewW);
    }
    return { scrollX: Math.max(0, scrollX), scrollY: Math.max(0, scrollY) };
  }
}
