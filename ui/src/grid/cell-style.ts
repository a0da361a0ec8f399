import type { BorderSide, StyleRecord } from '../base/protocol';

export interface ResolvedStyle {
  font: string;
  fontPx: number;
  color: string | null;
  fill: string | null;
  /** 1 left, 2 center, 3 right, 4 justify; 0 = by value type. */
  hAlign: number;
  /** 1 top, 2 middle, 3 bottom. */
  vAlign: number;
  wrap: boolean;
  underline: boolean;
  strike: boolean;
  angle: number;
}

const flag = (v: unknown): boolean => v === true || v === 1;

export function cssColor(rgb: string | undefined): string | null {
  if (!rgb) return null;
  const s = rgb.trim();
  if (/^[0-9a-f]{6}$/i.test(s)) return `#${s}`;
  if (/^[0-9a-f]{8}$/i.test(s)) return `#${s.slice(2)}`; // ARGB from Excel files
  return s;
}

/** The style a cell is drawn with: the sheet's default style overlaid by the cell's own. */
export function resolveStyle(own: StyleRecord | undefined, sheetDefault: StyleRecord | null | undefined): ResolvedStyle {
  const s: StyleRecord = { ...(sheetDefault ?? {}), ...(own ?? {}) };
  const pt = typeof s.fs === 'number' && s.fs > 0 ? s.fs : 11;
  const fontPx = Math.round(((pt * 96) / 72) * 100) / 100;
  const family = s.ff ? `"${s.ff.replace(/"/g, '')}", ` : '';
  const font = `${flag(s.it) ? 'italic ' : ''}${flag(s.bl) ? 'bold ' : ''}${fontPx}px ${family}Arial, "Liberation Sans", "DejaVu Sans", sans-serif`;
  return {
    font,
    fontPx,
    color: cssColor(s.cl?.rgb),
    fill: cssColor(s.bg?.rgb),
    hAlign: s.ht ?? 0,
    vAlign: s.vt ?? 3,
    wrap: s.tb === 3,
    underline: flag(s.ul?.s),
    strike: flag(s.st?.s),
    angle: s.tr?.a ?? 0,
  };
}

/** Alignment by value type when the style sets none: numbers right, logical values and errors centred. */
export function effectiveHAlign(style: ResolvedStyle, valueType: number): number {
  if (style.hAlign >= 1 && style.hAlign <= 4) return style.hAlign;
  if (valueType === 2) return 3;
  if (valueType === 3 || valueType === 5) return 2;
  return 1;
}

/** Relative luminance (0 dark … 1 light) of a #rrggbb colour, or null for other notations. */
export function luminance(css: string): number | null {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(css);
  if (!m) return null;
  const [r, g, b] = [m[1], m[2], m[3]].map((h) => {
    const c = parseInt(h, 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** Text colour of a cell without its own: readable on the cell's fill, else the theme's. */
export function autoTextColor(fill: string | null, themeText: string, darkText = '#1b1f1f', lightText = '#f2f5f5'): string {
  if (!fill) return themeText;
  const l = luminance(fill);
  if (l === null) return themeText;
  return l > 0.35 ? darkText : lightText;
}

export interface BorderLine {
  width: number;
  dash: number[];
  double: boolean;
  color: string;
}

/** How a border style code is stroked. */
export function borderLine(side: BorderSide | undefined): BorderLine | null {
  if (!side || !side.s) return null;
  const color = cssColor(side.cl?.rgb) ?? '#000000';
  switch (side.s) {
    case 1: return { width: 1, dash: [], double: false, color };
    case 2: return { width: 1, dash: [1, 1], double: false, color };
    case 3: return { width: 1, dash: [1, 2], double: false, color };
    case 4: return { width: 1, dash: [3, 1], double: false, color };
    case 5: return { width: 1, dash: [3, 1, 1, 1], double: false, color };
    case 6: return { width: 1, dash: [3, 1, 1, 1, 1, 1], double: false, color };
    case 7: return { width: 1, dash: [], double: true, color };
    case 8: return { width: 2, dash: [], double: false, color };
    case 9: return { width: 2, dash: [4, 2], double: false, color };
    case 10: return { width: 2, dash: [4, 2, 2, 2], double: false, color };
    case 11: return { width: 2, dash: [4, 2, 2, 2, 2, 2], double: false, color };
    case 12: return { width: 2, dash: [4, 1, 2, 1], double: false, color };
    case 13: return { width: 3, dash: [], double: false, color };
    default: return { width: 1, dash: [], double: false, color };
  }
}

/** Splits text into lines that fit `width` (by whole words where possible). */
export function wrapLines(text: string, width: number, measure: (s: string) => number): string[] {
  const out: string[] = [];
  for (const para of text.split('\n')) {
    const words = para.split(/(\s+)/).filter((w) => w.length > 0);
    let line = '';
    for (const word of words) {
      const candidate = line + word;
      if (line === '' || measure(candidate.trimEnd()) <= width) line = candidate;
      else {
        out.push(line.trimEnd());
        line = word.trimStart();
      }
      // A single word wider than the cell is broken by characters.
      while (line.length > 1 && measure(line.trimEnd()) > width) {
        let cut = line.length - 1;
        while (cut > 1 && measure(line.slice(0, cut)) > width) cut--;
        out.push(line.slice(0, cut));
        line = line.slice(cut);
      }
    }
    out.push(line.trimEnd());
  }
  return out;
}
