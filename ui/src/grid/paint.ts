import { paintAuditArrows, type AuditArrow, type ArrowSegment } from './audit-arrows';
import type { PageBreakLayout, Range, SheetInfo } from '../base/protocol';
import { paintPageBreaks } from '../print/page-break-paint';
import type { CellView, ViewportCache } from '../state/viewport-cache';
import { drawDataBar, drawIcon, ICON_SIZE, ICON_SPACE, iconShape } from './cond-format';
import { autoTextColor, borderLine, effectiveHAlign, resolveStyle, wrapLines, type BorderLine, type ResolvedStyle } from './cell-style';
import { paintFilterButtons } from './filter-button';
import { columnName } from './geometry';
import type { GridLayout, Pane, Rect, Span } from './layout';
import type { GridSelection } from './selection';
import type { GridTheme } from './theme';

const PAD_X = 3;
const PAD_Y = 2;
/** Side of the note marker triangle, in pixels. */
const NOTE_MARKER = 6;
const COMMENT_MARKER = 8;

const widthCache = new Map<string, number>();
function measure(ctx: CanvasRenderingContext2D, font: string, text: string): number {
  const key = `${font}\u0000${text}`;
  let w = widthCache.get(key);
  if (w === undefined) {
    if (widthCache.size > 20000) widthCache.clear();
    w = ctx.measureText(text).width;
    widthCache.set(key, w);
  }
  return w;
}

function clipTo(ctx: CanvasRenderingContext2D, r: Rect): void {
  ctx.beginPath();
  ctx.rect(r.x, r.y, r.w, r.h);
  ctx.clip();
}

function mergesIn(merges: readonly Range[], rows: Span, cols: Span): Range[] {
  return merges.filter((m) => m.startRow <= rows.last && m.endRow >= rows.first && m.startColumn <= cols.last && m.endColumn >= cols.first);
}

/** Draws one pane's cells: fills, gridlines, merged areas, texts and borders. */
/** The fill a table's style gives a cell: the header row, then every other data row. */
export function tableBand(tables: SheetInfo['tables'], r: number, c: number): string | null {
  if (!tables) return null;
  for (const t of tables) {
    const g = t.range;
    if (r < g.startRow || r > g.endRow || c < g.startColumn || c > g.endColumn) continue;
    if (t.headerRow && r === g.startRow) return TABLE_HEADER_FILL;
    if (t.totalsRows > 0 && r === g.endRow) return TABLE_BAND_FILL;
    const first = g.startRow + (t.headerRow ? 1 : 0);
    return t.bandedRows && (r - first) % 2 === 0 ? TABLE_BAND_FILL : null;
  }
  return null;
}
const TABLE_HEADER_FILL = '#4472C4';
const TABLE_BAND_FILL = '#D9E1F2';

