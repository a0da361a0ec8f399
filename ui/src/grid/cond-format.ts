// Drawing what conditional formats give a cell beyond its style: data bars
// and the icons of the standard icon sets, as small vector shapes.
import type { CellCondFormat } from '../base/protocol';

export const ICON_SIZE = 12;
/** Room an icon takes at the left of its cell. */
export const ICON_SPACE = ICON_SIZE + 4;

const RED = '#E0452E';
const YELLOW = '#F2B705';
const GREEN = '#2E9E4F';
const GRAY = '#8A8F91';
const BLACK = '#262626';

export type IconShape =
  | { kind: 'arrow'; angle: number; color: string }
  | { kind: 'circle'; color: string; ring?: boolean }
  | { kind: 'symbol'; mark: 'cross' | 'bang' | 'check'; color: string; circled: boolean }
  | { kind: 'flag'; color: string }
  | { kind: 'diamond'; color: string }
  | { kind: 'triangle'; color: string; down?: boolean }
  | { kind: 'dash'; color: string }
  | { kind: 'bars'; filled: number; of: number }
  | { kind: 'pie'; fraction: number }
  | { kind: 'star'; fraction: number }
  | { kind: 'boxes'; filled: number };

/** How many icons a set has (3 unless its name says 4 or 5). */
export function iconCount(set: string): number {
  const n = Number(set[0]);
  return n === 4 || n === 5 ? n : 3;
}

const ramp = (n: number) => (n === 3 ? [RED, YELLOW, GREEN] : n === 4 ? [RED, YELLOW, GREEN, GREEN] : [RED, RED, YELLOW, GREEN, GREEN]);

/** The shape of icon `index` (0 = the lowest value) of a set; unknown sets draw traffic lights. */
export function iconShape(set: string, index: number): IconShape {
  const n = iconCount(set);
  const i = Math.max(0, Math.min(n - 1, index));
  const colors = ramp(n);
  switch (set) {
    case '3Arrows':
    case '3ArrowsGray':
    case '4Arrows':
    case '4ArrowsGray':
    case '5Arrows':
    case '5ArrowsGray': {
      // Down (−90°) to up (90°), in equal steps.
      const angle = -90 + (180 * i) / (n - 1);
      const gray = set.endsWith('Gray');
      const color = gray ? GRAY : i === 0 ? RED : i === n - 1 ? GREEN : YELLOW;
      return { kind: 'arrow', angle, color };
    }
    case '3Flags':
      return { kind: 'flag', color: colors[i] };
    case '3Signs':
      return i === 0 ? { kind: 'diamond', color: RED } : i === 1 ? { kind: 'triangle', color: YELLOW } : { kind: 'circle', color: GREEN };
    case '3Symbols':
    case '3Symbols2':
      return { kind: 'symbol', mark: i === 0 ? 'cross' : i === 1 ? 'bang' : 'check', color: colors[i], circled: set === '3Symbols' };
    case '4RedToBlack': {
      const shades = [BLACK, GRAY, '#E89A8E', RED];
      return { kind: 'circle', color: shades[i] };
    }
    case '4Rating':
    case '5Rating':
      return { kind: 'bars', filled: i, of: n - 1 };
    case '5Quarters':
      return { kind: 'pie', fraction: i / 4 };
    case '3Stars':
      return { kind: 'star', fraction: i / 2 };
    case '3Triangles':
      return i === 0 ? { kind: 'triangle', color: RED, down: true } : i === 1 ? { kind: 'dash', color: YELLOW } : { kind: 'triangle', color: GREEN };
    case '5Boxes':
      return { kind: 'boxes', filled: i };
    case '4TrafficLights':
      return { kind: 'circle', color: [BLACK, RED, YELLOW, GREEN][i] };
    default:
      return { kind: 'circle', color: colors[i], ring: set === '3TrafficLights2' };
  }
}

