import type { SheetInfo } from '../base/protocol';
import type { GridLayout, Pane } from './layout';
import type { GridTheme } from './theme';

/** Side of a filter button in sheet pixels (smaller in short rows). */
const SIZE = 16;

/** Where the filter button of header cell (row, col) sits: at the cell's right edge, vertically centred. */
export function filterButtonRect(layout: GridLayout, row: number, col: number): { x: number; y: number; w: number; h: number } {
  const { rows, cols } = layout.input;
  const w = cols.sizeOf(col);
  const h = rows.sizeOf(row);
  const side = Math.max(8, Math.min(SIZE, h - 4, w - 4));
  return { x: layout.colX(col) + w - side - 2, y: layout.rowY(row) + (h - side) / 2, w: side, h: side };
}

/** The column whose filter button is under (x, y), or null. */
export function filterButtonAt(layout: GridLayout, sheet: SheetInfo, x: number, y: number): number | null {
  const f = sheet.filter;
  if (!f) return null;
  const hit = layout.hit(x, y);
  if (hit.area !== 'cell' || hit.row !== f.range.startRow || hit.col < f.range.startColumn || hit.col > f.range.endColumn) return null;
  const r = filterButtonRect(layout, hit.row, hit.col);
  return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h ? hit.col : null;
}

/** Draws the filter buttons of the header row that fall in the pane: an arrow, and a funnel on filtered columns. */
export function paintFilterButtons(ctx: CanvasRenderingContext2D, layout: GridLayout, pane: Pane, sheet: SheetInfo, theme: GridTheme): void {
  const f = sheet.filter;
  if (!f) return;
  const row = f.range.startRow;
  const { rows, cols } = layout.input;
  if (row < pane.rows.first || row > pane.rows.last || rows.isHidden(row)) return;
  const first = Math.max(f.range.startColumn, pane.cols.first);
  const last = Math.min(f.range.endColumn, pane.cols.last);
  for (let c = first; c <= last; c++) {
    if (cols.isHidden(c)) continue;
    const r = filterButtonRect(layout, row, c);
    const filtered = f.filtered.includes(c);
    ctx.fillStyle = theme.headerBackground;
    ctx.fillRect(r.x, r.y, r.w, r.h);
    ctx.strokeStyle = filtered ? theme.selectionLine : theme.headerLine;
    ctx.lineWidth = 1;
    ctx.strokeRect(Math.round(r.x) + 0.5, Math.round(r.y) + 0.5, Math.round(r.w) - 1, Math.round(r.h) - 1);
    ctx.fillStyle = filtered ? theme.selectionLine : theme.headerText;
    ctx.beginPath();
    if (filtered) {
      // A funnel: the criterion is on.
      const cx = r.x + r.w / 2;
      const top = r.y + r.h * 0.25;
      ctx.moveTo(r.x + r.w * 0.22, top);
      ctx.lineTo(r.x + r.w * 0.78, top);
      ctx.lineTo(cx + 1.2, r.y + r.h * 0.55);
      ctx.lineTo(cx + 1.2, r.y + r.h * 0.8);
      ctx.lineTo(cx - 1.2, r.y + r.h * 0.7);
      ctx.lineTo(cx - 1.2, r.y + r.h * 0.55);
    } else {
      const cx = r.x + r.w / 2;
      const cy = r.y + r.h / 2;
      const s = r.w * 0.22;
      ctx.moveTo(cx - s, cy - s / 2);
      ctx.lineTo(cx + s, cy - s / 2);
      ctx.lineTo(cx, cy + s / 2 + 1);
    }
    ctx.closePath();
    ctx.fill();
  }
}
