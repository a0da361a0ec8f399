import type { StyleRecord } from '../base/protocol';
import { resolveStyle, wrapLines } from './cell-style';

/** The longest texts of one row or column, as the engine lists them: [text, style id, other index]. */
export interface FitLine {
  index: number;
  texts: [string, number, number][];
}

export interface FitInput {
  axis: 'row' | 'col';
  first: number;
  last: number;
  items: FitLine[];
  styles: Record<string, StyleRecord>;
  sheetDefault: StyleRecord | null | undefined;
  /** A width to fall back to (empty columns) or a height (empty rows). */
  defaultSize: number;
  /** Width of a column, for wrapped text in a row. */
  columnWidth: (col: number) => number;
  measure: (font: string, text: string) => number;
}

// The same spacing the painter leaves around a cell's text.
const PAD_X = 3;
const PAD_Y = 2; // one 11 pt line fits the 20 px default row, as in Excel

/** Excel's double-click on a header border: each row or column as wide or tall as its content needs. */
export function fitSizes(f: FitInput): [number, number][] {
  const byIndex = new Map(f.items.map((i) => [i.index, i.texts]));
  const sizes: [number, number][] = [];
  for (let index = f.first; index <= f.last; index++) {
    const texts = byIndex.get(index);
    if (!texts?.length) {
      sizes.push([index, f.defaultSize]);
      continue;
    }
    let need = 0;
    for (const [text, styleId, other] of texts) {
      const st = resolveStyle(f.styles[String(styleId)], f.sheetDefault);
      if (f.axis === 'col') {
        for (const line of text.split('\n')) need = Math.max(need, Math.ceil(f.measure(st.font, line)) + 2 * PAD_X + 1);
      } else {
        const inner = f.columnWidth(other) - 2 * PAD_X;
        const lines = st.wrap ? wrapLines(text, inner, (s) => f.measure(st.font, s)).length : text.split('\n').length;
        need = Math.max(need, lines * Math.round(st.fontPx * 1.25) + PAD_Y);
      }
    }
    sizes.push([index, f.axis === 'row' ? Math.max(need, f.defaultSize) : need]);
  }
  return sizes;
}

let measureCtx: CanvasRenderingContext2D | null = null;

/** Text width with the canvas the grid paints with. */
export function canvasMeasure(font: string, text: string): number {
  measureCtx ??= document.createElement('canvas').getContext('2d');
  if (!measureCtx) return text.length * 7;
  measureCtx.font = font;
  return measureCtx.measureText(text).width;
}
