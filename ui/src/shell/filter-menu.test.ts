import { describe, expect, it } from 'vitest';
import { conditionCriteria, listCriteria } from './FilterMenu';
import { needsExpandQuestion } from './SortDialog';

const TOP = { top: true, percent: false, count: 10 };

describe('filter conditions', () => {
  it.each([
    ['beginsWith', 'ab', '', { kind: 'custom', custom: [{ op: 'equal', value: 'ab*' }] }],
    ['endsWith', 'ab', '', { kind: 'custom', custom: [{ op: 'equal', value: '*ab' }] }],
    ['contains', 'ab', '', { kind: 'custom', custom: [{ op: 'equal', value: '*ab*' }] }],
    ['notContains', 'ab', '', { kind: 'custom', custom: [{ op: 'notEqual', value: '*ab*' }] }],
    ['after', '01.03.2024', '', { kind: 'custom', custom: [{ op: 'greaterThan', value: '01.03.2024' }] }],
    ['between', '1,5', '9', { kind: 'custom', and: true, custom: [{ op: 'greaterThanOrEqual', value: '1,5' }, { op: 'lessThanOrEqual', value: '9' }] }],
    ['between', '1', '', null],
    ['equal', '  ', '', null],
    ['aboveAverage', '', '', { kind: 'dynamic', type: 'aboveAverage' }],
    ['lastQuarter', '', '', { kind: 'dynamic', type: 'lastQuarter' }],
    ['top10', '', '', { kind: 'top10', top: true, percent: false, count: 10 }],
  ])('%s %j %j', (cond, a, b, want) => expect(conditionCriteria(cond, a, b, TOP)).toEqual(want));
});

describe('the ticked list', () => {
  const items: [string, boolean, number][] = [['cam', true, 1], ['çay', true, 2], ['', true, 1]];
  it('is no criterion when everything is ticked', () => expect(listCriteria(items, new Set([0, 1, 2]), null)).toBeNull());
  it('names the ticked values and the blanks', () =>
    expect(listCriteria(items, new Set([1, 2]), null)).toEqual({ kind: 'values', values: ['çay'], blank: true }));
  it('keeps only what the search shows', () =>
    expect(listCriteria(items, new Set([0, 1, 2]), [1])).toEqual({ kind: 'values', values: ['çay'], blank: false }));
});

describe('the sort question', () => {
  const r = (startRow: number, startColumn: number, endRow: number, endColumn: number) => ({ startRow, startColumn, endRow, endColumn });
  it.each([
    ['one column of a wider block', r(0, 1, 9, 1), r(0, 0, 9, 3), true],
    ['the whole block', r(0, 0, 9, 3), r(0, 0, 9, 3), false],
    ['one cell (the block is taken)', r(2, 1, 2, 1), r(0, 0, 9, 3), false],
  ])('%s', (_, sel, region, want) => expect(needsExpandQuestion(sel, region)).toBe(want));
});
