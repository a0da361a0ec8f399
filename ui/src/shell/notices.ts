// Which notice bar shows, and the recovery bar's time.
import type { Notice } from '../base/protocol';

export interface RecoveryNotice {
  kind: 'recovery';
  name: string;
  savedAt: number;
}

export function isRecovery(n: Notice | null | undefined): n is Notice & RecoveryNotice {
  return !!n && n.kind === 'recovery';
}

/**
 * The bars to show, in order. The recovery bar hides every other bar; the
 * others (none sent by the engine yet) would follow it.
 */
export function visibleNotices(notices: readonly (Notice | null | undefined)[]): Notice[] {
  const present = notices.filter((n): n is Notice => !!n);
  const recovery = present.find(isRecovery);
  return recovery ? [recovery] : present;
}

/** The names after the Python notice's count: the first three, "…" when there are more; empty without names. */
export function pythonNoticeNames(declared: readonly string[]): string {
  if (declared.length === 0) return '';
  return ` (${declared.slice(0, 3).join(', ')}${declared.length > 3 ? '…' : ''})`;
}

/** A draft's time as a Turkish local date and time; `timeZone` only for tests. */
export function draftTime(savedAt: number, timeZone?: string): string {
  return new Intl.DateTimeFormat('tr-TR', { dateStyle: 'short', timeStyle: 'short', timeZone }).format(new Date(savedAt));
}
