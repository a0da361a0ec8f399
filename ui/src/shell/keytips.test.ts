import { describe, expect, it } from 'vitest';
import { TAB_TIPS, matchTip, tipCodes } from './keytips';

describe('ribbon key tips', () => {
  it('gives each tab its own letter', () => {
    const letters = Object.values(TAB_TIPS);
    expect(new Set(letters).size).toBe(letters.length);
  });

  it('numbers a few controls with single characters and many with unique pairs', () => {
    expect(tipCodes(3)).toEqual(['1', '2', '3']);
    const many = tipCodes(60);
    expect(many).toHaveLength(60);
    expect(new Set(many).size).toBe(60);
    expect(many.every((c) => c.length === 2)).toBe(true);
  });

  it('matches typed letters case-insensitively, waits on a prefix, refuses the rest', () => {
    const codes = ['AB', 'AC', 'B1'];
    expect(matchTip(codes, 'ac')).toEqual({ hit: 1 });
    expect(matchTip(codes, 'a')).toEqual({ prefix: true });
    expect(matchTip(codes, 'x')).toBeNull();
    // Turkish upper case: "i" is "İ", so it does not match a tip "I" by accident.
    expect(matchTip(['I'], 'i')).toBeNull();
  });
});
