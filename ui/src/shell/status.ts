import type { SessionState } from '../base/protocol';
import { tr } from '../locale/tr';

/** The status line: the message, else the autosave notice, then the history label with the file-memory count (the label alone, once, without a message). */
export function statusText(s: Pick<SessionState, 'statusMessage' | 'autosaveNotice' | 'memoryCount'>): string {
  const count = s.memoryCount > 0 ? `${tr.history} (${s.memoryCount})` : tr.history;
  const message = s.statusMessage || s.autosaveNotice;
  // Without a message the history label stands alone, once.
  if (!message) return count;
  return s.memoryCount > 0 ? `${message} · ${count}` : message;
}

/** Tooltip of a quick-access button: the label, with the hint in parentheses when there is one. */
export function qatTooltip(id: string): string | null {
  const entry = tr.qat[id];
  if (!entry) return null;
  return entry.hint ? `${entry.label} (${entry.hint})` : entry.label;
}

export function feedbackHref(version: string): string {
  return `mailto:${tr.feedbackAddress}?subject=${encodeURIComponent(tr.feedbackSubject(version))}`;
}

/** Whether a drag carries files (not text or elements of the page). */
export function carriesFiles(types: readonly string[] | null | undefined): boolean {
  return !!types && Array.from(types).includes('Files');
}