function paintPane(ctx: CanvasRenderingContext2D, layout: GridLayout, pane: Pane, sheet: SheetInfo, cache: ViewportCache, theme: GridTheme): void {
  const { rows, cols, clip } = pane;
  if (rows.last < rows.first || cols.last < cols.first || clip.w <= 0 || clip.h <= 0) return;
  const geo = layout.input;
  ctx.save();
  clipTo(ctx, clip);
  ctx.fillStyle = theme.background;
  ctx.fillRect(clip.x, clip.y, clip.w, clip.h);

  const merges = mergesIn(sheet.merges, rows, cols);
  const covered = (r: number, c: number) => merges.some((m) => r >= m.startRow && r <= m.endRow && c >= m.startColumn && c <= m.endColumn);
  const rowList: number[] = [];
  for (let r = rows.first; r <= rows.last; r++) if (!geo.rows.isHidden(r)) rowList.push(r);
  const colList: number[] = [];
  for (let c = cols.first; c <= cols.last; c++) if (!geo.cols.isHidden(c)) colList.push(c);
  // A cell's style with what its conditional formats add: highlight keys over its own, a scale's fill.
  const styleOf = (cell: CellView | undefined, r: number, c: number): ResolvedStyle => {
    const own = cell ? cache.style(cell.style) : undefined;
    const cf = cache.condFormat(r, c);
    const st = !cf ? resolveStyle(own, sheet.defaultStyle) : resolveStyle(cf.s ? { ...(own ?? {}), ...cf.s } : own, sheet.defaultStyle);
    if (cf?.fill && !cf.s?.bg) st.fill = cf.fill;
    // A table's banded look lies under the cell's own fill.
    if (!st.fill) {
      const band = tableBand(sheet.tables, r, c);
      if (band) st.fill = band;
    }
    return st;
  };
  const styled = (cell: CellView | undefined, r: number, c: number) =>
    (!!cell && !!cell.style) || !!cache.condFormat(r, c) || !!tableBand(sheet.tables, r, c);

  // Fills of single cells.
  for (const r of rowList) {
    const y = layout.rowY(r);
    const h = geo.rows.sizeOf(r);
    for (const c of colList) {
      const cell = cache.cell(r, c);
      if (!styled(cell, r, c)) continue;
      const st = styleOf(cell, r, c);
      if (!st.fill || covered(r, c)) continue;
      ctx.fillStyle = st.fill;
      ctx.fillRect(layout.colX(c), y, geo.cols.sizeOf(c), h);
    }
  }

  // Gridlines, skipping filled cells' edges is left to the fill drawn over them next.
  if (sheet.showGridlines) {
    ctx.beginPath();
    ctx.strokeStyle = theme.gridline;
    ctx.lineWidth = 1;
    const left = Math.max(clip.x, layout.colX(cols.first));
    const right = Math.min(clip.x + clip.w, layout.colX(cols.last) + geo.cols.sizeOf(cols.last));
    const top = Math.max(clip.y, layout.rowY(rows.first));
    const bottom = Math.min(clip.y + clip.h, layout.rowY(rows.last) + geo.rows.sizeOf(rows.last));
    for (const r of rowList) {
      const y = Math.round(layout.rowY(r) + geo.rows.sizeOf(r)) - 0.5;
      ctx.moveTo(left, y);
      ctx.lineTo(right, y);
    }
    for (const c of colList) {
      const x = Math.round(layout.colX(c) + geo.cols.sizeOf(c)) - 0.5;
      ctx.moveTo(x, top);
      ctx.lineTo(x, bottom);
    }
    ctx.stroke();
    // Filled cells hide their own gridlines.
    for (const r of rowList) {
      for (const c of colList) {
        const cell = cache.cell(r, c);
        if (!styled(cell, r, c) || covered(r, c)) continue;
        const st = styleOf(cell, r, c);
        if (!st.fill) continue;
        ctx.fillStyle = st.fill;
        ctx.fillRect(layout.colX(c), layout.rowY(r), geo.cols.sizeOf(c) - 0.5, geo.rows.sizeOf(r) - 0.5);
      }
    }
  }

  // Merged areas: one box, filled over the inner gridlines.
  for (const m of merges) {
    const rect = layout.rangeRect(m);
    const anchor = cache.cell(m.startRow, m.startColumn);
    const st = styleOf(anchor, m.startRow, m.startColumn);
    ctx.fillStyle = st.fill ?? theme.background;
    ctx.fillRect(rect.x, rect.y, rect.w - (st.fill ? 0 : 1), rect.h - (st.fill ? 0 : 1));
    if (anchor && anchor.text) drawText(ctx, anchor, linkLook(st, cache.link(m.startRow, m.startColumn), theme), rect, rect, theme);
  }

  // Data bars and icons, under the texts.
  for (const r of rowList) {
    const y = layout.rowY(r);
    const h = geo.rows.sizeOf(r);
    for (const c of colList) {
      const cf = cache.condFormat(r, c);
      if (!cf || (!cf.bar && !cf.icon) || covered(r, c)) continue;
      const x = layout.colX(c);
      const w = geo.cols.sizeOf(c);
      if (cf.bar) drawDataBar(ctx, cf.bar, x, y, w, h);
      if (cf.icon) {
        const size = Math.min(ICON_SIZE, h - 4);
        drawIcon(ctx, iconShape(cf.icon[0], cf.icon[1]), x + 2, y + (h - size) / 2, size);
      }
    }
  }

  // Texts; a left- or right-aligned text without wrap may run over empty neighbours.
  const emptyAt = (r: number, c: number) => {
    const cell = cache.cell(r, c);
    return (!cell || cell.text === '') && !covered(r, c) && !coveredAnywhere(sheet.merges, r, c);
  };
  for (const r of rowList) {
    for (const c of colList) {
      const cell = cache.cell(r, c);
      if (cache.condFormat(r, c)?.hide) continue;
      const ticked = cache.check(r, c);
      if (ticked !== undefined && !covered(r, c)) {
        paintCheckbox(ctx, layout, r, c, ticked, theme);
        continue;
      }
      if (!cell || cell.text === '' || covered(r, c)) continue;
      paintCellText(ctx, layout, r, c, cell, linkLook(styleOf(cell, r, c), cache.link(r, c), theme), emptyAt, theme, cache.condFormat(r, c)?.icon ? ICON_SPACE : 0);
    }
    paintTextsFromOutside(ctx, layout, pane, r, cache, sheet, styleOf, emptyAt, theme);
  }

  // Borders, after everything so that neighbours cannot paint over them.
  for (const r of rowList) {
    for (const c of colList) {
      const cell = cache.cell(r, c);
      const bd = cache.condFormat(r, c)?.s?.bd ?? (cell && cell.style ? cache.style(cell.style)?.bd : undefined);
      if (!bd) continue;
      const x = layout.colX(c);
      const y = layout.rowY(r);
      const x2 = x + geo.cols.sizeOf(c);
      const y2 = y + geo.rows.sizeOf(r);
      strokeBorder(ctx, borderLine(bd.t), x - 1, y - 0.5, x2, y - 0.5, true);
      strokeBorder(ctx, borderLine(bd.b), x - 1, y2 - 0.5, x2, y2 - 0.5, true);
      strokeBorder(ctx, borderLine(bd.l), x - 0.5, y - 1, x - 0.5, y2, false);
      strokeBorder(ctx, borderLine(bd.r), x2 - 0.5, y - 1, x2 - 0.5, y2, false);
    }
  }
  paintNoteMarkers(ctx, layout, pane, sheet, cache, theme);
  paintCommentMarkers(ctx, layout, pane, sheet, cache, theme);
  ctx.restore();
}

