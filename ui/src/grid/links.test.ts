import { describe, expect, it } from 'vitest';
import { linkTarget, parseCellName } from './links';

describe('links', () => {
  it('reads where an address points', () => {
    const cases: [string, ReturnType<typeof linkTarget>][] = [
      ['https://ornek.com.tr/a?b=1', { kind: 'external', url: 'https://ornek.com.tr/a?b=1' }],
      ['MAILTO:ali@ornek.com.tr', { kind: 'external', url: 'MAILTO:ali@ornek.com.tr' }],
      ['www.ornek.com.tr', { kind: 'external', url: 'https://www.ornek.com.tr' }],
      ['#Sayfa2!B4', { kind: 'cell', sheet: 'Sayfa2', row: 3, col: 1 }],
      ["#'Gelir Tablosu'!$C$10:D12", { kind: 'cell', sheet: 'Gelir Tablosu', row: 9, col: 2 }],
      ["#'Ali''nin'!A1", { kind: 'cell', sheet: "Ali'nin", row: 0, col: 0 }],
      ['#XFD1', { kind: 'cell', sheet: null, row: 0, col: 16383 }],
      ['javascript:alert(1)', null],
      ['file:///etc/passwd', null],
      ['#!A1', null],
      ['#Sayfa!XFE1', null],
    ];
    for (const [address, expected] of cases) expect(linkTarget(address), address).toEqual(expected);
  });

  it('parses cell names and refuses the rest', () => {
    expect(parseCellName('$AA$3')).toEqual({ row: 2, col: 26 });
    expect(parseCellName('A0')).toBeNull();
    expect(parseCellName('A1B')).toBeNull();
  });
});
