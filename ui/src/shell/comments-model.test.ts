import { describe, expect, it } from 'vitest';
import type { CommentThread } from '../base/protocol';
import { CommentsPanelState, commentTime, stepThread } from './comments-model';

const at = (row: number, col: number): CommentThread => ({ id: `${row}:${col}`, author: '', time: '', text: '', row, col, resolved: false, replies: [] });

describe('stepThread', () => {
  // Given out of order on purpose: the walk is in reading order.
  const threads = [at(5, 0), at(0, 3), at(2, 1), at(2, 4)];
  it.each([
    [0, 0, 1, '0:3'],
    [0, 3, 1, '2:1'],
    [2, 1, 1, '2:4'],
    [2, 2, 1, '2:4'],
    [5, 0, 1, '0:3'], // wraps to the first
    [9, 9, 1, '0:3'],
    [2, 4, -1, '2:1'],
    [2, 1, -1, '0:3'],
    [0, 3, -1, '5:0'], // wraps to the last
    [3, 0, -1, '2:4'],
  ] as const)('from (%i,%i) step %i → %s', (row, col, step, id) => {
    expect(stepThread(threads, row, col, step)?.id).toBe(id);
  });
  it('has nothing to walk without threads', () => {
    expect(stepThread([], 0, 0, 1)).toBeNull();
  });
});

describe('commentTime', () => {
  it('reads the package form and leaves other texts alone', () => {
    const shown = commentTime('2026-12-15T09:30:00.00');
    expect(shown).toMatch(/^\d{2}\.12\.2026 \d{2}:30$/);
    expect(commentTime('dün')).toBe('dün');
  });
});

describe('CommentsPanelState', () => {
  it('tells listeners only about real changes', () => {
    const s = new CommentsPanelState();
    const seen: boolean[] = [];
    s.changed.on(() => seen.push(s.open));
    s.toggle();
    s.set(true);
    s.toggle();
    expect(seen).toEqual([true, false]);
  });
});
