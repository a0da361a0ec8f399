import { describe, expect, it } from 'vitest';
import type { FindHit } from '../base/protocol';
import { nextHit } from './FindDialog';

const hit = (sheetId: string, row: number, col: number): FindHit => ({ sheetId, sheetName: sheetId, row, col, text: '' });

describe('nextHit', () => {
  const hits = [hit('s1', 0, 2), hit('s1', 3, 0), hit('s2', 1, 1)];
  const order = ['s1', 's2'];
  it.each([
    [{ sheetId: 's1', row: 0, col: 0 }, 's1!0,2'],
    [{ sheetId: 's1', row: 0, col: 2 }, 's1!3,0'],
    [{ sheetId: 's1', row: 2, col: 9 }, 's1!3,0'],
    [{ sheetId: 's1', row: 3, col: 0 }, 's2!1,1'],
    // After the last match it starts over from the first.
    [{ sheetId: 's2', row: 1, col: 1 }, 's1!0,2'],
    [{ sheetId: 's2', row: 0, col: 5 }, 's2!1,1'],
  ])('from %o goes to %s', (at, want) => {
    const h = nextHit(hits, order, at);
    expect(h && `${h.sheetId}!${h.row},${h.col}`).toBe(want);
  });
  it('finds nothing in an empty list', () => expect(nextHit([], order, { sheetId: 's1', row: 0, col: 0 })).toBeNull());
});