/** Draws an icon into the square at (x, y) of side `s`. */
export function drawIcon(ctx: CanvasRenderingContext2D, shape: IconShape, x: number, y: number, s: number): void {
  ctx.save();
  const cx = x + s / 2;
  const cy = y + s / 2;
  const r = s / 2;
  ctx.lineJoin = 'round';
  switch (shape.kind) {
    case 'arrow': {
      ctx.translate(cx, cy);
      ctx.rotate((-shape.angle * Math.PI) / 180);
      ctx.fillStyle = shape.color;
      ctx.beginPath();
      // An arrow pointing right, turned to its angle.
      ctx.moveTo(r, 0);
      ctx.lineTo(0, -r);
      ctx.lineTo(0, -r * 0.4);
      ctx.lineTo(-r, -r * 0.4);
      ctx.lineTo(-r, r * 0.4);
      ctx.lineTo(0, r * 0.4);
      ctx.lineTo(0, r);
      ctx.closePath();
      ctx.fill();
      break;
    }
    case 'circle':
      ctx.fillStyle = shape.color;
      ctx.beginPath();
      ctx.arc(cx, cy, r - 0.5, 0, Math.PI * 2);
      ctx.fill();
      if (shape.ring) {
        ctx.strokeStyle = BLACK;
        ctx.lineWidth = 1;
        ctx.stroke();
      }
      break;
    case 'symbol': {
      ctx.strokeStyle = shape.circled ? '#ffffff' : shape.color;
      if (shape.circled) {
        ctx.fillStyle = shape.color;
        ctx.beginPath();
        ctx.arc(cx, cy, r - 0.5, 0, Math.PI * 2);
        ctx.fill();
      }
      ctx.lineWidth = Math.max(1.5, s / 7);
      ctx.lineCap = 'round';
      ctx.beginPath();
      const k = r * 0.45;
      if (shape.mark === 'cross') {
        ctx.moveTo(cx - k, cy - k);
        ctx.lineTo(cx + k, cy + k);
        ctx.moveTo(cx + k, cy - k);
        ctx.lineTo(cx - k, cy + k);
      } else if (shape.mark === 'check') {
        ctx.moveTo(cx - k, cy);
        ctx.lineTo(cx - k * 0.2, cy + k * 0.8);
        ctx.lineTo(cx + k, cy - k * 0.7);
      } else {
        ctx.moveTo(cx, cy - k * 1.1);
        ctx.lineTo(cx, cy + k * 0.3);
        ctx.moveTo(cx, cy + k);
        ctx.lineTo(cx, cy + k * 1.05);
      }
      ctx.stroke();
      break;
    }
    case 'flag':
      ctx.fillStyle = BLACK;
      ctx.fillRect(x + s * 0.2, y + 1, 1.2, s - 1);
      ctx.fillStyle = shape.color;
      ctx.beginPath();
      ctx.moveTo(x + s * 0.2 + 1, y + 1);
      ctx.lineTo(x + s * 0.9, y + s * 0.3);
      ctx.lineTo(x + s * 0.2 + 1, y + s * 0.6);
      ctx.closePath();
      ctx.fill();
      break;
    case 'diamond':
      ctx.fillStyle = shape.color;
      ctx.beginPath();
      ctx.moveTo(cx, y);
      ctx.lineTo(x + s, cy);
      ctx.lineTo(cx, y + s);
      ctx.lineTo(x, cy);
      ctx.closePath();
      ctx.fill();
      break;
    case 'triangle':
      ctx.fillStyle = shape.color;
      ctx.beginPath();
      if (shape.down) {
        ctx.moveTo(x, y + s * 0.2);
        ctx.lineTo(x + s, y + s * 0.2);
        ctx.lineTo(cx, y + s * 0.9);
      } else {
        ctx.moveTo(cx, y + s * 0.1);
        ctx.lineTo(x + s, y + s * 0.85);
        ctx.lineTo(x, y + s * 0.85);
      }
      ctx.closePath();
      ctx.fill();
      break;
    case 'dash':
      ctx.fillStyle = shape.color;
      ctx.fillRect(x + 1, cy - 1.5, s - 2, 3);
      break;
    case 'bars': {
      // Signal bars of rising height; `filled` of them dark.
      const count = 4;
      const bw = s / (count * 1.5);
      for (let b = 0; b < count; b++) {
        const h = (s * (b + 1)) / count;
        ctx.fillStyle = b < Math.round((shape.filled * count) / Math.max(1, shape.of)) ? '#2F6DB5' : '#C9D3DD';
        ctx.fillRect(x + b * bw * 1.5, y + s - h, bw, h);
      }
      break;
    }
    case 'pie':
      ctx.strokeStyle = BLACK;
      ctx.lineWidth = 1;
      ctx.fillStyle = '#ffffff';
      ctx.beginPath();
      ctx.arc(cx, cy, r - 0.5, 0, Math.PI * 2);
      ctx.fill();
      ctx.stroke();
      if (shape.fraction > 0) {
        ctx.fillStyle = BLACK;
        ctx.beginPath();
        ctx.moveTo(cx, cy);
        ctx.arc(cx, cy, r - 0.5, -Math.PI / 2, -Math.PI / 2 + shape.fraction * Math.PI * 2);
        ctx.closePath();
        ctx.fill();
      }
      break;
    case 'star': {
      const path = () => {
        ctx.beginPath();
        for (let k = 0; k < 10; k++) {
          const rad = k % 2 === 0 ? r : r * 0.45;
          const a = -Math.PI / 2 + (k * Math.PI) / 5;
          const px = cx + rad * Math.cos(a);
          const py = cy + rad * Math.sin(a);
          if (k === 0) ctx.moveTo(px, py);
          else ctx.lineTo(px, py);
        }
        ctx.closePath();
      };
      path();
      ctx.fillStyle = '#ffffff';
      ctx.fill();
      if (shape.fraction > 0) {
        ctx.save();
        ctx.beginPath();
        ctx.rect(x, y, s * shape.fraction, s);
        ctx.clip();
        path();
        ctx.fillStyle = YELLOW;
        ctx.fill();
        ctx.restore();
      }
      path();
      ctx.strokeStyle = '#B8860B';
      ctx.lineWidth = 1;
      ctx.stroke();
      break;
    }
    case 'boxes': {
      const h = s / 2 - 1;
      for (let k = 0; k < 4; k++) {
        ctx.fillStyle = k < shape.filled ? '#2F6DB5' : '#C9D3DD';
        ctx.fillRect(x + (k % 2) * (h + 2), y + Math.floor(k / 2) * (h + 2), h, h);
      }
      break;
    }
  }
  ctx.restore();
}