/** The small triangle in the top right corner of every cell that has a note. */
function paintNoteMarkers(ctx: CanvasRenderingContext2D, layout: GridLayout, pane: Pane, sheet: SheetInfo, cache: ViewportCache, theme: GridTheme): void {
  const { rows, cols } = pane;
  const geo = layout.input;
  ctx.fillStyle = theme.noteMarker;
  cache.forEachNote(rows.first, rows.last, cols.first, cols.last, (r, c) => {
    if (geo.rows.isHidden(r) || geo.cols.isHidden(c)) return;
    const merge = sheet.merges.find((m) => m.startRow === r && m.startColumn === c);
    const rect = layout.rangeRect(merge ?? { startRow: r, startColumn: c, endRow: r, endColumn: c });
    const right = Math.round(rect.x + rect.w) - 1;
    const top = Math.round(rect.y);
    ctx.beginPath();
    ctx.moveTo(right - NOTE_MARKER, top);
    ctx.lineTo(right, top);
    ctx.lineTo(right, top + NOTE_MARKER);
    ctx.closePath();
    ctx.fill();
  });
}

/**
 * A small speech bubble in the top right corner of every cell with a threaded
 * comment: a purple square with a tail, paler once the thread is resolved.
 */
function paintCommentMarkers(ctx: CanvasRenderingContext2D, layout: GridLayout, pane: Pane, sheet: SheetInfo, cache: ViewportCache, theme: GridTheme): void {
  const { rows, cols } = pane;
  const geo = layout.input;
  cache.forEachComment(rows.first, rows.last, cols.first, cols.last, (r, c, resolved) => {
    if (geo.rows.isHidden(r) || geo.cols.isHidden(c)) return;
    const merge = sheet.merges.find((m) => m.startRow === r && m.startColumn === c);
    const rect = layout.rangeRect(merge ?? { startRow: r, startColumn: c, endRow: r, endColumn: c });
    if (rect.w < COMMENT_MARKER + 2 || rect.h < COMMENT_MARKER + 2) return;
    const right = Math.round(rect.x + rect.w) - 1;
    const top = Math.round(rect.y) + 1;
    const left = right - COMMENT_MARKER;
    ctx.fillStyle = resolved ? theme.commentMarkerResolved : theme.commentMarker;
    ctx.beginPath();
    ctx.moveTo(left, top);
    ctx.lineTo(right, top);
    ctx.lineTo(right, top + COMMENT_MARKER - 2);
    ctx.lineTo(left + 3, top + COMMENT_MARKER - 2);
    ctx.lineTo(left, top + COMMENT_MARKER + 1);
    ctx.closePath();
    ctx.fill();
  });
}

