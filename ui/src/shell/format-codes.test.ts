import { describe, expect, it } from 'vitest';
import { buildCode, choiceFromCode, defaultChoice, previewFormat, sampleValue, type FormatChoice } from './format-codes';

const choice = (patch: Partial<FormatChoice>): FormatChoice => ({ ...defaultChoice(), ...patch });

describe('buildCode', () => {
  const cases: [string, Partial<FormatChoice>, string][] = [
    ['general', { category: 'general' }, 'General'],
    ['number, 2 places', { category: 'number', decimals: 2 }, '0.00'],
    ['number, grouped, no places', { category: 'number', decimals: 0, thousands: true }, '#,##0'],
    ['number, red negatives', { category: 'number', decimals: 1, thousands: true, negative: 1 }, '#,##0.0;[Red]#,##0.0'],
    ['number, parentheses', { category: 'number', decimals: 0, negative: 2 }, '0;(0)'],
    ['number, red parentheses', { category: 'number', decimals: 2, thousands: true, negative: 3 }, '#,##0.00;[Red](#,##0.00)'],
    ['currency, 2 places', { category: 'currency', decimals: 2 }, '#,##0.00 "₺"'],
    ['currency, none, red', { category: 'currency', decimals: 0, negative: 1 }, '#,##0 "₺";[Red]#,##0 "₺"'],
    ['accounting', { category: 'accounting', decimals: 2 }, '_-* #,##0.00 "₺"_-;-* #,##0.00 "₺"_-;_-* "-"?? "₺"_-;_-@_-'],
    ['percent', { category: 'percent', decimals: 1 }, '0.0%'],
    ['scientific', { category: 'scientific', decimals: 3 }, '0.000E+00'],
    ['date from list', { category: 'date', listCode: 'd mmmm yyyy' }, 'd mmmm yyyy'],
    ['fraction from list', { category: 'fraction', listCode: '# ?/4' }, '# ?/4'],
    ['text', { category: 'text' }, '@'],
    ['custom', { category: 'custom', custom: ' 0.0" kg" ' }, '0.0" kg"'],
    ['empty custom', { category: 'custom', custom: '  ' }, 'General'],
    ['decimals clamped', { category: 'number', decimals: -3 }, '0'],
  ];
  it.each(cases)('%s', (_, patch, code) => expect(buildCode(choice(patch))).toBe(code));

  it('reads each built code back to the same choice', () => {
    for (const [, patch, code] of cases) {
      if (patch.category === 'custom' || code === 'General') continue;
      expect(buildCode(choiceFromCode(code))).toBe(code);
      expect(choiceFromCode(code).category).toBe(patch.category);
    }
  });

  it('opens an unknown code under Custom', () => {
    expect(choiceFromCode('0.0" kg"')).toMatchObject({ category: 'custom', custom: '0.0" kg"' });
    expect(choiceFromCode(undefined).category).toBe('general');
  });
});

describe('previewFormat', () => {
  const cases: [number | string, string, string, boolean][] = [
    [1234.5, '#,##0.00 "₺"', '1.234,50 ₺', false],
    [-1234.5, '#,##0.00 "₺"', '-1.234,50 ₺', false],
    [-1234.1, '#,##0.00;[Red]#,##0.00', '1.234,10', true],
    [-1234.1, '#,##0.00;(#,##0.00)', '(1.234,10)', false],
    [1234.5, '0', '1235', false],
    [0.256, '0.0%', '25,6%', false],
    [12345.678, '0.00E+00', '1,23E+04', false],
    [1.5, '# ?/?', '1 1/2', false],
    [0.75, '# ?/4', '3/4', false],
    [45000, 'dd.mm.yyyy', '15.03.2023', false],
    [45000, 'd mmmm yyyy', '15 Mart 2023', false],
    [0.5, 'hh:mm', '12:00', false],
    [1234.5, 'General', '1234,5', false],
    ['elma', '@', 'elma', false],
  ];
  it.each(cases)('%s with %s', (value, code, text, red) => expect(previewFormat(value, code)).toEqual({ text, red }));
});

describe('sampleValue', () => {
  it.each([
    ['1234,5', 1234.5],
    ['1.234,5', 1234.5],
    ['-12', -12],
    ['elma', 'elma'],
    ['', 1234.5],
  ] as [string, number | string][])('%s', (input, value) => expect(sampleValue(input)).toBe(value));
});
