/** One end of a cell reference: "$A$1", "A$1" … */
const CELL = String.raw`(\$?)([A-Za-z]{1,3})(\$?)(\d{1,7})`;
/** A cell or a range of cells, not part of a longer name or a function call. */
const REFERENCE = new RegExp(String.raw`(?<![\p{L}\p{N}_.$])${CELL}(?::${CELL})?(?![\p{L}\p{N}_(!])`, 'gu');

export interface Cycled {
  text: string;
  /** The rewritten reference, selected afterwards as Excel does. */
  start: number;
  end: number;
}

/** Relative → absolute → row fixed → column fixed → relative, as F4 steps. */
function nextMarks(colFixed: boolean, rowFixed: boolean): [boolean, boolean] {
  if (!colFixed && !rowFixed) return [true, true];
  if (colFixed && rowFixed) return [false, true];
  if (!colFixed && rowFixed) return [true, false];
  return [false, false];
}

/** Spans of string literals, where nothing is a reference. */
function literals(text: string): [number, number][] {
  const spans: [number, number][] = [];
  let open = -1;
  for (let i = 0; i < text.length; i++) {
    if (text[i] !== '"') continue;
    if (open < 0) open = i;
    else if (text[i + 1] === '"') i++;
    else {
      spans.push([open, i + 1]);
      open = -1;
    }
  }
  if (open >= 0) spans.push([open, text.length]);
  return spans;
}

/**
 * F4 in a formula: the reference at the caret (or touching it from the left) changes to its next
 * "$" form; both ends of a range take the form that follows the first end's. Null outside a
 * formula or when the caret is at no reference.
 */
export function cycleReference(text: string, caret: number): Cycled | null {
  if (!text.startsWith('=')) return null;
  const quoted = literals(text);
  for (const m of text.matchAll(REFERENCE)) {
    const start = m.index!;
    const end = start + m[0].length;
    if (caret < start || caret > end) continue;
    if (quoted.some(([a, b]) => start >= a && start < b)) continue;
    const [col, row] = nextMarks(m[1] === '$', m[3] === '$');
    const end1 = `${col ? '$' : ''}${m[2]}${row ? '$' : ''}${m[4]}`;
    const end2 = m[6] !== undefined ? `:${col ? '$' : ''}${m[6]}${row ? '$' : ''}${m[8]}` : '';
    const ref = end1 + end2;
    return { text: text.slice(0, start) + ref + text.slice(end), start, end: start + ref.length };
  }
  return null;
}
