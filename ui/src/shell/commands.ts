// The one list of the program's commands: the ribbon, the quick access toolbar,
// the file menu and the window's keyboard shortcuts all run these.
import type { Range } from '../base/protocol';
import type { GridController, SystemClipboard } from '../grid/controller';
import type { KeyInput } from '../grid/keys';
import { selectColumns, selectRows } from '../grid/selection';
import { tr } from '../locale/tr';
import { rt } from '../locale/tr-ribbon';
import type { Workspace } from '../state/workspace';
import type { AppActions } from './actions';
import { RECORDER_COMMANDS } from './commands-recorder';
import { DATA_COMMANDS } from './commands-data';
import { shellRequests } from './shell-requests';
import { importFromWeb } from './web-import';
import { PAGE_COMMANDS } from './commands-page';
import { choosePicture } from '../grid/pictures';
import { insertFunctionCall } from '../ribbon/InsertFunctionDialog';
import { OPTIONS_COMMANDS } from './commands-options';
import { AUDIT_COMMANDS } from './commands-audit';
import { SCRIPT_COMMANDS } from './commands-script';
import { CHART_COMMANDS } from './commands-charts';
import { COMMENT_COMMANDS } from './commands-comments';
import { TABLE_COMMANDS } from './commands-tables';

/** What a command reaches when it runs. */
export interface CommandEnv {
  ws: Workspace;
  grid: GridController;
  app: AppActions;
  clip: SystemClipboard | null;
  /** An open, save or export is running. */
  busy: boolean;
}

export interface Command {
  id: string;
  label: string;
  /** Key of the icon drawing (see ribbon-icons). */
  icon: string;
  /** The shortcut as shown in tooltips. */
  hint?: string;
  /** Whether a key press means this command. */
  keys?: (k: KeyInput) => boolean;
  /** The shortcut also works while the focus is in a text field or the cell editor. */
  inText?: boolean;
  /** A feature still to come: shown disabled, runs nothing. */
  later?: boolean;
  /** Needs a sheet (defaults to true for every command outside the file group). */
  group: 'file' | 'edit' | 'format' | 'data' | 'view';
  perform: (env: CommandEnv, arg?: unknown) => void | Promise<unknown>;
}

const mod = (k: KeyInput) => k.ctrl || k.meta;
const lower = (k: KeyInput) => k.key.toLowerCase();
/** Ctrl (or Cmd) with the letter, no Alt, Shift as given. */
const ctrlKey = (letter: string, shift = false) => (k: KeyInput) => mod(k) && !k.alt && k.shift === shift && lower(k) === letter;
/** A plain function key with the given modifiers. */
const fnKey = (name: string, m: { shift?: boolean; alt?: boolean; ctrl?: boolean } = {}) => (k: KeyInput) =>
  lower(k) === name && k.shift === !!m.shift && k.alt === !!m.alt && mod(k) === !!m.ctrl;

// --- helpers on the current selection ---------------------------------------------------------

function target(env: CommandEnv): { subUnitId: string; ranges: Range[] } | null {
  const sheet = env.grid.sheet;
  if (!sheet) return null;
  return { subUnitId: sheet.id, ranges: env.grid.selection.ranges };
}

/** Runs a kit command on the selection, with extra parameters. */
function onSelection(id: string, extra: Record<string, unknown> = {}) {
  return (env: CommandEnv) => {
    const t = target(env);
    if (t) return env.ws.command(id, { ...t, ...extra });
  };
}

/** Runs a kit command on the active sheet (no ranges). */
function onSheet(id: string, extra: Record<string, unknown> = {}) {
  return (env: CommandEnv) => {
    const sheet = env.grid.sheet;
    if (sheet) return env.ws.command(id, { subUnitId: sheet.id, ...extra });
  };
}

const lastRange = (env: CommandEnv): Range | null => {
  const r = env.grid.selection.ranges;
  return r.length ? r[r.length - 1] : null;
};

export const wholeRows = (r: Range, columnCount: number) => r.startColumn === 0 && r.endColumn >= columnCount - 1;
export const wholeCols = (r: Range, rowCount: number) => r.startRow === 0 && r.endRow >= rowCount - 1;

