// The history panel's view of the file memory: rows, times and cell references.
import type { MemoryEvent, MemoryLog, Range } from '../base/protocol';

export type { MemoryEvent, MemoryLog };
import { cellName } from '../grid/geometry';

export interface HistoryRow {
  id: string;
  /** An intent row shows the reason tag, the reference and the note. */
  reason: boolean;
  text: string;
  meta: string;
  event: MemoryEvent;
}

/** "dd.MM HH:mm" in Turkish formatting; `timeZone` only for tests. */
export function eventTime(ts: number, timeZone?: string): string {
  const parts = new Intl.DateTimeFormat('tr-TR', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23', timeZone }).formatToParts(new Date(ts));
  const part = (type: string) => parts.find((p) => p.type === type)?.value ?? '';
  return `${part('day')}.${part('month')} ${part('hour')}:${part('minute')}`;
}

/** Rows of the panel, newest first. */
export function historyRows(log: MemoryLog | null, timeZone?: string): HistoryRow[] {
  const events = log?.events ?? [];
  return [...events].reverse().map((e) => {
    const reason = e.kind === 'intent';
    const text = reason ? `${e.range}: ${e.note || e.summary || ''}` : (e.summary ?? '');
    const meta = `${e.sheetName ? `${e.sheetName} · ` : ''}${eventTime(e.ts, timeZone)}${e.by ? ` · ${e.by}` : ''}`;
    return { id: e.id, reason, text, meta, event: e };
  });
}

/** "B2" for one cell, else top-left ":" bottom-right. */
export function rangeRef(r: Range): string {
  const first = cellName(r.startRow, r.startColumn);
  return r.startRow === r.endRow && r.startColumn === r.endColumn ? first : `${first}:${cellName(r.endRow, r.endColumn)}`;
}

function parseCell(text: string): { row: number; col: number } | null {
  const m = /^\$?([A-Za-z]{1,4})\$?([1-9][0-9]{0,7})$/.exec(text.trim());
  if (!m) return null;
  let col = 0;
  for (const ch of m[1].toUpperCase()) col = col * 26 + (ch.charCodeAt(0) - 64);
  return { row: Number(m[2]) - 1, col: col - 1 };
}

/** The range of an A1 reference ("B2" or "B2:C5"), or null when it is not one. */
export function parseRef(ref: string): Range | null {
  const parts = ref.split(':');
  if (parts.length > 2) return null;
  const a = parseCell(parts[0]);
  const b = parts.length === 2 ? parseCell(parts[1]) : a;
  if (!a || !b) return null;
  return {
    startRow: Math.min(a.row, b.row),
    endRow: Math.max(a.row, b.row),
    startColumn: Math.min(a.col, b.col),
    endColumn: Math.max(a.col, b.col),
  };
}