/** Draws a data bar inside the cell box (x, y, w, h). */
export function drawDataBar(ctx: CanvasRenderingContext2D, bar: NonNullable<CellCondFormat['bar']>, x: number, y: number, w: number, h: number): void {
  const pad = 2;
  const inner = w - 2 * pad - 1;
  if (inner <= 0) return;
  const x0 = x + pad + bar.start * inner;
  const x1 = x + pad + bar.end * inner;
  const top = y + 2;
  const height = h - 5;
  ctx.save();
  if (x1 - x0 >= 0.5) {
    if (bar.gradient) {
      // The colour fades away from the axis (or the cell's start).
      const g = ctx.createLinearGradient(bar.negative ? x1 : x0, 0, bar.negative ? x0 : x1, 0);
      g.addColorStop(0, bar.color);
      g.addColorStop(1, '#FFFFFF');
      ctx.fillStyle = g;
      ctx.fillRect(x0, top, x1 - x0, height);
      ctx.strokeStyle = bar.color;
      ctx.lineWidth = 1;
      ctx.strokeRect(Math.round(x0) + 0.5, top + 0.5, Math.max(0, Math.round(x1 - x0) - 1), height - 1);
    } else {
      ctx.fillStyle = bar.color;
      ctx.fillRect(x0, top, x1 - x0, height);
    }
  }
  if (bar.axis >= 0) {
    const ax = Math.round(x + pad + bar.axis * inner) + 0.5;
    ctx.strokeStyle = bar.axisColor || '#000000';
    ctx.lineWidth = 1;
    ctx.setLineDash([2, 1]);
    ctx.beginPath();
    ctx.moveTo(ax, y + 1);
    ctx.lineTo(ax, y + h - 2);
    ctx.stroke();
  }
  ctx.restore();
}
