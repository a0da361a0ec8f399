// The quick access toolbar's catalogue and the edits the customisation makes to its list.
import { tr } from '../locale/tr';

export type QatGroup = 'file' | 'edit' | 'format' | 'data' | 'view';

/** The groups in their display order. */
export const QAT_GROUPS: QatGroup[] = ['file', 'edit', 'format', 'data', 'view'];

/** Every command that can sit on the bar, in catalogue order, with its group. */
export const QAT_CATALOGUE: { id: string; group: QatGroup }[] = [
  ...['save', 'saveAs', 'open', 'new', 'print', 'exportCsv', 'saveTelvo', 'history'].map((id) => ({ id, group: 'file' as const })),
  ...['undo', 'redo', 'cut', 'copy', 'paste', 'formatPainter', 'find', 'replace', 'clearContent', 'clearFormat', 'insertRow', 'insertCol', 'removeRow', 'removeCol'].map(
    (id) => ({ id, group: 'edit' as const }),
  ),
  ...['bold', 'italic', 'underline', 'alignLeft', 'alignCenter', 'alignRight', 'mergeCenter', 'wrap', 'currency', 'percent', 'addDecimal', 'subtractDecimal', 'condFmt'].map(
    (id) => ({ id, group: 'format' as const }),
  ),
  ...['sortAsc', 'sortDesc', 'filter', 'validation'].map((id) => ({ id, group: 'data' as const })),
  ...['freeze', 'gridlines'].map((id) => ({ id, group: 'view' as const })),
];

export const DEFAULT_QAT = ['save', 'undo', 'redo'];

const known = new Set(QAT_CATALOGUE.map((c) => c.id));
export const inCatalogue = (id: string) => known.has(id);

export const qatLabel = (id: string) => tr.qat[id]?.label ?? id;

/** The catalogue entries of a group, or all of them for null. */
export function catalogueOf(group: QatGroup | null): { id: string; group: QatGroup }[] {
  return group ? QAT_CATALOGUE.filter((c) => c.group === group) : QAT_CATALOGUE;
}

/** Appends `id` unless it is already on the bar. */
export function addToBar(bar: readonly string[], id: string): string[] {
  return bar.includes(id) ? [...bar] : [...bar, id];
}

export function removeFromBar(bar: readonly string[], id: string): string[] {
  return bar.filter((x) => x !== id);
}

/** Swaps `id` with its neighbour before (-1) or after (+1); unchanged at either end or when absent. */
export function moveOnBar(bar: readonly string[], id: string, step: -1 | 1): string[] {
  const i = bar.indexOf(id);
  const j = i + step;
  if (i < 0 || j < 0 || j >= bar.length) return [...bar];
  const next = [...bar];
  [next[i], next[j]] = [next[j], next[i]];
  return next;
}

/** On or off the bar: the drop-down's check marks. */
export function toggleOnBar(bar: readonly string[], id: string): string[] {
  return bar.includes(id) ? removeFromBar(bar, id) : addToBar(bar, id);
}
