import { describe, expect, it } from 'vitest';
import { cycleReference } from './ref-cycle';

describe('F4 steps the reference at the caret through its $ forms', () => {
  it.each([
    // text, caret, result
    ['=A1', 3, '=$A$1'],
    ['=$A$1', 5, '=A$1'],
    ['=A$1', 4, '=$A1'],
    ['=$A1', 4, '=A1'],
    ['=TOPLA(B2:C10)', 9, '=TOPLA($B$2:$C$10)'],
    ['=TOPLA($B$2:C10)', 9, '=TOPLA(B$2:C$10)'],
    ['=A1+B2', 6, '=A1+$B$2'],
    ['=A1+B2', 1, '=$A$1+B2'],
    ['=Sayfa2!D4*2', 10, '=Sayfa2!$D$4*2'],
    ['=EĞER(A1>0;1;0)', 7, '=EĞER($A$1>0;1;0)'],
  ])('%s at %i → %s', (text, caret, result) => {
    expect(cycleReference(text, caret)?.text).toBe(result);
  });

  it.each([
    ['A1', 2], // not a formula
    ['=LOG10(5)', 6], // a function name that looks like a cell
    ['="A1"&B', 3], // inside a text
    ['=A1+5', 5], // the caret at no reference
  ])('leaves %s alone', (text, caret) => {
    expect(cycleReference(text, caret)).toBeNull();
  });

  it('selects the rewritten reference', () => {
    expect(cycleReference('=1+C3', 5)).toEqual({ text: '=1+$C$3', start: 3, end: 7 });
  });
});
