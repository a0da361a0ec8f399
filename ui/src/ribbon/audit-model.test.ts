import { describe, expect, it } from 'vitest';
import type { AuditCell, AuditRef, FunctionInfo } from '../base/protocol';
import { addWatch, auditArrows, filterFunctions, insertCall, splitReference, syntaxOf } from './audit-model';

const ref = (text: string, sheetId: string, r0: number, c0: number, r1 = r0, c1 = c0): AuditRef => ({
  text, sheetId, sheetName: sheetId, otherSheet: sheetId !== 's1', range: { startRow: r0, startColumn: c0, endRow: r1, endColumn: c1 },
});
const dep = (sheetId: string, sheetName: string, row: number, col: number): AuditCell => ({ sheetId, sheetName, row, col, formula: '=A1', value: '1', error: false });

describe('auditArrows', () => {
  it('points precedents at the cell; other sheets start at the sheet mark; unknown sheets draw nothing', () => {
    const arrows = auditArrows('precedents', 's1', { row: 0, col: 2 }, [ref('A1', 's1', 0, 0), ref('B1:B3', 's1', 0, 1, 2, 1), ref('Sayfa2!C5', 's2', 4, 2), ref('Yok!A1', '', 0, 0)], []);
    expect(arrows).toEqual([
      { from: { startRow: 0, startColumn: 0, endRow: 0, endColumn: 0 }, to: { startRow: 0, endRow: 0, startColumn: 2, endColumn: 2 }, kind: 'precedent' },
      { from: { startRow: 0, startColumn: 1, endRow: 2, endColumn: 1 }, to: { startRow: 0, endRow: 0, startColumn: 2, endColumn: 2 }, kind: 'precedent' },
      { from: null, to: { startRow: 0, endRow: 0, startColumn: 2, endColumn: 2 }, kind: 'precedent', label: 'Sayfa2!C5' },
    ]);
  });
  it('points from the cell to its dependents, off-sheet ones to the mark', () => {
    const arrows = auditArrows('dependents', 's1', { row: 1, col: 1 }, [], [dep('s1', 'Sayfa1', 4, 3), dep('s2', 'Veri', 0, 0)]);
    expect(arrows.map((a) => [a.from?.startRow, a.to?.startRow ?? null, a.label ?? ''])).toEqual([[1, 4, ''], [1, null, 'Veri!A1']]);
    expect(auditArrows('watch', 's1', { row: 0, col: 0 }, [ref('A1', 's1', 0, 0)], [])).toEqual([]);
  });
});

describe('watch list and references', () => {
  it('keeps order and refuses repeats and empty references', () => {
    expect(addWatch(addWatch(addWatch([], 'B2'), 'A1'), 'B2')).toEqual(['B2', 'A1']);
    expect(addWatch(['A1'], '')).toEqual(['A1']);
  });
  it('splits quoted sheet names and drops dollars', () => {
    expect(splitReference("'Ali''s data'!$B$2")).toEqual({ sheet: "Ali's data", cell: 'B2' });
    expect(splitReference('B1:B3')).toEqual({ sheet: null, cell: 'B1:B3' });
  });
});

describe('function list', () => {
  const fns: FunctionInfo[] = [
    { name: 'TOPLA', abstract: 'Sayıları toplar (SUM)', category: 'math', params: [{ name: 'sayı1' }, { name: 'sayı2', optional: true, repeating: true }] },
    { name: 'EĞER', abstract: 'Koşula göre değer verir (IF)', category: 'logical', params: [{ name: 'mantıksal_sınama' }, { name: 'eğer_doğruysa_değer' }, { name: 'eğer_yanlışsa_değer', optional: true }] },
    { name: 'İNDİS', abstract: 'Değeri verir (INDEX)', category: 'lookup', params: [] },
    { name: 'ÇARPIM', abstract: 'Çarpar (PRODUCT)', category: 'math', params: [] },
  ];
  it('filters by category and by every word, Turkish case folded, in Turkish order', () => {
    expect(filterFunctions(fns, 'math', '').map((f) => f.name)).toEqual(['ÇARPIM', 'TOPLA']);
    expect(filterFunctions(fns, '', 'indis').map((f) => f.name)).toEqual(['İNDİS']);
    expect(filterFunctions(fns, '', 'değer').map((f) => f.name)).toEqual(['EĞER', 'İNDİS']);
    expect(filterFunctions(fns, 'text', '')).toEqual([]);
  });
  it('writes the syntax with ; and brackets for optional arguments', () => {
    expect(syntaxOf(fns[0])).toBe('TOPLA(sayı1; [sayı2]; ...)');
    expect(syntaxOf(fns[2])).toBe('İNDİS()');
  });
  it('inserts a call as a new formula or at the caret of the edit', () => {
    expect(insertCall(null, 'TOPLA')).toEqual({ text: '=TOPLA()', caret: 7 });
    expect(insertCall({ text: '=1+', caret: 3 }, 'MAK')).toEqual({ text: '=1+MAK()', caret: 7 });
    expect(insertCall({ text: '', caret: 0 }, 'MAK')).toEqual({ text: '=MAK()', caret: 5 });
  });
});
