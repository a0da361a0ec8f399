import { describe, expect, it } from 'vitest';
import type { SheetInfo, WorkbookInfo } from '../base/protocol';
import { initialState, reduce } from './store';

const workbook = (active: string): WorkbookInfo => ({ unitId: 'u', name: 'W', activeSheetId: active, sheets: [] });
const sheet = (id: string) => ({ id }) as SheetInfo;

describe('reduce', () => {
  it('keeps the shown sheet until the newly active sheet arrives, and ignores records of inactive sheets', () => {
    let s = reduce(initialState, { type: 'workbook', workbook: workbook('a') });
    s = reduce(s, { type: 'sheet', sheet: sheet('a') });
    s = reduce(s, { type: 'workbook', workbook: workbook('b') });
    expect(s.sheet?.id).toBe('a');
    expect(reduce(s, { type: 'sheet', sheet: sheet('c') })).toBe(s);
    expect(reduce(s, { type: 'sheet', sheet: sheet('b') }).sheet?.id).toBe('b');
  });
});
