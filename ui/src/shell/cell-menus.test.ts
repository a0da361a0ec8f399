import { describe, expect, it } from 'vitest';
import { placeMenu } from './ContextMenu';
import { formatCommands, stateFromStyle } from './FormatCellsDialog';

describe('placeMenu', () => {
  it.each([
    ['fits at the pointer', 100, 100, { left: 100, top: 100 }],
    ['flips left at the right edge', 1200, 100, { left: 980, top: 100 }],
    ['flips up at the bottom edge', 100, 700, { left: 100, top: 400 }],
    ['flips both in the corner', 1270, 790, { left: 1050, top: 490 }],
    ['fits below the middle of the window', 100, 250, { left: 100, top: 250 }],
  ] as [string, number, number, { left: number; top: number }][])('%s', (_, x, y, expected) => {
    expect(placeMenu(x, y, 220, 300, 1280, 800)).toEqual(expected);
  });

  it('stays inside a window smaller than the menu', () => {
    expect(placeMenu(50, 50, 220, 300, 200, 200)).toEqual({ left: 4, top: 4 });
  });
});

describe('formatCommands', () => {
  const base = stateFromStyle({ bl: 1, n: { pattern: '0.00' }, bg: { rgb: '#FFFF00' } }, false);
  const noBorders = { sides: {}, none: false, style: 1, color: '#000000' };
  const ids = (cmds: ReturnType<typeof formatCommands>) => cmds.map((c) => [c.id, c.params]);

  it('reads the style it starts from', () => {
    expect(base.locked).toBe(true);
    expect(stateFromStyle({ pr: { l: 0 } }, false).locked).toBe(false);
    expect(base).toMatchObject({ bold: true, italic: false, fill: '#FFFF00', choice: { category: 'number', decimals: 2, thousands: false } });
  });

  it('issues nothing when nothing changed', () => {
    expect(formatCommands(base, base, noBorders)).toEqual([]);
  });

  it.each([
    ['currency', { choice: { ...base.choice, category: 'currency' as const } }, [['sheet.command.numfmt.set.numfmt', { pattern: '#,##0.00 "₺"' }]]],
    ['bold off, italic on', { bold: false, italic: true }, [
      ['sheet.command.set-style', { style: { type: 'bl', value: 0 } }],
      ['sheet.command.set-style', { style: { type: 'it', value: 1 } }],
    ]],
    ['fill removed', { fill: null }, [['sheet.command.set-style', { style: { type: 'bg', value: null } }]]],
    ['unlocked for a protected sheet', { locked: false }, [['sheet.command.set-style', { style: { type: 'pr', value: { l: 0 } } }]]],
    ['general alignment clears ht', { ht: 0 }, []],
    ['centred and wrapped', { ht: 2, wrap: true }, [
      ['sheet.command.set-style', { style: { type: 'ht', value: 2 } }],
      ['sheet.command.set-style', { style: { type: 'tb', value: 3 } }],
    ]],
    ['rotation clamped', { angle: 135 }, [['sheet.command.set-text-rotation', { value: 90 }]]],
    ['merge', { merge: true }, [['sheet.command.add-worksheet-merge', {}]]],
  ] as [string, object, unknown[]][])('%s', (_, patch, expected) => {
    expect(ids(formatCommands(base, { ...base, ...patch }, noBorders))).toEqual(expected);
  });

  it('clears borders before drawing the chosen sides with the chosen line', () => {
    const cmds = formatCommands(base, base, { sides: { t: true, l: false }, none: true, style: 8, color: '#C00000' });
    expect(ids(cmds)).toEqual([
      ['sheet.command.set-border-position', { value: 'none' }],
      ['sheet.command.set-border-position', { value: 'top', style: 8, color: '#C00000' }],
      ['sheet.command.set-border-position', { value: 'left', style: 0, color: '#C00000' }],
    ]);
  });
});
