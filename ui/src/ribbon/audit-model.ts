// The formula auditing panel's pure parts: modes, the watch list, the arrows
// for a cell's precedents and dependents, and the function list's filters.

import type { AuditCell, AuditRef, FunctionInfo, Range } from '../base/protocol';
import type { AuditArrow } from '../grid/audit-arrows';
import { cellName } from '../grid/geometry';
import { ta } from '../locale/tr-audit';

export type AuditMode = 'formulas' | 'errors' | 'evaluate' | 'precedents' | 'dependents' | 'watch';
export const AUDIT_MODES: readonly AuditMode[] = ['formulas', 'errors', 'evaluate', 'precedents', 'dependents', 'watch'];

const cell = (row: number, col: number): Range => ({ startRow: row, endRow: row, startColumn: col, endColumn: col });

/**
 * Arrows for the active sheet: from each precedent to the cell (precedents
 * mode) or from the cell to each dependent (dependents mode). References on
 * another sheet get an arrow with one end at the sheet mark.
 */
export function auditArrows(mode: AuditMode, sheetId: string, at: { row: number; col: number }, precedents: AuditRef[], dependents: AuditCell[]): AuditArrow[] {
  const here = cell(at.row, at.col);
  if (mode === 'precedents') {
    return precedents
      .filter((p) => p.sheetId !== '')
      .map((p) => (p.sheetId === sheetId ? { from: p.range, to: here, kind: 'precedent' as const } : { from: null, to: here, kind: 'precedent' as const, label: p.text }));
  }
  if (mode === 'dependents') {
    return dependents.map((d) =>
      d.sheetId === sheetId
        ? { from: here, to: cell(d.row, d.col), kind: 'dependent' as const }
        : { from: here, to: null, kind: 'dependent' as const, label: `${d.sheetName}!${cellName(d.row, d.col)}` },
    );
  }
  return [];
}

/** Adds a reference to the watch list (no repeats, order kept). */
export function addWatch(list: readonly string[], ref: string): string[] {
  return !ref || list.includes(ref) ? [...list] : [...list, ref];
}

/** The sheet and cell part of a reference text ("'Ali''s'!$B$2" → { sheet: "Ali's", cell: "B2" }). */
export function splitReference(ref: string): { sheet: string | null; cell: string } {
  const bang = ref.lastIndexOf('!');
  const cellPart = (bang >= 0 ? ref.slice(bang + 1) : ref).replace(/\$/g, '');
  if (bang < 0) return { sheet: null, cell: cellPart };
  let sheet = ref.slice(0, bang);
  if (sheet.startsWith("'") && sheet.endsWith("'")) sheet = sheet.slice(1, -1).replace(/''/g, "'");
  return { sheet, cell: cellPart };
}

/** The label of an engine category key (unknown keys show as they are). */
export function categoryLabel(key: string | number | undefined): string {
  return ta.categories.find((c) => c.key === key)?.label ?? String(key ?? '');
}

/**
 * The functions the dialog lists: of a category ('' for all), whose name,
 * abstract or description holds every word of the search (Turkish case
 * folding), sorted by name in Turkish order; names that start with the
 * search come first.
 */
export function filterFunctions(all: readonly FunctionInfo[], category: string, search: string): FunctionInfo[] {
  const fold = (s: string) => s.toLocaleLowerCase('tr');
  const words = fold(search).split(/\s+/).filter(Boolean);
  const list = all.filter((f) => {
    if (category && f.category !== category) return false;
    if (!words.length) return true;
    const hay = fold(`${f.name} ${f.abstract} ${f.description ?? ''}`);
    return words.every((w) => hay.includes(w));
  });
  const head = words[0] ?? '';
  const starts = (f: FunctionInfo) => (head && fold(f.name).startsWith(head) ? 0 : 1);
  return list.sort((a, b) => starts(a) - starts(b) || a.name.localeCompare(b.name, 'tr'));
}

/** A function's syntax the Turkish way: TOPLA(sayı1; [sayı2]; ...). */
export function syntaxOf(f: FunctionInfo): string {
  const parts = f.params.map((p) => (p.optional ? `[${p.name}]` : p.name));
  if (f.params[f.params.length - 1]?.repeating) parts.push('...');
  return `${f.name}(${parts.join('; ')})`;
}

/**
 * The formula text after inserting `name(` : into the text being edited at
 * the caret, or as a new formula when nothing is being edited.
 */
export function insertCall(editing: { text: string; caret: number } | null, name: string): { text: string; caret: number } {
  if (!editing) {
    const text = `=${name}()`;
    return { text, caret: text.length - 1 };
  }
  const { text, caret } = editing;
  const at = Math.max(0, Math.min(caret, text.length));
  const head = (text.startsWith('=') || at > 0 ? text.slice(0, at) : '=') + `${name}(`;
  const rest = text.slice(at);
  return { text: head + ')' + rest, caret: head.length };
}
