import { describe, expect, it } from 'vitest';
import { dropBefore, dropOrder, neighbourSheet } from './sheet-order';

describe('dropOrder', () => {
  const order = ['a', 'b', 'c', 'd', 'e'];
  it.each([
    // moved, before, lastVisible, expected position
    ['a', 'c', 'e', 1],
    ['a', 'b', 'e', null],
    ['a', null, 'e', 4],
    ['e', 'a', 'e', 0],
    ['e', null, 'e', null],
    ['c', 'c', 'e', null],
    ['d', 'b', 'e', 1],
    ['b', 'e', 'e', 3],
    // 'e' hidden: dropping after the last visible tab ('d') lands before the hidden sheet.
    ['a', null, 'd', 3],
    ['d', null, 'd', null],
    ['x', 'a', 'e', null],
  ] as const)('%s before %s (last visible %s) → %s', (moved, before, last, expected) => {
    expect(dropOrder(order, moved, before, last)).toBe(expected);
  });
});

describe('dropBefore', () => {
  const tabs = [
    { id: 'a', left: 0, right: 100 },
    { id: 'b', left: 100, right: 160 },
    { id: 'c', left: 160, right: 300 },
  ];
  it.each([
    [-5, 'a'],
    [49, 'a'],
    [51, 'b'],
    [129, 'b'],
    [131, 'c'],
    [231, null],
    [999, null],
  ])('x=%d → %s', (x, id) => expect(dropBefore(tabs, x)).toBe(id));
});

describe('neighbourSheet', () => {
  it.each([
    ['b', 1, 'c'],
    ['b', -1, 'a'],
    ['a', -1, null],
    ['c', 1, null],
    ['z', 1, null],
  ] as const)('%s %d → %s', (active, step, expected) => expect(neighbourSheet(['a', 'b', 'c'], active, step)).toBe(expected));
});
