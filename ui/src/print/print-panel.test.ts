import { describe, expect, it } from 'vitest';
import { clampIndex, copiesOf, fitScale, rangeOf } from './print-panel';

describe('print dialog fields', () => {
  it.each([
    ['1', 1],
    ['3', 3],
    ['999', 999],
    ['1000', 1],
    ['0', 1],
    ['2,5', 1],
    ['2.5', 1],
    ['', 1],
    ['iki', 1],
  ])('copies %s → %d', (text, n) => expect(copiesOf(text)).toBe(n));

  it.each([
    ['', 0],
    ['2', 2],
    [' 7 ', 7],
    ['0', 0],
    ['-1', 0],
    ['1a', 0],
  ])('page %s → %d', (text, n) => expect(rangeOf(text)).toBe(n));

  it('keeps the shown page inside the plan', () => {
    expect(clampIndex(5, 3)).toBe(2);
    expect(clampIndex(-1, 3)).toBe(0);
    expect(clampIndex(4, 0)).toBe(0);
  });

  it('fits the page into the stage', () => {
    // A4 portrait at 96 px/in in a 600 × 500 stage: the height decides.
    expect(fitScale(600, 500, 793.7, 1122.5)).toBeCloseTo(468 / 1122.5, 5);
    expect(fitScale(40, 40, 793.7, 1122.5)).toBe(0.1);
  });
});