/** Side of a checkbox, in pixels. */
export const CHECKBOX = 12;

/** A checkbox cell: a box in the middle of the cell, ticked or empty. */
function paintCheckbox(ctx: CanvasRenderingContext2D, layout: GridLayout, r: number, c: number, ticked: boolean, theme: GridTheme): void {
  const geo = layout.input;
  const w = geo.cols.sizeOf(c);
  const h = geo.rows.sizeOf(r);
  if (w < 4 || h < 4) return;
  const x = Math.round(layout.colX(c) + (w - CHECKBOX) / 2) + 0.5;
  const y = Math.round(layout.rowY(r) + (h - CHECKBOX) / 2) + 0.5;
  ctx.save();
  ctx.lineWidth = 1;
  if (ticked) {
    ctx.fillStyle = theme.checkbox;
    ctx.fillRect(x - 0.5, y - 0.5, CHECKBOX + 1, CHECKBOX + 1);
    ctx.strokeStyle = theme.background;
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.moveTo(x + 2.5, y + CHECKBOX / 2);
    ctx.lineTo(x + CHECKBOX / 2 - 1, y + CHECKBOX - 3);
    ctx.lineTo(x + CHECKBOX - 2.5, y + 3);
    ctx.stroke();
  } else {
    ctx.strokeStyle = theme.text;
    ctx.strokeRect(x, y, CHECKBOX, CHECKBOX);
  }
  ctx.restore();
}

/** A linked cell's text is drawn in the link colour, underlined. */
function linkLook(st: ResolvedStyle, link: string | undefined, theme: GridTheme): ResolvedStyle {
  return link ? { ...st, color: theme.link, underline: true } : st;
}

function coveredAnywhere(merges: readonly Range[], r: number, c: number): boolean {
  return merges.some((m) => r >= m.startRow && r <= m.endRow && c >= m.startColumn && c <= m.endColumn);
}

/**
 * Draws one cell's text; without wrap or rotation it runs over empty neighbours as far as it needs.
 * `inset` keeps the cell's left part free (a conditional-format icon sits there).
 */
function paintCellText(
  ctx: CanvasRenderingContext2D, layout: GridLayout, r: number, c: number, cell: CellView, st: ResolvedStyle,
  emptyAt: (r: number, c: number) => boolean, theme: GridTheme, inset = 0,
): void {
  const geo = layout.input;
  const x = layout.colX(c) + inset;
  const y = layout.rowY(r);
  const w = geo.cols.sizeOf(c) - inset;
  const h = geo.rows.sizeOf(r);
  const box = { x, y, w, h };
  let area = box;
  if (!st.wrap && st.angle === 0) {
    ctx.font = st.font;
    const need = measure(ctx, st.font, cell.text) + 2 * PAD_X;
    if (need > w) {
      const align = effectiveHAlign(st, cell.type);
      let x0 = x;
      let x1 = x + w;
      // Centred text grows both ways by half of what it lacks.
      const rightNeed = align === 2 ? w + (need - w) / 2 : need;
      const leftNeed = align === 2 ? w + (need - w) / 2 : need;
      if (align === 1 || align === 2 || align === 4) {
        for (let n = c + 1; x1 - x < rightNeed && n < geo.cols.count && emptyAt(r, n); n++) x1 += geo.cols.sizeOf(n);
      }
      if (align === 3 || align === 2) {
        for (let n = c - 1; x + w - x0 < leftNeed && n >= 0 && emptyAt(r, n); n--) x0 -= geo.cols.sizeOf(n);
      }
      if (x0 !== x || x1 !== x + w) {
        area = { x: x0, y, w: x1 - x0, h };
        // Hide the gridlines the text runs over.
        ctx.fillStyle = st.fill ?? theme.background;
        if (x0 < x) ctx.fillRect(x0, y, x - x0, h - 1);
        if (x1 > x + w) ctx.fillRect(x + w - 1, y, x1 - x - w, h - 1);
      }
    }
  }
  drawText(ctx, cell, st, box, area, theme);
}

