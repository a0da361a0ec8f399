import { describe, expect, it } from 'vitest';
import { AxisGeometry, cellName, columnName } from './geometry';

describe('AxisGeometry', () => {
  it('uses the default size where nothing is recorded', () => {
    const g = new AxisGeometry(1_000_000, 24);
    expect(g.offsetOf(0)).toBe(0);
    expect(g.offsetOf(10)).toBe(240);
    expect(g.total).toBe(24_000_000);
    expect(g.indexAt(239)).toBe(9);
    expect(g.indexAt(240)).toBe(10);
    expect(g.indexAt(-5)).toBe(0);
    expect(g.indexAt(1e12)).toBe(999_999);
  });

  it('accounts for custom sizes and hidden entries before an index', () => {
    // Row 2 is 50 px, row 4 hidden, row 6 explicitly default.
    const g = new AxisGeometry(10, 20, [[2, 50, false], [4, 30, true], [6, null, false]]);
    const sizes = Array.from({ length: 10 }, (_, i) => g.sizeOf(i));
    expect(sizes).toEqual([20, 20, 50, 20, 0, 20, 20, 20, 20, 20]);
    const offsets = Array.from({ length: 11 }, (_, i) => g.offsetOf(i));
    expect(offsets).toEqual([0, 20, 40, 90, 110, 110, 130, 150, 170, 190, 210]);
    expect(g.indexAt(40)).toBe(2);
    expect(g.indexAt(89)).toBe(2);
    expect(g.indexAt(90)).toBe(3);
    expect(g.indexAt(110)).toBe(5); // the hidden row takes no space
    expect(g.isHidden(4)).toBe(true);
  });

  it('agrees with a brute-force sum over a large sparse sheet', () => {
    const records: [number, number | null, boolean][] = [];
    let seed = 7;
    const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    for (let k = 0; k < 2000; k++) records.push([Math.floor(rand() * 1_000_000), Math.floor(rand() * 80), rand() < 0.2]);
    const g = new AxisGeometry(1_000_000, 24, records);
    const last = new Map<number, number>();
    for (const [i, s, h] of records) last.set(i, h ? 0 : (s ?? 24));
    const probes = [0, 1, 5000, 123_456, 500_000, 999_999, 1_000_000];
    for (const p of probes) {
      let expected = p * 24;
      for (const [i, s] of last) if (i < p) expected += s - 24;
      expect(g.offsetOf(p)).toBe(expected);
    }
    for (const p of probes.slice(0, -1)) {
      if (g.isHidden(p)) continue;
      expect(g.indexAt(g.offsetOf(p))).toBe(p);
      expect(g.indexAt(g.offsetOf(p) + g.sizeOf(p) - 0.5)).toBe(p);
    }
  });

  it('skips hidden entries when stepping and at the ends', () => {
    const g = new AxisGeometry(6, 10, [[0, null, true], [2, null, true], [3, null, true], [5, null, true]]);
    expect(g.indexAt(0)).toBe(1);
    expect(g.stepVisible(1, 1)).toBe(4);
    expect(g.stepVisible(4, 1)).toBe(4);
    expect(g.stepVisible(4, -5)).toBe(1);
    expect(g.nextVisible(5, 1)).toBe(4);
    expect(g.indexAt(1e9)).toBe(4);
  });
});

describe('column and cell names', () => {
  it.each([
    [0, 'A'],
    [25, 'Z'],
    [26, 'AA'],
    [51, 'AZ'],
    [701, 'ZZ'],
    [702, 'AAA'],
    [16383, 'XFD'],
  ])('%i → %s', (i, name) => expect(columnName(i)).toBe(name));

  it('names cells in A1 style', () => expect(cellName(1, 1)).toBe('B2'));
});
