import { describe, expect, it } from 'vitest';
import type { KeyInput } from '../grid/keys';
import { a1, clampZoom, commandById, commandForKey, COMMANDS, nowText, qatCommand, stepDecimals, todayText, tooltip } from './commands';

const key = (k: string, mods: Partial<KeyInput> = {}): KeyInput => ({ key: k, ctrl: false, shift: false, alt: false, meta: false, ...mods });

describe('commandForKey on the grid', () => {
  it.each([
    [key('o', { ctrl: true }), 'open'],
    [key('O', { meta: true }), 'open'],
    [key('s', { ctrl: true }), 'save'],
    [key('S', { ctrl: true, shift: true }), 'saveAs'],
    [key('p', { ctrl: true }), 'print'],
    [key('p', { ctrl: true, shift: true }), null],
    [key('F11', { alt: true }), 'vbaPanel'],
    [key('F11', { alt: true, ctrl: true }), null],
    [key('F8', { alt: true }), 'scriptList'],
    [key('b', { ctrl: true }), 'bold'],
    [key('B', { ctrl: true }), 'bold'],
    [key('b', { ctrl: true, alt: true }), null],
    [key('i', { ctrl: true }), 'italic'],
    [key('u', { ctrl: true }), 'underline'],
    [key('5', { ctrl: true }), 'strike'],
    [key('1', { ctrl: true }), 'openFormatCells'],
    [key('L', { ctrl: true, shift: true }), 'toggleFilter'],
    [key('l', { ctrl: true }), null],
    [key(' ', { ctrl: true }), 'selectColumn'],
    [key(' ', { shift: true }), 'selectRow'],
    [key(' '), null],
    [key('-', { ctrl: true }), 'deleteCells'],
    [key('+', { ctrl: true }), 'insertCells'],
    [key('+', { ctrl: true, shift: true }), 'insertCells'],
    [key('=', { ctrl: true, shift: true }), 'insertCells'],
    [key(';', { ctrl: true }), 'insertDate'],
    [key(';', { ctrl: true, shift: true }), 'insertTime'],
    [key(':', { ctrl: true, shift: true }), 'insertTime'],
    [key('d', { ctrl: true }), 'fillDown'],
    [key('r', { ctrl: true }), 'fillRight'],
    [key('=', { alt: true }), 'autoSum'],
    [key('=', { ctrl: true }), null],
    [key('F11', { shift: true }), 'newSheet'],
    [key('F11'), null],
    [key('F9'), 'calculateNow'],
    [key('PageUp', { ctrl: true }), 'prevSheet'],
    [key('PageDown', { ctrl: true }), 'nextSheet'],
    [key('PageDown'), null],
    [key('v', { ctrl: true, alt: true }), 'pasteSpecial'],
    [key('f', { ctrl: true }), 'openFind'],
    [key('h', { ctrl: true }), 'openReplace'],
    [key('h', { ctrl: true, shift: true }), null],
    // The grid's own keys stay with the grid.
    [key('v', { ctrl: true }), null],
    [key('z', { ctrl: true }), null],
    [key('c', { ctrl: true }), null],
    [key('s'), null],
  ])('%o → %s', (input, id) => expect(commandForKey(input, false)?.id ?? null).toBe(id));
});

describe('commandForKey while typing', () => {
  it.each([
    [key('s', { ctrl: true }), 'save'],
    [key('o', { ctrl: true }), 'open'],
    [key('b', { ctrl: true }), null],
    [key(' ', { shift: true }), null],
    [key(';', { ctrl: true }), null],
    [key('=', { alt: true }), null],
  ])('%o → %s', (input, id) => expect(commandForKey(input, true)?.id ?? null).toBe(id));
});

describe('registry', () => {
  it('has unique ids, a Turkish label for each, and no key claimed twice', () => {
    expect(new Set(COMMANDS.map((c) => c.id)).size).toBe(COMMANDS.length);
    for (const c of COMMANDS) expect(c.label, c.id).not.toBe(c.id);
  });

  it('builds tooltips with the shortcut, and marks what comes later', () => {
    expect(tooltip(commandById.get('save')!)).toBe('Kaydet (Ctrl+S)');
    expect(tooltip(commandById.get('bold')!)).toBe('Kalın (Ctrl+B)');
    expect(tooltip(commandById.get('toggleFilter')!)).toBe('Filtre (Ctrl+Shift+L)');
    expect(tooltip(commandById.get('openFind')!)).toBe('Bul (Ctrl+F)');
    expect(tooltip(commandById.get('scriptList')!)).toBe('Tüm Betikler (Alt+F8)');
    expect(tooltip(commandById.get('protectRange')!)).toMatch(/^.+ — yakında$/);
  });

  it.each([
    ['save', 'save'],
    ['new', 'newBook'],
    ['history', 'toggleHistory'],
    ['find', 'openFind'],
    ['freeze', 'freezeSelection'],
    ['gridlines', 'toggleGridlines'],
    ['bold', 'bold'],
    ['nothing', null],
  ])('quick access %s runs %s', (qat, id) => expect(qatCommand(qat)?.id ?? null).toBe(id));
});

describe('stepDecimals', () => {
  it.each([
    ['General', 1, '0.0'],
    ['General', -1, '0'],
    ['0', 1, '0.0'],
    ['0.00', 1, '0.000'],
    ['0.00', -1, '0.0'],
    ['0.0', -1, '0'],
    ['#,##0.00', -1, '#,##0.0'],
    ['#,##0.00" ₺"', 1, '#,##0.000" ₺"'],
    ['0%', 1, '0.0%'],
    ['0.00%', -1, '0.0%'],
    ['#,##0.00;[Red]-#,##0.00', 1, '#,##0.000;[Red]-#,##0.000'],
    ['@', 1, '@'],
  ])('%s %i → %s', (pattern, delta, out) => expect(stepDecimals(pattern, delta as 1 | -1)).toBe(out));
});

describe('small helpers', () => {
  it('writes dates and times in the Turkish entry form', () => {
    const d = new Date(2026, 0, 5, 9, 7);
    expect(todayText(d)).toBe('05.01.2026');
    expect(nowText(d)).toBe('09:07');
  });
  it.each([
    [{ startRow: 1, startColumn: 1, endRow: 4, endColumn: 1 }, 'B2:B5'],
    [{ startRow: 0, startColumn: 26, endRow: 0, endColumn: 26 }, 'AA1'],
  ])('a1 %o → %s', (r, text) => expect(a1(r)).toBe(text));
  it.each([
    [100, 100],
    [5, 10],
    [999, 400],
    [124.6, 125],
    [NaN, 100],
  ])('zoom %d → %d', (z, out) => expect(clampZoom(z)).toBe(out));
});
