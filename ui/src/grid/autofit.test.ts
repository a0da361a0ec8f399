import { describe, expect, it } from 'vitest';
import { fitSizes, type FitInput } from './autofit';

// A font of fixed width: 10 px per character, 20 px per character in bold.
const measure = (font: string, text: string) => text.length * (font.includes('bold') ? 20 : 10);
const base = { styles: { '1': { bl: 1 }, '2': { tb: 3 } }, sheetDefault: null, columnWidth: () => 66, measure };

describe('autofit sizes', () => {
  it('makes each column as wide as its widest line, empty ones the default width', () => {
    const f: FitInput = {
      ...base,
      axis: 'col',
      first: 0,
      last: 2,
      defaultSize: 88,
      items: [
        { index: 0, texts: [['Ankara', 0, 3], ['İstanbul', 0, 4]] },
        { index: 2, texts: [['ab', 1, 0], ['uzun satır\nkısa', 0, 1]] },
      ],
    };
    // 8 chars → 80 + padding 7; bold "ab" → 40 + 7; "uzun satır" (10) → 107.
    expect(fitSizes(f)).toEqual([[0, 87], [1, 88], [2, 107]]);
  });

  it('makes rows tall enough for their lines and wrapped text, never lower than the default', () => {
    const f: FitInput = {
      ...base,
      axis: 'row',
      first: 4,
      last: 6,
      defaultSize: 20,
      items: [
        { index: 4, texts: [['bir\niki\nüç', 0, 0]] },
        // Wrapped in a 60 px inner width: "aaaa bbbb cccc" breaks into three lines.
        { index: 5, texts: [['aaaa bbbb cccc', 2, 0]] },
        { index: 6, texts: [['kısa', 0, 0]] },
      ],
    };
    const line = Math.round(((11 * 96) / 72) * 1.25);
    expect(fitSizes(f)).toEqual([[4, 3 * line + 2], [5, 3 * line + 2], [6, 20]]);
  });
});
