import type { SessionState } from '../base/protocol';
import { tr } from '../locale/tr';

/** The status line: the message, else the autosave notice, else "Geçmiş"; plus the file-memory count. */
export function statusText(s: Pick<SessionState, 'statusMessage' | 'autosaveNotice' | 'memoryCount'>): string {
  const head = s.statusMessage || s.autosaveNotice || tr.history;
  return s.memoryCount > 0 ? `${head} · ${tr.history} (${s.memoryCount})` : head;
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
