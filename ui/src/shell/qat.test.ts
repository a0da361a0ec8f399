import { describe, expect, it } from 'vitest';
import { tr } from '../locale/tr';
import { qatCommand } from './commands';
import { addToBar, catalogueOf, moveOnBar, QAT_CATALOGUE, QAT_GROUPS, removeFromBar, toggleOnBar } from './qat';

describe('quick access catalogue', () => {
  it('holds 41 commands, each with a label and a command to run', () => {
    expect(QAT_CATALOGUE).toHaveLength(41);
    expect(new Set(QAT_CATALOGUE.map((c) => c.id)).size).toBe(41);
    for (const c of QAT_CATALOGUE) {
      expect(tr.qat[c.id]?.label, c.id).toBeTruthy();
      expect(qatCommand(c.id), c.id).not.toBeNull();
    }
  });
  it('lists the groups in order with their sizes', () => {
    expect(QAT_GROUPS.map((g) => catalogueOf(g).length)).toEqual([8, 14, 13, 4, 2]);
    expect(catalogueOf(null)).toBe(QAT_CATALOGUE);
  });
});

describe('editing the bar', () => {
  const bar = ['save', 'undo', 'redo'];
  const cases: [string, string[]][] = [
    ['add appends', addToBar(bar, 'print')],
    ['add keeps a present id once', addToBar(bar, 'undo')],
    ['remove', removeFromBar(bar, 'undo')],
    ['remove an absent id', removeFromBar(bar, 'print')],
    ['up swaps with the one before', moveOnBar(bar, 'redo', -1)],
    ['down swaps with the one after', moveOnBar(bar, 'save', 1)],
    ['up at the top stays', moveOnBar(bar, 'save', -1)],
    ['down at the bottom stays', moveOnBar(bar, 'redo', 1)],
    ['moving an absent id changes nothing', moveOnBar(bar, 'bold', 1)],
    ['toggle on', toggleOnBar(bar, 'bold')],
    ['toggle off', toggleOnBar(bar, 'save')],
  ];
  const expected: Record<string, string[]> = {
    'add appends': ['save', 'undo', 'redo', 'print'],
    'add keeps a present id once': ['save', 'undo', 'redo'],
    remove: ['save', 'redo'],
    'remove an absent id': ['save', 'undo', 'redo'],
    'up swaps with the one before': ['save', 'redo', 'undo'],
    'down swaps with the one after': ['undo', 'save', 'redo'],
    'up at the top stays': ['save', 'undo', 'redo'],
    'down at the bottom stays': ['save', 'undo', 'redo'],
    'moving an absent id changes nothing': ['save', 'undo', 'redo'],
    'toggle on': ['save', 'undo', 'redo', 'bold'],
    'toggle off': ['undo', 'redo'],
  };
  it.each(cases)('%s', (name, result) => expect(result).toEqual(expected[name]));
  it('never changes the list it is given', () => {
    expect(bar).toEqual(['save', 'undo', 'redo']);
  });
});
