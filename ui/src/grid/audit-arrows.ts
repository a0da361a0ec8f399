// Tracer arrows of the formula auditing panel, drawn on the overlay canvas:
// from each precedent to the formula cell, or from the cell to each dependent.
// A reference on another sheet is drawn dashed from a small sheet mark.

import type { Range } from '../base/protocol';
import type { GridLayout, Rect } from './layout';

export interface AuditArrow {
  /** The cell or range the arrow starts from (on this sheet), or null when it lives on another sheet. */
  from: Range | null;
  /** The cell or range the arrow points at (on this sheet), or null when it lives on another sheet. */
  to: Range | null;
  kind: 'precedent' | 'dependent';
  /** The other sheet's reference, shown beside the sheet mark ("Sayfa2!B2"). */
  label?: string;
}

/** Where an arrow is drawn, in grid pixels: tail, head, and the box drawn around a precedent range. */
export interface ArrowSegment {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  dashed: boolean;
  box: Rect | null;
}

const OFFSITE = 46; // distance of the sheet mark from its cell, up and to the left
const HEAD = 7;

const centre = (r: Rect) => ({ x: r.x + Math.min(r.w / 2, 24), y: r.y + Math.min(r.h / 2, 12) });

/** The segments of the arrows for one layout (pure: the e2e tests read them back). */
export function arrowSegments(layout: GridLayout, arrows: readonly AuditArrow[]): ArrowSegment[] {
  const out: ArrowSegment[] = [];
  for (const a of arrows) {
    const from = a.from ? layout.rangeRect(a.from) : null;
    const to = a.to ? layout.rangeRect(a.to) : null;
    const near = to ?? from;
    if (!near) continue;
    const c = centre(near);
    const tail = from ? centre(from) : { x: Math.max(layout.bodyX + 8, c.x - OFFSITE), y: Math.max(layout.bodyY + 8, c.y - OFFSITE) };
    const head = to ? centre(to) : { x: Math.max(layout.bodyX + 8, c.x - OFFSITE), y: Math.max(layout.bodyY + 8, c.y - OFFSITE) };
    const multi = from && a.from && (a.from.startRow !== a.from.endRow || a.from.startColumn !== a.from.endColumn);
    out.push({ x1: tail.x, y1: tail.y, x2: head.x, y2: head.y, dashed: !a.from || !a.to, box: multi ? from : null });
  }
  return out;
}

/** Paints the arrows (blue, dashed to another sheet), clipped to the cell area. */
export function paintAuditArrows(ctx: CanvasRenderingContext2D, layout: GridLayout, arrows: readonly AuditArrow[]): ArrowSegment[] {
  const segments = arrowSegments(layout, arrows);
  if (!segments.length) return segments;
  const { width, height } = layout.input;
  ctx.save();
  ctx.beginPath();
  ctx.rect(layout.input.headerWidth, layout.input.headerHeight, width - layout.input.headerWidth, height - layout.input.headerHeight);
  ctx.clip();
  const colour = '#1f5fbf';
  ctx.strokeStyle = colour;
  ctx.fillStyle = colour;
  ctx.lineWidth = 1.5;
  segments.forEach((s, i) => {
    if (s.box) {
      ctx.setLineDash([]);
      ctx.strokeRect(s.box.x + 1, s.box.y + 1, s.box.w - 2, s.box.h - 2);
    }
    ctx.setLineDash(s.dashed ? [5, 3] : []);
    ctx.beginPath();
    ctx.moveTo(s.x1, s.y1);
    ctx.lineTo(s.x2, s.y2);
    ctx.stroke();
    ctx.setLineDash([]);
    // Tail dot and arrow head.
    ctx.beginPath();
    ctx.arc(s.x1, s.y1, 2.5, 0, Math.PI * 2);
    ctx.fill();
    const angle = Math.atan2(s.y2 - s.y1, s.x2 - s.x1);
    ctx.beginPath();
    ctx.moveTo(s.x2, s.y2);
    ctx.lineTo(s.x2 - HEAD * Math.cos(angle - 0.4), s.y2 - HEAD * Math.sin(angle - 0.4));
    ctx.lineTo(s.x2 - HEAD * Math.cos(angle + 0.4), s.y2 - HEAD * Math.sin(angle + 0.4));
    ctx.closePath();
    ctx.fill();
    // The other sheet's mark: a small table drawing at the dashed end.
    if (s.dashed) {
      const offsite = arrows[i]?.from ? { x: s.x2, y: s.y2 } : { x: s.x1, y: s.y1 };
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(offsite.x - 9, offsite.y - 7, 18, 14);
      ctx.strokeRect(offsite.x - 9, offsite.y - 7, 18, 14);
      ctx.beginPath();
      ctx.moveTo(offsite.x - 9, offsite.y - 2);
      ctx.lineTo(offsite.x + 9, offsite.y - 2);
      ctx.moveTo(offsite.x - 3, offsite.y - 7);
      ctx.lineTo(offsite.x - 3, offsite.y + 7);
      ctx.stroke();
      ctx.fillStyle = colour;
    }
  });
  ctx.restore();
  return segments;
}