/**
 * Texts of cells outside the pane that run into it: the nearest filled cell
 * left of the pane (left-aligned or centred text) and right of it
 * (right-aligned or centred), as far away as they may be.
 */
function paintTextsFromOutside(
  ctx: CanvasRenderingContext2D, layout: GridLayout, pane: Pane, r: number, cache: ViewportCache, sheet: SheetInfo,
  styleOf: (cell: CellView | undefined, r: number, c: number) => ResolvedStyle, emptyAt: (r: number, c: number) => boolean, theme: GridTheme,
): void {
  const { cols } = pane;
  const frozen = layout.input.frozenCols;
  for (const step of [-1, 1] as const) {
    const from = step < 0 ? cols.first : cols.last;
    const found = cache.nearestBeside(r, from, step);
    if (!found || found.cell.text === '') continue;
    // A frozen column's text stays in its own pane.
    if ((found.col < frozen) !== (from < frozen)) continue;
    if (coveredAnywhere(sheet.merges, r, found.col)) continue;
    const st = linkLook(styleOf(found.cell, r, found.col), cache.link(r, found.col), theme);
    if (st.wrap || st.angle !== 0) continue;
    const align = effectiveHAlign(st, found.cell.type);
    const runsRight = align === 1 || align === 2 || align === 4;
    const runsLeft = align === 3 || align === 2;
    if (step < 0 ? !runsRight : !runsLeft) continue;
    // Only if every cell between it and the pane is free.
    let free = true;
    for (let c = found.col - step; c !== from && free; c -= step) if (coveredAnywhere(sheet.merges, r, c)) free = false;
    if (free) paintCellText(ctx, layout, r, found.col, found.cell, st, emptyAt, theme);
  }
}

function strokeBorder(ctx: CanvasRenderingContext2D, line: BorderLine | null, x1: number, y1: number, x2: number, y2: number, horizontal: boolean): void {
  if (!line) return;
  ctx.save();
  ctx.strokeStyle = line.color;
  ctx.setLineDash(line.dash);
  ctx.lineWidth = line.width;
  const offsets = line.double ? [-1, 1] : [line.width === 2 ? 0.5 : 0];
  for (const o of offsets) {
    ctx.beginPath();
    if (horizontal) {
      ctx.moveTo(x1, y1 + o);
      ctx.lineTo(x2, y2 + o);
    } else {
      ctx.moveTo(x1 + o, y1);
      ctx.lineTo(x2 + o, y2);
    }
    ctx.stroke();
  }
  ctx.restore();
}

