import { describe, expect, it } from 'vitest';
import { autoTextColor, borderLine, cssColor, effectiveHAlign, resolveStyle, wrapLines } from './cell-style';

describe('resolveStyle', () => {
  it('lays the cell style over the sheet default and converts points to pixels', () => {
    const s = resolveStyle({ bl: 1, cl: { rgb: '#FF0000' }, ht: 2 }, { ff: 'Calibri', fs: 12 });
    expect(s.font).toMatch(/^bold 16px "Calibri", /);
    expect(s.color).toBe('#FF0000');
    expect(s.hAlign).toBe(2);
    expect(s.vAlign).toBe(3);
  });

  it('reads wrap, underline, strike and rotation flags', () => {
    const s = resolveStyle({ tb: 3, ul: { s: 1 }, st: { s: 0 }, tr: { a: 45 }, it: true }, null);
    expect([s.wrap, s.underline, s.strike, s.angle]).toEqual([true, true, false, 45]);
    expect(s.font.startsWith('italic ')).toBe(true);
  });

  it('aligns by value type only when the style does not say', () => {
    const plain = resolveStyle(undefined, null);
    expect([1, 2, 3, 5].map((t) => effectiveHAlign(plain, t))).toEqual([1, 3, 2, 2]);
    expect(effectiveHAlign(resolveStyle({ ht: 1 }, null), 2)).toBe(1);
  });
});

describe('colours and borders', () => {
  it.each([
    ['#00ff00', '#00ff00'],
    ['00FF00', '#00FF00'],
    ['FF00FF00', '#00FF00'],
    ['rgb(1,2,3)', 'rgb(1,2,3)'],
  ])('%s → %s', (input, css) => expect(cssColor(input)).toBe(css));

  it('maps border codes to strokes', () => {
    expect(borderLine(undefined)).toBeNull();
    expect(borderLine({ s: 8, cl: { rgb: '#123456' } })).toEqual({ width: 2, dash: [], double: false, color: '#123456' });
    expect(borderLine({ s: 7 })?.double).toBe(true);
    expect(borderLine({ s: 13 })?.width).toBe(3);
  });
});

describe('wrapLines', () => {
  const measure = (s: string) => s.length * 10;
  it('breaks at spaces to fit the width, and keeps explicit line breaks', () => {
    expect(wrapLines('bir iki üç dört', 70, measure)).toEqual(['bir iki', 'üç dört']);
    expect(wrapLines('a\nb', 100, measure)).toEqual(['a', 'b']);
  });
  it('breaks a word that alone is too wide', () => {
    expect(wrapLines('abcdefgh', 30, measure)).toEqual(['abc', 'def', 'gh']);
  });
});

describe('autoTextColor', () => {
  it('keeps the theme colour without a fill and picks a readable one on a fill', () => {
    expect(autoTextColor(null, '#eeeeee')).toBe('#eeeeee');
    expect(autoTextColor('#FFF4D6', '#eeeeee')).toBe('#1b1f1f');
    expect(autoTextColor('#083D39', '#1b1f1f')).toBe('#f2f5f5');
  });
});
