// What the comments panel and its commands share: whether the panel is open,
// the order threads are walked in and how a comment's time reads.
import type { CommentThread } from '../base/protocol';
import { Emitter } from '../base/events';

/** The panel's open state, outside the component so commands can change it. */
export class CommentsPanelState {
  readonly changed = new Emitter<void>();
  private shown = false;

  get open(): boolean {
    return this.shown;
  }

  set(open: boolean): void {
    if (open === this.shown) return;
    this.shown = open;
    this.changed.fire();
  }

  toggle(): void {
    this.set(!this.shown);
  }
}

export const commentsPanel = new CommentsPanelState();

/**
 * The thread after (step 1) or before (step -1) the cell, in reading order
 * (row, then column), wrapping around; null without threads.
 */
export function stepThread(threads: readonly CommentThread[], row: number, col: number, step: 1 | -1): CommentThread | null {
  if (!threads.length) return null;
  const sorted = [...threads].sort((a, b) => a.row - b.row || a.col - b.col);
  const after = (t: CommentThread) => t.row > row || (t.row === row && t.col > col);
  const before = (t: CommentThread) => t.row < row || (t.row === row && t.col < col);
  if (step === 1) return sorted.find(after) ?? sorted[0];
  return [...sorted].reverse().find(before) ?? sorted[sorted.length - 1];
}

/** "2026-12-15T09:30:00.00" (UTC) as local "15.12.2026 12:30"; the text itself when it does not read. */
export function commentTime(time: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(time);
  if (!m) return time;
  const d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5]));
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.${d.getFullYear()} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}