function drawText(ctx: CanvasRenderingContext2D, cell: CellView, st: ResolvedStyle, box: Rect, area: Rect, theme: GridTheme): void {
  ctx.save();
  clipTo(ctx, { x: area.x, y: area.y, w: area.w - 1, h: area.h - 1 });
  ctx.font = st.font;
  ctx.fillStyle = st.color ?? autoTextColor(st.fill, theme.text);
  ctx.textBaseline = 'alphabetic';
  const align = effectiveHAlign(st, cell.type);
  const lineH = Math.round(st.fontPx * 1.25);
  const inner = box.w - 2 * PAD_X;
  const lines = st.wrap ? wrapLines(cell.text, inner, (s) => measure(ctx, st.font, s)) : [cell.text.replace(/\n/g, ' ')];
  const blockH = lines.length * lineH;
  let top: number;
  if (st.vAlign === 1) top = box.y + PAD_Y;
  else if (st.vAlign === 2) top = box.y + (box.h - blockH) / 2;
  else top = box.y + box.h - PAD_Y - blockH;
  if (st.angle !== 0 && !st.wrap) {
    // Rotated text turns about the cell centre.
    ctx.translate(box.x + box.w / 2, box.y + box.h / 2);
    ctx.rotate((-st.angle * Math.PI) / 180);
    ctx.textAlign = 'center';
    ctx.fillText(lines[0], 0, st.fontPx * 0.35);
    ctx.restore();
    return;
  }
  lines.forEach((text, i) => {
    const w = measure(ctx, st.font, text);
    let x: number;
    if (align === 3) x = box.x + box.w - PAD_X - w - 1;
    else if (align === 2) x = box.x + (box.w - w) / 2;
    else x = box.x + PAD_X;
    const baseline = top + i * lineH + lineH - Math.round((lineH - st.fontPx) / 2) - Math.round(st.fontPx * 0.2);
    ctx.fillText(text, x, baseline);
    if (st.underline || st.strike) {
      ctx.fillRect(x, st.underline ? baseline + 2 : baseline - st.fontPx * 0.3, w, 1);
    }
  });
  ctx.restore();
}

/** Paints the cell canvas (everything but headers and selection). */
export function paintCells(ctx: CanvasRenderingContext2D, layout: GridLayout, sheet: SheetInfo, cache: ViewportCache, theme: GridTheme): void {
  const { width, height } = layout.input;
  ctx.fillStyle = theme.background;
  ctx.fillRect(0, 0, width, height);
  for (const pane of layout.panes()) {
    paintPane(ctx, layout, pane, sheet, cache, theme);
    if (sheet.filter) {
      ctx.save();
      clipTo(ctx, pane.clip);
      paintFilterButtons(ctx, layout, pane, sheet, theme);
      ctx.restore();
    }
  }
  // Frozen pane separators.
  ctx.strokeStyle = theme.frozenLine;
  ctx.lineWidth = 1;
  ctx.beginPath();
  if (layout.input.frozenRows > 0) {
    ctx.moveTo(0, Math.round(layout.bodyY) - 0.5);
    ctx.lineTo(width, Math.round(layout.bodyY) - 0.5);
  }
  if (layout.input.frozenCols > 0) {
    ctx.moveTo(Math.round(layout.bodyX) - 0.5, 0);
    ctx.lineTo(Math.round(layout.bodyX) - 0.5, height);
  }
  ctx.stroke();
}

export interface OverlayExtras {
  /** A header edge being dragged: the guide line's position. */
  resize?: { axis: 'row' | 'col'; at: number } | null;
  /** While editing, the active cell's frame is the editor's. */
  editing?: boolean;
  /** The area a fill-handle drag would cover (source and target). */
  fill?: Range | null;
  /** The copied range's dashed outline; `phase` moves the dashes. */
  copied?: { range: Range; phase: number } | null;
  /** The page-break display of the sheet, drawn under the selection. */
  pageBreaks?: PageBreakLayout | null;
  /** Tracer arrows of formula auditing, drawn over the selection. */
  arrows?: readonly AuditArrow[];
}

