// The options dialog's model: pages of rows, which rows are live, and the
// rules that turn what the user does with a row into the draft settings.

export type Settings = Record<string, unknown>;
export type Reason = 'none' | 'fixed' | 'licence' | 'desktop';
export type RowAction = 'privacy' | 'clearRecent' | 'deleteDraft';

interface Common {
  reason?: Reason;
  /** The row is disabled while this setting is off in the draft (text rows ignore it). */
  requires?: string;
  indent?: number;
  info?: string;
}

export type Row = Common &
  (
    | { kind: 'section'; title: string; scope?: 'workbook' | 'sheet' }
    | { kind: 'note'; text: string }
    | { kind: 'check'; label: string; bind?: string; shown?: boolean }
    | { kind: 'radio'; label: string; choices: string[]; shown: number }
    | { kind: 'select'; label: string; options: { value: string | number; label: string }[]; bind?: string; shown?: string }
    | { kind: 'number'; label: string; bind?: string; shown?: number | string; min?: number; max?: number; after?: string }
    | { kind: 'text'; label: string; bind?: string; shown?: string; placeholder?: string; wide?: boolean }
    | { kind: 'button'; label: string; prefix?: string; action?: RowAction }
  );

export type Block = 'languages' | 'ribbon' | 'qat' | 'addins' | 'trust' | 'ai';

export interface OptionPage {
  key: string;
  label: string;
  description: string;
  rows: Row[];
  block?: Block;
  /** The block comes before the rows (else after them). */
  blockFirst?: boolean;
  /** A line before the page in the list. */
  separator?: boolean;
  /** One of the application's own pages (listed under "Telvo"). */
  telvo?: boolean;
}

/** The most characters a text row takes. */
export const TEXT_MAX = 120;

/** Bound to a setting or carrying an action: the user can change it. */
export function isLive(row: Row): boolean {
  return ('bind' in row && !!row.bind) || (row.kind === 'button' && !!row.action);
}

/** Whether a row is drawn disabled: inert rows always, live rows while their required setting is off. */
export function isDisabled(row: Row, draft: Settings): boolean {
  if (!isLive(row)) return true;
  if (row.requires && row.kind !== 'text') return !draft[row.requires];
  return false;
}

/** The page to show first: the given key when it exists, else the first page. */
export function initialPage(pages: OptionPage[], key: string | undefined): OptionPage {
  return pages.find((p) => p.key === (key ?? 'genel')) ?? pages[0];
}

/** A list's choice: a number when the setting holds a number now. */
export function chosenValue(current: unknown, raw: string): string | number {
  return typeof current === 'number' ? Number(raw) : raw;
}

/** A typed number: finite values count (an empty field is 0); anything else leaves the draft as it is. */
export function typedNumber(current: unknown, raw: string): unknown {
  const n = raw.trim() === '' ? 0 : Number(raw);
  return Number.isFinite(n) ? n : current;
}

/** Before the draft is applied: every live number row's value rounded and kept within its bounds. */
export function finishNumbers(pages: OptionPage[], draft: Settings): Settings {
  const out = { ...draft };
  for (const page of pages) {
    for (const row of page.rows) {
      if (row.kind !== 'number' || !row.bind) continue;
      const v = out[row.bind];
      if (typeof v !== 'number' || !Number.isFinite(v)) continue;
      let n = Math.round(v);
      if (row.min !== undefined) n = Math.max(row.min, n);
      if (row.max !== undefined) n = Math.min(row.max, n);
      out[row.bind] = n;
    }
  }
  return out;
}

// --- the quick access toolbar block ----------------------------------------------------------------

/** Appends `id` unless the bar has it. */
export function qatAdd(bar: string[], id: string): string[] {
  return bar.includes(id) ? bar : [...bar, id];
}

/** Swaps the entry at `index` with its neighbour (`-1` up, `1` down); out of range changes nothing. */
export function qatMove(bar: string[], index: number, step: -1 | 1): string[] {
  const other = index + step;
  if (index < 0 || index >= bar.length || other < 0 || other >= bar.length) return bar;
  const out = [...bar];
  [out[index], out[other]] = [out[other], out[index]];
  return out;
}

export const QAT_DEFAULT = ['save', 'undo', 'redo'];

/** The quick access catalogue by group, in display order. */
export const QAT_GROUPS: { group: string; ids: string[] }[] = [
  { group: 'Dosya', ids: ['save', 'saveAs', 'open', 'new', 'print', 'exportCsv', 'saveTelvo', 'history'] },
  {
    group: 'Düzenleme',
    ids: ['undo', 'redo', 'cut', 'copy', 'paste', 'formatPainter', 'find', 'replace', 'clearContent', 'clearFormat', 'insertRow', 'insertCol', 'removeRow', 'removeCol'],
  },
  {
    group: 'Biçim',
    ids: ['bold', 'italic', 'underline', 'alignLeft', 'alignCenter', 'alignRight', 'mergeCenter', 'wrap', 'currency', 'percent', 'addDecimal', 'subtractDecimal', 'condFmt'],
  },
  { group: 'Veri', ids: ['sortAsc', 'sortDesc', 'filter', 'validation'] },
  { group: 'Görünüm', ids: ['freeze', 'gridlines'] },
];

/** The AI record of the draft with `patch` merged in. */
export function withAi(draft: Settings, patch: Record<string, unknown>): Settings {
  const ai = (draft.ai && typeof draft.ai === 'object' ? draft.ai : {}) as Record<string, unknown>;
  return { ...draft, ai: { ...ai, ...patch } };
}
