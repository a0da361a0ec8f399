import { describe, expect, it } from 'vitest';
import { iconCount, iconShape } from '../grid/cond-format';
import { describeRule, iconSetRule, presetOf, presetRule, ruleOperand, type PresetId } from './cond-rules';

const red = { bg: { rgb: '#FFC7CE' } };

describe('rule values', () => {
  it.each([
    ['5', 5],
    ['-2,5', -2.5],
    ['1.234,5', 1234.5],
    ['=$A$1', '=$A$1'],
    ['elma', '"elma"'],
    ['a"b', '"a""b"'],
    ['  ', null],
    ['=', null],
  ])('%s → %s', (input, expected) => expect(ruleOperand(input)).toEqual(expected));
});

describe('presets', () => {
  const cases: [PresetId, string[], unknown][] = [
    ['greaterThan', ['10'], { type: 'highlightCell', subType: 'number', operator: 'greaterThan', value: [10], style: red }],
    ['between', ['1', '=B1'], { type: 'highlightCell', subType: 'number', operator: 'between', value: [1, '=B1'], style: red }],
    ['between', ['1', ''], null],
    ['containsText', [' ara '], { type: 'highlightCell', subType: 'containsText', text: 'ara', style: red }],
    ['timePeriod', ['lastWeek'], { type: 'highlightCell', subType: 'timePeriod', operator: 'lastWeek', style: red }],
    ['timePeriod', ['someday'], null],
    ['topPercent', ['15'], { type: 'rank', value: 15, isBottom: false, isPercent: true, style: red }],
    ['topPercent', ['150'], null],
    ['bottom', ['3'], { type: 'rank', value: 3, isBottom: true, isPercent: false, style: red }],
    ['belowAverage', [], { type: 'average', operator: 'lessThan', stdDev: 0, style: red }],
    ['formula', ['MOD(A1;2)=0'], { type: 'formula', formula: '=MOD(A1;2)=0', style: red }],
  ];
  it.each(cases)('%s %j', (id, values, expected) => expect(presetRule(id, values, red)).toEqual(expected));

  it('reads back the preset and values a rule was made from', () => {
    for (const [id, values] of [['between', ['1', '=B1']], ['equal', ['elma']], ['top', ['7']], ['formula', ['=A1>2']]] as [PresetId, string[]][]) {
      const rule = presetRule(id, values, red)!;
      expect(presetOf(rule)).toEqual({ id, values });
    }
    expect(presetOf({ type: 'dataBar' })).toBeNull();
  });

  it('describes rules in Turkish', () => {
    expect(describeRule(presetRule('greaterThan', ['2,5'], red)!)).toBe('Hücre değeri > 2,5');
    expect(describeRule(presetRule('topPercent', ['10'], red)!)).toBe('İlk %10');
    expect(describeRule(iconSetRule('3Arrows'))).toBe('Simge kümesi (3Arrows)');
  });
});

describe('icon sets', () => {
  it('gives each set its thresholds and shapes, lowest value first', () => {
    expect(iconSetRule('5Quarters').config).toHaveLength(5);
    expect(iconCount('4Rating')).toBe(4);
    expect(iconShape('3Arrows', 0)).toEqual({ kind: 'arrow', angle: -90, color: '#E0452E' });
    expect(iconShape('3Arrows', 2)).toEqual({ kind: 'arrow', angle: 90, color: '#2E9E4F' });
    expect(iconShape('5ArrowsGray', 1)).toMatchObject({ kind: 'arrow', angle: -45 });
    expect(iconShape('3Symbols', 2)).toMatchObject({ kind: 'symbol', mark: 'check', circled: true });
    expect(iconShape('5Quarters', 4)).toEqual({ kind: 'pie', fraction: 1 });
    expect(iconShape('3Signs', 0).kind).toBe('diamond');
    expect(iconShape('nonsense', 9)).toMatchObject({ kind: 'circle' });
  });
});