/** Paints headers, the selection and the active cell on the overlay canvas. */
export function paintOverlay(ctx: CanvasRenderingContext2D, layout: GridLayout, sel: GridSelection, theme: GridTheme, extras: OverlayExtras = {}): ArrowSegment[] {
  const { width, height, headerWidth, headerHeight, rows, cols } = layout.input;
  ctx.clearRect(0, 0, width, height);
  const body = { x: headerWidth, y: headerHeight, w: width - headerWidth, h: height - headerHeight };
  if (extras.pageBreaks) paintPageBreaks(ctx, layout, extras.pageBreaks);

  // Selection fill and frame.
  ctx.save();
  clipTo(ctx, body);
  for (const range of sel.ranges) {
    for (const pane of layout.panes()) {
      ctx.save();
      clipTo(ctx, pane.clip);
      const r = layout.rangeRect(range);
      const single = range.startRow === range.endRow && range.startColumn === range.endColumn;
      if (!single || sel.ranges.length > 1) {
        ctx.fillStyle = theme.selectionFill;
        ctx.fillRect(r.x, r.y, r.w, r.h);
      }
      ctx.restore();
    }
  }
  const last = sel.ranges[sel.ranges.length - 1];
  for (const pane of layout.panes()) {
    ctx.save();
    clipTo(ctx, pane.clip);
    if (last) {
      // The active cell stays clear inside a filled selection.
      const a = layout.rangeRect({ startRow: sel.active.row, startColumn: sel.active.col, endRow: sel.active.row, endColumn: sel.active.col });
      const lr = layout.rangeRect(last);
      const multi = !(last.startRow === last.endRow && last.startColumn === last.endColumn);
      if (multi) {
        ctx.clearRect(a.x, a.y, a.w - 1, a.h - 1);
      }
      ctx.strokeStyle = theme.selectionLine;
      ctx.lineWidth = 2;
      ctx.strokeRect(Math.round(lr.x) - 0.5 + 0.5, Math.round(lr.y) - 0.5 + 0.5, Math.round(lr.w) - 1, Math.round(lr.h) - 1);
      if (!extras.editing) {
        // Fill handle.
        ctx.fillStyle = theme.selectionLine;
        ctx.fillRect(Math.round(lr.x + lr.w) - 4, Math.round(lr.y + lr.h) - 4, 6, 6);
        ctx.fillStyle = theme.background;
        ctx.fillRect(Math.round(lr.x + lr.w) - 5, Math.round(lr.y + lr.h) - 5, 1, 7);
        ctx.fillRect(Math.round(lr.x + lr.w) - 5, Math.round(lr.y + lr.h) - 5, 7, 1);
      }
    }
    ctx.restore();
  }
  for (const pane of layout.panes()) {
    ctx.save();
    clipTo(ctx, pane.clip);
    if (extras.copied) {
      const r = layout.rangeRect(extras.copied.range);
      ctx.lineWidth = 2;
      ctx.strokeStyle = theme.background;
      ctx.strokeRect(Math.round(r.x), Math.round(r.y), Math.round(r.w) - 1, Math.round(r.h) - 1);
      ctx.strokeStyle = theme.selectionLine;
      ctx.setLineDash([5, 3]);
      ctx.lineDashOffset = -extras.copied.phase;
      ctx.strokeRect(Math.round(r.x), Math.round(r.y), Math.round(r.w) - 1, Math.round(r.h) - 1);
      ctx.setLineDash([]);
    }
    if (extras.fill) {
      const r = layout.rangeRect(extras.fill);
      ctx.lineWidth = 1;
      ctx.strokeStyle = theme.fillPreview;
      ctx.setLineDash([3, 2]);
      ctx.strokeRect(Math.round(r.x) + 0.5, Math.round(r.y) + 0.5, Math.round(r.w) - 2, Math.round(r.h) - 2);
      ctx.setLineDash([]);
    }
    ctx.restore();
  }
  ctx.restore();

  // Headers.
  const inRows = (r: number) => sel.ranges.some((g) => r >= g.startRow && r <= g.endRow);
  const inCols = (c: number) => sel.ranges.some((g) => c >= g.startColumn && c <= g.endColumn);
  const wholeRows = (r: number) => sel.ranges.some((g) => r >= g.startRow && r <= g.endRow && g.startColumn === 0 && g.endColumn >= cols.count - 1);
  const wholeCols = (c: number) => sel.ranges.some((g) => c >= g.startColumn && c <= g.endColumn && g.startRow === 0 && g.endRow >= rows.count - 1);
  ctx.font = '11px system-ui, "Segoe UI", "DejaVu Sans", sans-serif';
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'center';

  const colSpans = [layout.frozenColSpan(), layout.scrollCols()];
  ctx.save();
  clipTo(ctx, { x: headerWidth, y: 0, w: width - headerWidth, h: headerHeight });
  ctx.fillStyle = theme.headerBackground;
  ctx.fillRect(headerWidth, 0, width - headerWidth, headerHeight);
  for (const [i, span] of colSpans.entries()) {
    ctx.save();
    if (i === 1) clipTo(ctx, { x: layout.bodyX, y: 0, w: width - layout.bodyX, h: headerHeight });
    for (let c = span.first; c <= span.last; c++) {
      const w = cols.sizeOf(c);
      if (w === 0) continue;
      const x = layout.colX(c);
      const active = inCols(c);
      if (active) {
        ctx.fillStyle = wholeCols(c) ? theme.headerActiveLine : theme.headerActiveBackground;
        ctx.fillRect(x, 0, w, headerHeight);
        ctx.fillStyle = theme.headerActiveLine;
        ctx.fillRect(x, headerHeight - 2, w, 2);
      }
      ctx.fillStyle = active ? (wholeCols(c) ? theme.background : theme.headerActiveText) : theme.headerText;
      ctx.fillText(columnName(c), x + w / 2, headerHeight / 2 + 0.5);
      ctx.fillStyle = theme.headerLine;
      ctx.fillRect(Math.round(x + w) - 1, 0, 1, headerHeight);
    }
    ctx.restore();
  }
  ctx.restore();

  const rowSpans = [layout.frozenRowSpan(), layout.scrollRows()];
  ctx.save();
  clipTo(ctx, { x: 0, y: headerHeight, w: headerWidth, h: height - headerHeight });
  ctx.fillStyle = theme.headerBackground;
  ctx.fillRect(0, headerHeight, headerWidth, height - headerHeight);
  for (const [i, span] of rowSpans.entries()) {
    ctx.save();
    if (i === 1) clipTo(ctx, { x: 0, y: layout.bodyY, w: headerWidth, h: height - layout.bodyY });
    for (let r = span.first; r <= span.last; r++) {
      const h = rows.sizeOf(r);
      if (h === 0) continue;
      const y = layout.rowY(r);
      const active = inRows(r);
      if (active) {
        ctx.fillStyle = wholeRows(r) ? theme.headerActiveLine : theme.headerActiveBackground;
        ctx.fillRect(0, y, headerWidth, h);
        ctx.fillStyle = theme.headerActiveLine;
        ctx.fillRect(headerWidth - 2, y, 2, h);
      }
      ctx.fillStyle = active ? (wholeRows(r) ? theme.background : theme.headerActiveText) : theme.headerText;
      ctx.fillText(String(r + 1), headerWidth / 2, y + h / 2 + 0.5);
      ctx.fillStyle = theme.headerLine;
      ctx.fillRect(0, Math.round(y + h) - 1, headerWidth, 1);
    }
    ctx.restore();
  }
  ctx.restore();

  // Header borders and the corner.
  ctx.fillStyle = theme.headerBackground;
  ctx.fillRect(0, 0, headerWidth, headerHeight);
  ctx.fillStyle = theme.headerLine;
  ctx.fillRect(0, headerHeight - 1, width, 1);
  ctx.fillRect(headerWidth - 1, 0, 1, height);
  ctx.fillStyle = theme.headerText;
  ctx.beginPath();
  ctx.moveTo(headerWidth - 4, headerHeight - 4);
  ctx.lineTo(headerWidth - 4, headerHeight - 12);
  ctx.lineTo(headerWidth - 12, headerHeight - 4);
  ctx.closePath();
  ctx.globalAlpha = 0.45;
  ctx.fill();
  ctx.globalAlpha = 1;

  if (extras.resize) {
    ctx.fillStyle = theme.resizeGuide;
    if (extras.resize.axis === 'col') ctx.fillRect(Math.round(extras.resize.at) - 1, 0, 1, height);
    else ctx.fillRect(0, Math.round(extras.resize.at) - 1, width, 1);
  }
  return extras.arrows?.length ? paintAuditArrows(ctx, layout, extras.arrows) : [];
}
