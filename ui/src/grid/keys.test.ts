import { describe, expect, it } from 'vitest';
import { editorKeyAction, gridKeyAction, type KeyInput } from './keys';
import { expandToMerges, extendTo, fromEngine, jumpTarget, selectCell } from './selection';

const key = (k: string, mods: Partial<KeyInput> = {}): KeyInput => ({ key: k, ctrl: false, shift: false, alt: false, meta: false, ...mods });

describe('gridKeyAction', () => {
  it.each([
    [key('ArrowDown'), { kind: 'move', dir: 'down', extend: false, jump: false }],
    [key('ArrowLeft', { shift: true }), { kind: 'move', dir: 'left', extend: true, jump: false }],
    [key('ArrowRight', { ctrl: true, shift: true }), { kind: 'move', dir: 'right', extend: true, jump: true }],
    [key('PageDown'), { kind: 'page', dir: 'down', extend: false }],
    [key('Home', { ctrl: true }), { kind: 'home', extend: false, sheetStart: true }],
    [key('End', { shift: true }), { kind: 'end', extend: true, sheetEnd: false }],
    [key('a', { ctrl: true }), { kind: 'selectAll' }],
    [key('z', { ctrl: true }), { kind: 'undo' }],
    [key('Z', { ctrl: true, shift: true }), { kind: 'redo' }],
    [key('y', { meta: true }), { kind: 'redo' }],
    [key('F2'), { kind: 'edit' }],
    [key('c', { ctrl: true }), { kind: 'copy', cut: false }],
    [key('x', { meta: true }), { kind: 'copy', cut: true }],
    [key('v', { ctrl: true }), { kind: 'paste' }],
    [key('Escape'), { kind: 'escape' }],
    [key('Enter', { shift: true }), { kind: 'enterMove', dir: 'up', keycode: 'Enter' }],
    [key('Tab'), { kind: 'enterMove', dir: 'right', keycode: 'Tab' }],
    [key('Delete'), { kind: 'clear' }],
    [key('Backspace'), { kind: 'typeOver' }],
  ])('%o', (input, action) => expect(gridKeyAction(input)).toEqual(action));

  it('leaves plain characters and Alt chords to others', () => {
    expect(gridKeyAction(key('x'))).toBeNull();
    expect(gridKeyAction(key('ArrowDown', { alt: true }))).toBeNull();
    expect(gridKeyAction(key('s', { ctrl: true }))).toBeNull();
  });
});

describe('editorKeyAction', () => {
  it.each([
    [key('Enter'), { kind: 'commit', dir: 'down', keycode: 'Enter' }],
    [key('Enter', { shift: true }), { kind: 'commit', dir: 'up', keycode: 'Enter' }],
    [key('Tab'), { kind: 'commit', dir: 'right', keycode: 'Tab' }],
    [key('Tab', { shift: true }), { kind: 'commit', dir: 'left', keycode: 'Tab' }],
    [key('Escape'), { kind: 'cancel' }],
    [key('Enter', { alt: true }), { kind: 'newline' }],
    [key('ArrowLeft'), null],
  ])('%o', (input, action) => expect(editorKeyAction(input)).toEqual(action));
});

describe('selection', () => {
  const merges = [{ startRow: 1, startColumn: 1, endRow: 2, endColumn: 3 }];

  it('selects a whole merged area from any of its cells, anchored at its top-left', () => {
    const s = selectCell(2, 2, merges);
    expect(s.ranges).toEqual([merges[0]]);
    expect(s.active).toEqual({ row: 1, col: 1 });
  });

  it('grows an extension over the merged areas it touches', () => {
    const s = extendTo(selectCell(0, 0, merges), { row: 1, col: 1 }, merges);
    expect(s.ranges).toEqual([{ startRow: 0, startColumn: 0, endRow: 2, endColumn: 3 }]);
    expect(expandToMerges({ startRow: 3, startColumn: 0, endRow: 3, endColumn: 5 }, merges)).toEqual({
      startRow: 3, startColumn: 0, endRow: 3, endColumn: 5,
    });
  });

  it('takes the far corner of an engine range as the moving end', () => {
    const s = fromEngine([{ startRow: 2, startColumn: 1, endRow: 5, endColumn: 4 }], { row: 5, col: 1 });
    expect(s.focus).toEqual({ row: 2, col: 4 });
  });

  it.each([
    // filled: 3..6 and 10
    [0, 1, 3],
    [3, 1, 6],
    [6, 1, 10],
    [10, 1, 20],
    [20, -1, 10],
    [5, -1, 3],
    [0, -1, 0],
  ] as const)('jump from %i by %i lands on %i', (from, step, to) => {
    const filled = (i: number) => (i >= 3 && i <= 6) || i === 10;
    expect(jumpTarget(from, step, 20, filled)).toBe(to);
  });
});