/** The active cell's number format pattern, as far as the grid has read it. */
function activePattern(env: CommandEnv): string {
  const cache = env.grid.cache;
  const a = env.grid.selection.active;
  const cell = cache?.cell(a.row, a.col);
  return (cell && cache?.style(cell.style)?.n?.pattern) || 'General';
}

/**
 * One more or one fewer decimal place in every section of a number format.
 * "General" counts as no decimals.
 */
export function stepDecimals(pattern: string, delta: 1 | -1): string {
  const base = !pattern || pattern.toLowerCase() === 'general' ? '0' : pattern;
  return base
    .split(';')
    .map((section) => {
      // Quoted texts and escapes stay as they are: only the number part changes.
      const m = /^((?:"[^"]*"|\\.|[^0#.])*?[0#][0#,]*)(?:\.(0*))?/.exec(section);
      if (!m) return section;
      const whole = m[1];
      const decimals = m[2] ?? '';
      const next = delta > 0 ? decimals + '0' : decimals.slice(0, -1);
      return whole + (next ? '.' + next : '') + section.slice(m[0].length);
    })
    .join(';');
}

function setPattern(env: CommandEnv, pattern: string) {
  return onSelection('sheet.command.numfmt.set.numfmt', { pattern })(env);
}

const pad = (n: number) => String(n).padStart(2, '0');
/** Today as the Turkish entry form reads it. */
export const todayText = (d = new Date()) => `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.${d.getFullYear()}`;
export const nowText = (d = new Date()) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;

function typeIntoActive(env: CommandEnv, text: string) {
  const sheet = env.grid.sheet;
  if (!sheet) return;
  const a = env.grid.selection.active;
  return env.ws.commitEdit(sheet.id, a.row, a.col, text);
}

/** A1 text of a range. */
export function a1(r: Range): string {
  const col = (c: number) => {
    let s = '';
    for (let n = c + 1; n > 0; n = Math.floor((n - 1) / 26)) s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
    return s;
  };
  const one = `${col(r.startColumn)}${r.startRow + 1}`;
  const two = `${col(r.endColumn)}${r.endRow + 1}`;
  return one === two ? one : `${one}:${two}`;
}

/** Below the selection, the sum of it (one cell: the sum of the numbers above it is left to the user). */
function autoSum(env: CommandEnv) {
  const sheet = env.grid.sheet;
  const r = lastRange(env);
  if (!sheet || !r) return;
  return env.ws.commitEdit(sheet.id, r.endRow + 1, r.startColumn, `=TOPLA(${a1(r)})`);
}

/** Ctrl+D / Ctrl+R: the first row (column) of the selection fills the rest of it. */
function fill(down: boolean) {
  return (env: CommandEnv) => {
    const sheet = env.grid.sheet;
    const r = lastRange(env);
    if (!sheet || !r) return;
    // A single line fills from the line before it, as the spreadsheet habit goes.
    let source: Range;
    let dest: Range;
    if (down) {
      if (r.endRow === r.startRow) {
        if (r.startRow === 0) return;
        source = { ...r, startRow: r.startRow - 1, endRow: r.startRow - 1 };
        dest = r;
      } else {
        source = { ...r, endRow: r.startRow };
        dest = { ...r, startRow: r.startRow + 1 };
      }
    } else if (r.endColumn === r.startColumn) {
      if (r.startColumn === 0) return;
      source = { ...r, startColumn: r.startColumn - 1, endColumn: r.startColumn - 1 };
      dest = r;
    } else {
      source = { ...r, endColumn: r.startColumn };
      dest = { ...r, startColumn: r.startColumn + 1 };
    }
    return env.ws.command('sheet.command.auto-fill', { subUnitId: sheet.id, sourceRange: source, targetRange: dest });
  };
}

/** Ctrl++ / Ctrl+-: whole columns act on columns, anything else on rows. */
function structure(insert: boolean) {
  return (env: CommandEnv) => {
    const sheet = env.grid.sheet;
    const r = lastRange(env);
    if (!sheet || !r) return;
    const cols = wholeCols(r, sheet.rowCount) && !wholeRows(r, sheet.columnCount);
    const id = insert ? (cols ? 'sheet.command.insert-col-before' : 'sheet.command.insert-row-before') : cols ? 'sheet.command.remove-col' : 'sheet.command.remove-row';
    return env.ws.command(id, { subUnitId: sheet.id, range: r, ranges: [r] });
  };
}

function selectLines(rows: boolean) {
  return (env: CommandEnv) => {
    const sheet = env.grid.sheet;
    const r = lastRange(env);
    if (!sheet || !r) return;
    const a = env.grid.selection.active;
    env.grid.select(rows ? selectRows(r.startRow, r.endRow, sheet.columnCount, a.col) : selectColumns(r.startColumn, r.endColumn, sheet.rowCount, a.row));
  };
}

function stepSheet(delta: number) {
  return (env: CommandEnv) => {
    const wb = env.ws.store.state.workbook;
    if (!wb) return;
    const shown = wb.sheets.filter((s) => !s.hidden);
    const i = shown.findIndex((s) => s.id === wb.activeSheetId);
    const next = shown[i + delta];
    if (next) return env.ws.command('sheet.command.set-worksheet-activate', { unitId: wb.unitId, subUnitId: next.id });
  };
}

/** Fits the rows or columns the selection covers to their content. */
function autofit(axis: 'row' | 'col') {
  return async (env: CommandEnv) => {
    for (const r of env.grid.selection.ranges) {
      await env.grid.autofit(axis, axis === 'row' ? r.startRow : r.startColumn, axis === 'row' ? r.endRow : r.endColumn);
    }
  };
}

function newSheet(env: CommandEnv) {
  const wb = env.ws.store.state.workbook;
  if (wb) return env.ws.command('sheet.command.insert-sheet', { unitId: wb.unitId });
}

/** Sets the active sheet's zoom from a percentage: rounded and kept within 10–400. */
/** The zoom that shows `range` whole in a client area of the given size, within 0.1…4. */
export function zoomToFit(range: Range, clientWidth: number, clientHeight: number): number {
  const w = range.endColumn - range.startColumn + 1;
  const h = range.endRow - range.startRow + 1;
  return Math.max(0.1, Math.min(clientWidth / (w * 88 + 60), clientHeight / (h * 24 + 80), 4));
}

export function clampZoom(percent: number): number {
  if (!Number.isFinite(percent)) return 100;
  return Math.min(400, Math.max(10, Math.round(percent)));
}

function setZoom(env: CommandEnv, arg: unknown) {
  return onSheet('sheet.operation.set-zoom-ratio', { zoomRatio: clampZoom(Number(arg)) / 100 })(env);
}

function colour(id: string, reset: string) {
  return (env: CommandEnv, arg: unknown) => {
    const value = typeof arg === 'string' ? arg : '';
    return value ? onSelection(id, { value })(env) : onSelection(reset)(env);
  };
}

const later = (id: string, icon: string, group: Command['group'], extra: Partial<Command> = {}): Command => ({
  id,
  label: rt.cmd[id] ?? id,
  icon,
  group,
  later: true,
  perform: () => {},
  ...extra,
});

const cmd = (id: string, icon: string, group: Command['group'], perform: Command['perform'], extra: Partial<Command> = {}): Command => ({
  id,
  label: rt.cmd[id] ?? id,
  icon,
  group,
  perform,
  ...extra,
});

export const NUMBER_FORMATS = rt.numberFormats;
export const CURRENCY_PATTERN = '#,##0.00" ₺"';
export const PERCENT_PATTERN = '0%';

export const COMMANDS: Command[] = [
  ...OPTIONS_COMMANDS,
  ...AUDIT_COMMANDS,
  // File and app
  cmd('newBook', 'filePlus', 'file', (e) => e.app.newBook()),
  cmd('open', 'folderOpen', 'file', (e) => e.app.open(), { hint: 'Ctrl+O', keys: ctrlKey('o'), inText: true }),
  cmd('save', 'save', 'file', (e) => e.app.save(), { hint: 'Ctrl+S', keys: ctrlKey('s'), inText: true }),
  cmd('saveAs', 'saveAs', 'file', (e) => e.app.saveAs(), { hint: 'Ctrl+Shift+S', keys: ctrlKey('s', true), inText: true }),
  cmd('saveTelvo', 'fileBox', 'file', (e) => e.app.saveTelvo()),
  cmd('exportCsv', 'fileText', 'file', (e) => e.app.exportCsv()),
  cmd('toggleHistory', 'history', 'file', (e) => e.app.toggleHistory()),
  cmd('toggleAi', 'sparkles', 'file', (e) => e.app.toggleAi()),
  // The key is also kept from the browser's own print, which would print the window.
  cmd('print', 'printer', 'file', (e) => e.app.openPrint(), { hint: 'Ctrl+P', keys: ctrlKey('p'), inText: true }),
  cmd('vbaPanel', 'fileCode', 'view', (e) => e.app.toggleVba(), { hint: 'Alt+F11', keys: fnKey('f11', { alt: true }), inText: true }),
  ...SCRIPT_COMMANDS,

  // Edit
  cmd('undo', 'undo', 'edit', (e) => e.grid.undo(), { hint: 'Ctrl+Z' }),
  cmd('redo', 'redo', 'edit', (e) => e.grid.redo(), { hint: 'Ctrl+Y' }),
  cmd('cut', 'scissors', 'edit', (e) => e.grid.copy(true, e.clip), { hint: 'Ctrl+X' }),
  cmd('copy', 'copy', 'edit', (e) => e.grid.copy(false, e.clip), { hint: 'Ctrl+C' }),
  cmd('paste', 'paste', 'edit', (e) => e.grid.paste(e.clip), { hint: 'Ctrl+V' }),
  cmd('pasteSpecial', 'paste', 'edit', (e) => e.app.pasteSpecial(), { hint: 'Ctrl+Alt+V', keys: (k) => mod(k) && k.alt && !k.shift && lower(k) === 'v' }),
  cmd('formatPainter', 'paintbrush', 'edit', (e) => e.grid.pickUpFormat(false)),
  cmd('formatPainterInfinite', 'paintbrush', 'edit', (e) => e.grid.pickUpFormat(true)),
  cmd('openFind', 'search', 'edit', (e) => e.app.openFind(), { hint: 'Ctrl+F', keys: ctrlKey('f') }),
  cmd('openReplace', 'replace', 'edit', (e) => e.app.openReplace(), { hint: 'Ctrl+H', keys: ctrlKey('h') }),
  cmd('protectSheet', 'lock', 'data', (e) => e.app.protect('protectSheet')),
  cmd('unprotectSheet', 'lock', 'data', (e) => e.app.protect('unprotectSheet')),
  cmd('protectWorkbook', 'shield', 'data', (e, arg) => e.app.protect(arg === false ? 'unlockWorkbook' : 'lockWorkbook')),
  // Protecting a range waits for per-range permissions in the engine.
  later('protectRange', 'lock', 'data'),
  cmd('openNameManager', 'tag', 'data', (e) => e.app.openNameManager(), { hint: 'Ctrl+F3', keys: fnKey('f3', { ctrl: true }) }),
  cmd('listDefinedNames', 'tag', 'data', (e) => e.app.openNameManager()),
  cmd('defineName', 'tag', 'data', (e) => e.app.defineName()),
  cmd('useNameInFormula', 'tag', 'data', (e) => e.app.useNameInFormula(), { hint: 'F3', keys: fnKey('f3'), inText: true }),
  cmd('createNamesFromSelection', 'tag', 'data', async (e) => {
    const range = lastRange(e);
    if (!range || !e.grid.sheet) return;
    const r = await e.ws.command('sheet.command.create-names-from-selection', { subUnitId: e.grid.sheet.id, range, top: true });
    if (r.ok) e.ws.setStatus(tr.names.created);
  }, { hint: 'Ctrl+Shift+F3', keys: fnKey('f3', { ctrl: true, shift: true }) }),
  cmd('addNote', 'note', 'edit', () => shellRequests.fire({ kind: 'note' })),
  cmd('insertImage', 'image', 'edit', async (e) => {
    const sheet = e.grid.sheet;
    const picture = sheet ? await choosePicture() : null;
    if (sheet && picture) return e.ws.command('sheet.command.insert-float-image', { subUnitId: sheet.id, ...picture });
  }),
  cmd('insertFormula', 'function', 'edit', (e, v) => (typeof v === 'string' && v ? insertFunctionCall(e.ws, e.grid, v) : undefined)),
  cmd('insertSymbol', 'omega', 'edit', (e, v) => (typeof v === 'string' && v ? e.grid.insertSymbol(v) : undefined)),
  cmd('insertCheckbox', 'check', 'edit', async (env) => {
    const r = await onSelection('sheet.command.insert-checkbox')(env);
    if (r && !r.ok) env.ws.setStatus(tr.checkboxTooMany);
    // The checkbox areas live beside the cells: draw them again.
    env.grid.cache?.invalidate(null);
    env.grid.changed.fire('cells');
  }),
  cmd('insertLink', 'link', 'edit', () => shellRequests.fire({ kind: 'link' }), { hint: 'Ctrl+K', keys: ctrlKey('k') }),
  cmd('deleteNote', 'eraser', 'edit', onSelection('sheet.command.delete-note')),
  cmd('toggleNotePopup', 'eye', 'edit', onSheet('sheet.command.toggle-note-popup')),
  cmd('clearContent', 'eraser', 'edit', onSelection('sheet.command.clear-selection-content')),
  cmd('clearFormat', 'eraser', 'edit', onSelection('sheet.command.clear-selection-format')),
  cmd('clearAll', 'eraser', 'edit', onSelection('sheet.command.clear-selection-all')),
  cmd('insertRow', 'rowsInsert', 'edit', onSelection('sheet.command.insert-row-after')),
  cmd('insertCol', 'colsInsert', 'edit', onSelection('sheet.command.insert-col-after')),
  cmd('removeRow', 'rowsRemove', 'edit', onSelection('sheet.command.remove-row')),
  cmd('removeCol', 'colsRemove', 'edit', onSelection('sheet.command.remove-col')),
  cmd('insertCells', 'plusSquare', 'edit', structure(true), {
    hint: 'Ctrl++',
    keys: (k) => mod(k) && !k.alt && (k.key === '+' || (k.shift && k.key === '=')),
  }),
  cmd('deleteCells', 'minusSquare', 'edit', structure(false), { hint: 'Ctrl+-', keys: (k) => mod(k) && !k.alt && !k.shift && k.key === '-' }),
  cmd('selectColumn', 'colsSelect', 'edit', selectLines(false), { hint: 'Ctrl+Space', keys: (k) => mod(k) && !k.shift && !k.alt && k.key === ' ' }),
  cmd('selectRow', 'rowsSelect', 'edit', selectLines(true), { hint: 'Shift+Space', keys: (k) => k.shift && !mod(k) && !k.alt && k.key === ' ' }),
  cmd('insertDate', 'calendar', 'edit', (e) => typeIntoActive(e, todayText()), {
    hint: 'Ctrl+;',
    keys: (k) => mod(k) && !k.alt && !k.shift && k.key === ';',
  }),
  cmd('insertTime', 'clock', 'edit', (e) => typeIntoActive(e, nowText()), {
    hint: 'Ctrl+Shift+;',
    keys: (k) => mod(k) && !k.alt && ((k.shift && k.key === ';') || k.key === ':'),
  }),
  cmd('fillDown', 'arrowDownToLine', 'edit', fill(true), { hint: 'Ctrl+D', keys: ctrlKey('d') }),
  cmd('fillRight', 'arrowRightToLine', 'edit', fill(false), { hint: 'Ctrl+R', keys: ctrlKey('r') }),
  cmd('autoSum', 'sigma', 'edit', autoSum, { hint: 'Alt+=', keys: (k) => k.alt && !mod(k) && !k.shift && k.key === '=' }),
  cmd('removeSheet', 'minusSquare', 'edit', (e) => {
    const wb = e.ws.store.state.workbook;
    if (wb && e.grid.sheet) return e.ws.command('sheet.command.remove-sheet', { unitId: wb.unitId, subUnitId: e.grid.sheet.id });
  }),
  cmd('newSheet', 'sheetPlus', 'edit', newSheet, { hint: 'Shift+F11', keys: fnKey('f11', { shift: true }) }),
  cmd('prevSheet', 'chevronLeft', 'view', stepSheet(-1), { hint: 'Ctrl+PageUp', keys: fnKey('pageup', { ctrl: true }) }),
  cmd('nextSheet', 'chevronRight', 'view', stepSheet(1), { hint: 'Ctrl+PageDown', keys: fnKey('pagedown', { ctrl: true }) }),
  cmd('calculateNow', 'calculator', 'data', (e) => e.ws.calculateNow(), { hint: 'F9', keys: fnKey('f9') }),

  // Format
  cmd('openFormatCells', 'settings', 'format', (e) => e.app.openFormatCells(), { hint: 'Ctrl+1', keys: ctrlKey('1') }),
  cmd('bold', 'bold', 'format', onSelection('sheet.command.set-bold'), { hint: 'Ctrl+B', keys: ctrlKey('b') }),
  cmd('italic', 'italic', 'format', onSelection('sheet.command.set-italic'), { hint: 'Ctrl+I', keys: ctrlKey('i') }),
  cmd('underline', 'underline', 'format', onSelection('sheet.command.set-underline'), { hint: 'Ctrl+U', keys: ctrlKey('u') }),
  cmd('strike', 'strike', 'format', onSelection('sheet.command.set-range-stroke'), { hint: 'Ctrl+5', keys: ctrlKey('5') }),
  cmd('fontIncrease', 'fontUp', 'format', onSelection('sheet.command.set-range-font-increase')),
  cmd('fontDecrease', 'fontDown', 'format', onSelection('sheet.command.set-range-font-decrease')),
  cmd('setFontFamily', 'type', 'format', (e, v) => onSelection('sheet.command.set-font-family', { value: String(v) })(e)),
  cmd('setFontSize', 'type', 'format', (e, v) => onSelection('sheet.command.set-font-size', { value: Number(v) })(e)),
  cmd('setFontColor', 'baseline', 'format', colour('sheet.command.set-text-color', 'sheet.command.reset-text-color')),
  cmd('setBackground', 'paintBucket', 'format', colour('sheet.command.set-background-color', 'sheet.command.reset-background-color')),
  cmd('setBorder', 'border', 'format', (e, v) => onSelection('sheet.command.set-border-position', { value: String(v), style: 1, color: '#000000' })(e)),
  cmd('alignLeft', 'alignLeft', 'format', onSelection('sheet.command.set-horizontal-text-align', { value: 1 })),
  cmd('alignCenter', 'alignCenter', 'format', onSelection('sheet.command.set-horizontal-text-align', { value: 2 })),
  cmd('alignRight', 'alignRight', 'format', onSelection('sheet.command.set-horizontal-text-align', { value: 3 })),
  cmd('alignTop', 'alignTop', 'format', onSelection('sheet.command.set-vertical-text-align', { value: 1 })),
  cmd('alignMiddle', 'alignMiddle', 'format', onSelection('sheet.command.set-vertical-text-align', { value: 2 })),
  cmd('alignBottom', 'alignBottom', 'format', onSelection('sheet.command.set-vertical-text-align', { value: 3 })),
  cmd('wrap', 'wrap', 'format', onSelection('sheet.command.set-text-wrap')),
  cmd('mergeAll', 'merge', 'format', onSelection('sheet.command.add-worksheet-merge-all')),
  cmd('mergeCenter', 'merge', 'format', async (e) => {
    const r = await onSelection('sheet.command.add-worksheet-merge-all')(e);
    if (r?.ok) await onSelection('sheet.command.set-horizontal-text-align', { value: 2 })(e);
  }),
  cmd('unmerge', 'unmerge', 'format', onSelection('sheet.command.remove-worksheet-merge')),
  cmd('setNumberFormat', 'hash', 'format', (e, v) => setPattern(e, String(v))),
  cmd('currency', 'lira', 'format', (e) => setPattern(e, CURRENCY_PATTERN)),
  cmd('percent', 'percent', 'format', (e) => setPattern(e, PERCENT_PATTERN)),
  cmd('thousands', 'thousands', 'format', (e) => setPattern(e, '#,##0.00')),
  cmd('addDecimal', 'decimalsUp', 'format', (e) => setPattern(e, stepDecimals(activePattern(e), 1))),
  cmd('subtractDecimal', 'decimalsDown', 'format', (e) => setPattern(e, stepDecimals(activePattern(e), -1))),
  cmd('hideRows', 'eyeOff', 'format', onSelection('sheet.command.set-row-hidden')),
  cmd('showRows', 'eye', 'format', onSelection('sheet.command.set-specific-rows-visible')),
  cmd('hideCols', 'eyeOff', 'format', onSelection('sheet.command.set-col-hidden')),
  cmd('showCols', 'eye', 'format', onSelection('sheet.command.set-specific-cols-visible')),
  cmd('rowHeight', 'rowsSelect', 'format', (e, v) => onSelection('sheet.command.set-worksheet-row-height', { value: Number(v) })(e)),
  cmd('colWidth', 'colsSelect', 'format', (e, v) => onSelection('sheet.command.set-worksheet-col-width', { value: Number(v) })(e)),
  cmd('autofitRows', 'rowsSelect', 'format', autofit('row')),
  cmd('autofitCols', 'colsSelect', 'format', autofit('col')),
  cmd('applyCellStyle', 'palette', 'format', async (e, v) => {
    const preset = rt.cellStyles.find((s) => s.label === v);
    if (!preset) return;
    await onSelection('sheet.command.set-background-color', { value: preset.fill })(e);
    await onSelection('sheet.command.set-text-color', { value: preset.color })(e);
    if (preset.bold) await onSelection('sheet.command.set-bold')(e);
  }),
  cmd('condFmtPanel', 'condFmt', 'format', () => shellRequests.fire({ kind: 'condPanel' })),
  cmd('clearRangeCondRule', 'condFmt', 'format', onSelection('sheet.command.clear-range-conditional-rule')),
  cmd('clearSheetCondRule', 'condFmt', 'format', onSheet('sheet.command.clear-worksheet-conditional-rule')),
  // A rule with values to type: its dialog; `arg` names the preset ("new" offers every kind).
  cmd('condFmtRule', 'condFmt', 'format', (_e, preset) =>
    shellRequests.fire(preset === 'new' ? { kind: 'condRule', preset: 'greaterThan', choose: true } : { kind: 'condRule', preset: String(preset) }),
  ),
  // Bars, scales and icon sets go straight onto the selection; `arg` is the rule record.
  cmd('condFmtQuick', 'condFmt', 'format', (e, rule) => {
    const t = target(e);
    if (t && rule && typeof rule === 'object') return e.ws.command('sheet.command.add-conditional-rule', { ...t, rule });
  }),

  // Data
  cmd('sortAsc', 'sortAsc', 'data', (e) => {
    const sheet = e.grid.sheet;
    const r = lastRange(e);
    if (sheet && r) return e.ws.command('sheet.command.sort-range-asc', { subUnitId: sheet.id, range: r });
  }),
  cmd('sortDesc', 'sortDesc', 'data', (e) => {
    const sheet = e.grid.sheet;
    const r = lastRange(e);
    if (sheet && r) return e.ws.command('sheet.command.sort-range-desc', { subUnitId: sheet.id, range: r });
  }),
  cmd(
    'toggleFilter',
    'filter',
    'data',
    (e) => {
      const sheet = e.grid.sheet;
      const r = lastRange(e);
      if (sheet && r) return e.ws.command('sheet.command.smart-toggle-filter', { subUnitId: sheet.id, range: r });
    },
    { hint: 'Ctrl+Shift+L', keys: ctrlKey('l', true) },
  ),
  cmd('customSort', 'sort', 'data', () => shellRequests.fire({ kind: 'customSort' })),
  cmd('clearFilter', 'filterX', 'data', onSheet('sheet.command.clear-filter-criteria')),
  cmd('reapplyFilter', 'refresh', 'data', onSheet('sheet.command.re-calc-filter')),
  cmd('importFromWeb', 'globe', 'data', (e, v) => (typeof v === 'string' && v.trim() ? importFromWeb(e.ws, v.trim()) : undefined)),
  ...DATA_COMMANDS,

  // View
  cmd('toggleGridlines', 'grid', 'view', onSheet('sheet.command.toggle-gridlines')),
  cmd('freezeSelection', 'freeze', 'view', onSheet('sheet.command.set-selection-frozen')),
  cmd('freezeFirstRow', 'freezeRow', 'view', onSheet('sheet.command.set-first-row-frozen')),
  cmd('freezeFirstCol', 'freezeCol', 'view', onSheet('sheet.command.set-first-column-frozen')),
  cmd('cancelFreeze', 'unfreeze', 'view', onSheet('sheet.command.set-row-frozen', { value: -1 })),
  cmd('setZoom', 'zoomIn', 'view', setZoom),
  cmd('zoomToSelection', 'zoomFit', 'view', (e) => {
    const range = lastRange(e);
    if (!range) return;
    return setZoom(e, zoomToFit(range, e.grid.viewWidth * (e.grid.sheet?.zoomRatio || 1), e.grid.viewHeight * (e.grid.sheet?.zoomRatio || 1)) * 100);
  }),
  cmd('togglePageBreaks', 'pageBreak', 'view', (e) => e.app.togglePageBreaks()),
  cmd('normalView', 'page', 'view', (e) => {
    e.app.normalView();
    return setZoom(e, 100);
  }),
  ...RECORDER_COMMANDS,
  ...CHART_COMMANDS,
  ...PAGE_COMMANDS,
  ...COMMENT_COMMANDS,
  ...TABLE_COMMANDS,
];

export const commandById: ReadonlyMap<string, Command> = new Map(COMMANDS.map((c) => [c.id, c]));

/** Whether a command can run now. */
export function isEnabled(c: Command, env: Pick<CommandEnv, 'busy' | 'grid'>): boolean {
  if (c.later) return false;
  if (c.group === 'file') return !env.busy;
  return !!env.grid.sheet;
}

/** Runs a command by id when it is enabled. */
export function runCommand(env: CommandEnv, id: string, arg?: unknown): void {
  const c = commandById.get(id);
  if (!c || !isEnabled(c, env)) return;
  void c.perform(env, arg);
}

/**
 * The command a key press means. `inText` is true while the focus is in a text field or the cell
 * editor: only the commands marked for it answer then.
 */
export function commandForKey(k: KeyInput, inText: boolean): Command | null {
  for (const c of COMMANDS) {
    if (c.keys?.(k) && (!inText || c.inText)) return c;
  }
  return null;
}

/** Tooltip text: the label and the shortcut in parentheses. */
export function tooltip(c: Command): string {
  const base = c.hint ? `${c.label} (${c.hint})` : c.label;
  return c.later ? `${base} — ${rt.later}` : base;
}

/** Quick-access ids that differ from the command ids. */
export const QAT_COMMAND: Record<string, string> = {
  new: 'newBook',
  history: 'toggleHistory',
  find: 'openFind',
  replace: 'openReplace',
  condFmt: 'condFmtPanel',
  filter: 'toggleFilter',
  validation: 'dataValidationPanel',
  freeze: 'freezeSelection',
  gridlines: 'toggleGridlines',
};

export const qatCommand = (qatId: string) => commandById.get(QAT_COMMAND[qatId] ?? qatId) ?? null;
