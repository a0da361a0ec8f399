// Draws the page-break display over the cells: everything outside the print
// areas greyed, each page outlined with its number, manual breaks and the
// areas' outlines.
import type { CellBlock, PageBreakLayout, Range } from '../base/protocol';
import type { GridLayout } from '../grid/layout';

const BLUE = '#2563eb';
const toRange = (b: CellBlock): Range => ({ startRow: b.r0, startColumn: b.c0, endRow: b.r1, endColumn: b.c1 });

/** The label's font size: a quarter of the page's height or a fifth of its width, 12 to 96 pixels. */
export function pageLabelSize(width: number, height: number): number {
  return Math.max(12, Math.min(height / 4, width / 5, 96));
}

export function paintPageBreaks(ctx: CanvasRenderingContext2D, layout: GridLayout, data: PageBreakLayout): void {
  const { width, height, headerWidth, headerHeight } = layout.input;
  for (const pane of layout.panes()) {
    ctx.save();
    ctx.beginPath();
    ctx.rect(pane.clip.x, pane.clip.y, pane.clip.w, pane.clip.h);
    ctx.clip();
    // Outside the areas.
    ctx.beginPath();
    ctx.rect(headerWidth, headerHeight, width - headerWidth, height - headerHeight);
    for (const a of data.areas) {
      const r = layout.rangeRect(toRange(a));
      ctx.rect(r.x, r.y, r.w, r.h);
    }
    ctx.fillStyle = 'rgba(128,128,128,0.28)';
    ctx.fill('evenodd');
    // Pages with their numbers.
    data.pages.forEach((p, i) => {
      const r = layout.rangeRect(toRange(p));
      ctx.setLineDash([6, 4]);
      ctx.lineWidth = 2;
      ctx.strokeStyle = BLUE;
      ctx.strokeRect(r.x, r.y, r.w, r.h);
      ctx.setLineDash([]);
      ctx.font = `bold ${pageLabelSize(r.w, r.h)}px Arial, sans-serif`;
      ctx.fillStyle = 'rgba(110,110,110,0.30)';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(`Sayfa ${i + 1}`, r.x + r.w / 2, r.y + r.h / 2);
    });
    // Manual breaks inside each area.
    ctx.lineWidth = 2.5;
    ctx.strokeStyle = BLUE;
    ctx.beginPath();
    for (const a of data.areas) {
      const r = layout.rangeRect(toRange(a));
      for (const row of data.manualRows) {
        if (row <= a.r0 || row > a.r1) continue;
        const y = layout.rowY(row);
        ctx.moveTo(r.x, y);
        ctx.lineTo(r.x + r.w, y);
      }
      for (const col of data.manualCols) {
        if (col <= a.c0 || col > a.c1) continue;
        const x = layout.colX(col);
        ctx.moveTo(x, r.y);
        ctx.lineTo(x, r.y + r.h);
      }
    }
    ctx.stroke();
    ctx.lineWidth = 3;
    for (const a of data.areas) {
      const r = layout.rangeRect(toRange(a));
      ctx.strokeRect(r.x, r.y, r.w, r.h);
    }
    ctx.restore();
  }
}
