import { describe, expect, it } from 'vitest';
import { eventTime, historyRows, parseRef, rangeRef, type MemoryLog } from './history';

// 2026-03-05 09:07 in Istanbul (UTC+3).
const TS = Date.UTC(2026, 2, 5, 6, 7);

describe('historyRows', () => {
  const log: MemoryLog = {
    version: 1,
    seq: 3,
    events: [
      { id: 'e1', ts: TS, kind: 'edit', sheetId: 'sayfa-1', sheetName: 'Sayfa1', range: 'B2', summary: 'B2: 5 → 6', by: 'Ayşe' },
      { id: 'e2', ts: TS + 60_000, kind: 'intent', sheetId: 'sayfa-1', range: 'B2:C4', summary: 'Oran değişti', note: 'Oran değişti' },
      { id: 'e3', ts: TS + 120_000, kind: 'intent', sheetId: '', sheetName: 'Gelir', range: 'A1', summary: 'yalnız özet' },
    ],
  };

  it('lists the newest first; reasons show reference and note, else the summary', () => {
    const rows = historyRows(log, 'Europe/Istanbul');
    expect(rows.map((r) => [r.id, r.reason, r.text])).toEqual([
      ['e3', true, 'A1: yalnız özet'],
      ['e2', true, 'B2:C4: Oran değişti'],
      ['e1', false, 'B2: 5 → 6'],
    ]);
  });

  it('writes the sheet name and the author only when known', () => {
    expect(historyRows(log, 'Europe/Istanbul').map((r) => r.meta)).toEqual(['Gelir · 05.03 09:09', '05.03 09:08', 'Sayfa1 · 05.03 09:07 · Ayşe']);
  });

  it('has no rows without a log', () => {
    expect(historyRows(null)).toEqual([]);
  });

  it('writes two-digit day, month, hour and minute', () => {
    expect(eventTime(Date.UTC(2026, 0, 1, 21, 5), 'Europe/Istanbul')).toBe('02.01 00:05');
  });
});

describe('references', () => {
  it.each([
    ['B2', { startRow: 1, startColumn: 1, endRow: 1, endColumn: 1 }],
    ['B2:C5', { startRow: 1, startColumn: 1, endRow: 4, endColumn: 2 }],
    ['C5:B2', { startRow: 1, startColumn: 1, endRow: 4, endColumn: 2 }],
    ['AA10', { startRow: 9, startColumn: 26, endRow: 9, endColumn: 26 }],
    ['$A$1', { startRow: 0, startColumn: 0, endRow: 0, endColumn: 0 }],
  ])('%s', (ref, range) => expect(parseRef(ref)).toEqual(range));

  it('refuses what is not a reference', () => {
    for (const bad of ['', 'B', '2', 'B0', 'B2:', 'A1:B2:C3', 'Sayfa1!A1']) expect(parseRef(bad)).toBeNull();
  });

  it('names one cell by itself and a block by its corners', () => {
    expect(rangeRef({ startRow: 1, startColumn: 1, endRow: 1, endColumn: 1 })).toBe('B2');
    expect(rangeRef({ startRow: 1, startColumn: 1, endRow: 4, endColumn: 27 })).toBe('B2:AB5');
    expect(parseRef(rangeRef({ startRow: 3, startColumn: 700, endRow: 9, endColumn: 702 }))).toEqual({ startRow: 3, startColumn: 700, endRow: 9, endColumn: 702 });
  });
});
