import { describe, expect, it } from 'vitest';
import { selectionReference } from './NamesDialog';

describe('selectionReference', () => {
  it.each([
    ['Sayfa1', { startRow: 0, endRow: 0, startColumn: 1, endColumn: 1 }, 'Sayfa1!$B$1'],
    ['Sayfa1', { startRow: 1, endRow: 4, startColumn: 0, endColumn: 2 }, 'Sayfa1!$A$2:$C$5'],
    ['Gelir Tablosu', { startRow: 0, endRow: 0, startColumn: 0, endColumn: 0 }, "'Gelir Tablosu'!$A$1"],
    ["Ali'nin", { startRow: 0, endRow: 0, startColumn: 0, endColumn: 0 }, "'Ali''nin'!$A$1"],
    ['Şubat', { startRow: 0, endRow: 0, startColumn: 0, endColumn: 0 }, 'Şubat!$A$1'],
    ['AB12', { startRow: 0, endRow: 0, startColumn: 0, endColumn: 0 }, "'AB12'!$A$1"],
  ])('%s %o → %s', (sheet, range, ref) => expect(selectionReference(sheet, range)).toBe(ref));
});
