import { describe, expect, it } from 'vitest';
import { parseTsv, toHtmlTable, toTsv } from './tsv';

describe('TSV', () => {
  it('parses tabs and CR LF rows, dropping one final line break', () => {
    expect(parseTsv('a\tb\r\nc\td\r\n')).toEqual([['a', 'b'], ['c', 'd']]);
    expect(parseTsv('a\nb')).toEqual([['a'], ['b']]);
    expect(parseTsv('0532')).toEqual([['0532']]);
    expect(parseTsv('a\t\tb')).toEqual([['a', '', 'b']]);
    expect(parseTsv('')).toEqual([]);
  });
  it('reads quoted fields with tabs, line breaks and doubled quotes', () => {
    expect(parseTsv('"x\ty"\t"iki\r\nsatır"\r\n"a ""b"""')).toEqual([['x\ty', 'iki\r\nsatır'], ['a "b"']]);
  });
  it('takes a quote inside a field literally', () => {
    expect(parseTsv('5" vida\t"açık')).toEqual([['5" vida', '"açık']]);
  });
  it('writes what it reads', () => {
    const rows = [['1.234,5', 'a\tb'], ['"x"', 'iki\nsatır']];
    expect(parseTsv(toTsv(rows))).toEqual(rows);
    expect(toTsv([['a', 'b'], ['c', '']])).toBe('a\tb\r\nc\t');
  });
  it('escapes HTML', () => {
    expect(toHtmlTable([['<b>', 'a&b']])).toBe('<table><tbody><tr><td>&lt;b&gt;</td><td>a&amp;b</td></tr></tbody></table>');
  });
});
