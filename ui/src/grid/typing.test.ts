import { describe, expect, it } from 'vitest';
import { beforeEscape, beforeSelection, type Typed } from './typing';

const press = (key: string, shiftKey = false): Typed => ({ press: { key, ctrlKey: false, shiftKey, altKey: false, metaKey: false } });
const text = (t: string): Typed => ({ text: t });
const ends = (k: { key: string }) => k.key === 'Enter' || k.key === 'Tab' || k.key === 'Escape';

describe('the typing queue overtaken by a selection', () => {
  it.each<[string, Typed[], boolean, Typed[]]>([
    ['text into the open edit stays', [text('ab'), text('c')], true, [text('ab'), text('c')]],
    ['up to the Enter that ends the edit; its move and what follows go', [text('k'), press('Enter'), text('x'), press('Tab')], true, [text('k'), press('Enter')]],
    ['Escape ends it too', [text('a'), press('Escape'), press('ArrowDown')], true, [text('a'), press('Escape')]],
    ['keys inside the edit stay', [press('Home'), text('a')], true, [press('Home'), text('a')]],
    ['no edit open: everything waited for a move', [text('a'), press('Enter')], false, []],
    ['empty', [], true, []],
  ])('%s', (_, queue, editOpen, expected) => {
    expect(beforeSelection(queue, editOpen, ends)).toEqual(expected);
  });
});

describe('Escape with a queue', () => {
  it.each<[string, Typed[], Typed[], boolean]>([
    ['only text: dropped, Escape acts now', [text('v'), text('a'), text('ç')], [], true],
    ['text after a move: the move stays, Escape waits for it', [text('x'), press('Enter'), text('y')], [text('x'), press('Enter')], false],
    ['a key last: Escape waits', [press('Tab')], [press('Tab')], false],
    ['empty', [], [], true],
  ])('%s', (_, queue, kept, now) => {
    expect(beforeEscape(queue)).toEqual({ queue: kept, now });
  });
});
