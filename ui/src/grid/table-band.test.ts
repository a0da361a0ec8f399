import { describe, expect, it } from 'vitest';
import { tableBand } from './paint';

const table = (extra = {}) => ({
  name: 'Tablo1',
  range: { startRow: 1, startColumn: 1, endRow: 5, endColumn: 3 },
  headerRow: true,
  totalsRows: 0,
  style: 'TableStyleMedium2',
  bandedRows: true,
  ...extra,
});

describe('tableBand', () => {
  it('fills the header row and every other data row, nothing outside', () => {
    const t = [table()];
    const cases: [number, number, string | null][] = [
      [1, 1, '#4472C4'],
      [1, 3, '#4472C4'],
      [2, 2, '#D9E1F2'],
      [3, 2, null],
      [4, 2, '#D9E1F2'],
      [0, 2, null],
      [2, 4, null],
      [6, 1, null],
    ];
    for (const [r, c, want] of cases) expect(tableBand(t, r, c), `${r},${c}`).toBe(want);
  });
  it('leaves rows plain without banding, bands a totals row, and knows no tables', () => {
    expect(tableBand([table({ bandedRows: false })], 2, 2)).toBeNull();
    expect(tableBand([table({ totalsRows: 1 })], 5, 2)).toBe('#D9E1F2');
    expect(tableBand([table({ headerRow: false })], 1, 1)).toBe('#D9E1F2');
    expect(tableBand(undefined, 1, 1)).toBeNull();
  });
});
