import { describe, expect, it } from 'vitest';
import { ok, type Result } from '../base/result';
import type { StyleRecord, ViewportReply } from '../base/protocol';
import { TILE_COLS, TILE_ROWS, ViewportCache } from './viewport-cache';

function setup() {
  const asked: { r0: number; r1: number; c0: number; c1: number }[] = [];
  const answers: ((r: Result<ViewportReply>) => void)[] = [];
  const styles = new Map<number, StyleRecord>();
  const cache = new ViewportCache('s1', (p) => {
    asked.push({ r0: p.r0, r1: p.r1, c0: p.c0, c1: p.c1 });
    return new Promise((resolve) => answers.push(resolve));
  }, styles);
  return { cache, asked, answers, styles };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('ViewportCache', () => {
  it('asks once for the tiles around an area and serves cells and styles from the reply', async () => {
    const { cache, asked, answers, styles } = setup();
    cache.ensure(10, 70, 0, 5);
    cache.ensure(10, 70, 0, 5);
    expect(asked).toEqual([{ r0: 0, r1: 2 * TILE_ROWS - 1, c0: 0, c1: TILE_COLS - 1 }]);
    answers[0](ok({ cells: [[1, 1, '12', 3, 2]], styles: { 3: { bl: 1 } } }));
    await flush();
    expect(cache.cell(1, 1)).toEqual({ text: '12', style: 3, type: 2 });
    expect(cache.cell(1, 2)).toBeUndefined();
    expect(styles.get(3)).toEqual({ bl: 1 });
    expect(cache.isKnown(100, 0)).toBe(true);
  });

  it('re-asks only the tiles a change touched, keeping their old cells until the answer', async () => {
    const { cache, asked, answers } = setup();
    cache.ensure(0, 200, 0, 40);
    answers[0](ok({ cells: [[0, 0, 'a', 0], [150, 40, 'b', 0]], styles: {} }));
    await flush();
    cache.invalidate({ startRow: 150, startColumn: 40, endRow: 150, endColumn: 40 });
    cache.ensure(0, 200, 0, 40);
    expect(asked[1]).toEqual({ r0: 2 * TILE_ROWS, r1: 3 * TILE_ROWS - 1, c0: TILE_COLS, c1: 2 * TILE_COLS - 1 });
    expect(cache.cell(150, 40)?.text).toBe('b');
    answers[1](ok({ cells: [[150, 40, 'c', 0]], styles: {} }));
    await flush();
    expect(cache.cell(150, 40)?.text).toBe('c');
    expect(cache.cell(0, 0)?.text).toBe('a');
  });

  it('asks again when a change arrives while the answer is on its way', async () => {
    const { cache, asked, answers } = setup();
    cache.ensure(0, 0, 0, 0);
    cache.invalidate(null);
    answers[0](ok({ cells: [[0, 0, 'old', 0]], styles: {} }));
    await flush();
    expect(cache.cell(0, 0)?.text).toBe('old');
    cache.ensure(0, 0, 0, 0);
    expect(asked).toHaveLength(2);
  });

  it('finds the nearest filled cell beside a column through loaded tiles and the edges sent with them', async () => {
    const { cache, answers } = setup();
    const far = 3 * TILE_COLS;
    cache.ensure(0, 0, far, far + 5);
    answers[0](ok({ cells: [[0, far + 4, 'in', 0]], styles: {}, edges: [[0, 2, 'uzun metin', 0, 1], [1, far + 40, 'sağ', 0, 1]] }));
    await flush();
    // Inside the tile first, then the engine's edge.
    expect(cache.nearestBeside(0, far + 6, -1)).toEqual({ col: far + 4, cell: { text: 'in', style: 0, type: 0 } });
    expect(cache.nearestBeside(0, far + 3, -1)?.col).toBe(2);
    expect(cache.nearestBeside(1, far, 1)?.col).toBe(far + 40);
    expect(cache.nearestBeside(1, far, -1)).toBeNull();
    // Not loaded at all: unknown.
    expect(cache.nearestBeside(0, 0, 1)).toBeUndefined();
  });

  it('asks a tile again when a cell beside it changes the edge it carries', async () => {
    const { cache, asked, answers } = setup();
    const far = 3 * TILE_COLS;
    cache.ensure(0, 0, far, far);
    answers[0](ok({ cells: [], styles: {}, edges: [[0, 2, 'x', 0, 1]] }));
    await flush();
    cache.invalidate({ startRow: 0, startColumn: 2, endRow: 0, endColumn: 2 });
    cache.ensure(0, 0, far, far);
    expect(asked).toHaveLength(2);
    // A change in other rows leaves it alone.
    answers[1](ok({ cells: [], styles: {}, edges: [] }));
    await flush();
    expect(cache.nearestBeside(0, far, -1)).toBeNull();
    cache.invalidate({ startRow: TILE_ROWS, startColumn: 2, endRow: TILE_ROWS, endColumn: 2 });
    cache.ensure(0, 0, far, far);
    expect(asked).toHaveLength(2);
  });
});
