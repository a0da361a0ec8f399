import type { AuditArrow } from './audit-arrows';
import { DisposableStore, Emitter, type Disposable } from '../base/events';
import type { EngineSelection, PageBreakLayout, Range, SheetInfo } from '../base/protocol';
import type { Workspace } from '../state/workspace';
import { canvasMeasure, fitSizes } from './autofit';
import { union } from './fill';
import { AxisGeometry } from './geometry';
import type { Direction, GridAction } from './keys';
import { GridLayout } from './layout';
import { extendTo, fromEngine, jumpTarget, selectAll, selectCell, type GridSelection } from './selection';
import { parseTsv, toHtmlTable, toTsv } from './tsv';
import { askValidation } from './validation-alert';
import { fail } from '../base/result';

/** The system clipboard as far as the grid uses it; both reject when the platform refuses. */
export interface SystemClipboard {
  readText(): Promise<string>;
  write(text: string, html: string): Promise<void>;
}

/** A copied or cut range, outlined until Escape or until a cut is pasted. */
export interface CopiedRange {
  sheetId: string;
  range: Range;
  cut: boolean;
  /** The outline moves unless the animations setting is off. */
  animated: boolean;
}

/** Above this many cells a copy stays inside the program. */
const MAX_SYSTEM_COPY_CELLS = 1_000_000;

/** Clipboard texts compare without the line break some programs add at the end. */
const sameClipText = (a: string, b: string) => a.replace(/\r\n?/g, '\n').replace(/\n$/, '') === b.replace(/\r\n?/g, '\n').replace(/\n$/, '');

export interface EditState {
  row: number;
  col: number;
  text: string;
  /** enter: started by typing (arrows commit); edit: F2, double-click or the formula bar (arrows move the caret). */
  mode: 'enter' | 'edit';
  /** Where the caret is being typed: the cell or the formula bar. */
  origin: 'cell' | 'bar';
  /** Bumped when the text is replaced from outside the element being typed in. */
  revision: number;
}

export type GridChange = 'cells' | 'overlay' | 'edit' | 'scroll' | 'input';

const DELTA: Record<Direction, [number, number]> = { up: [-1, 0], down: [1, 0], left: [0, -1], right: [0, 1] };

/**
 * The grid's behaviour without the DOM: geometry, selection, scrolling and
 * the cell edit, speaking to the engine through the workspace.
 */
export class GridController implements Disposable {
  readonly changed = new Emitter<GridChange>();
  /** A filter button was pressed: the column, and the button's bottom-right corner in client pixels. */
  readonly filterButton = new Emitter<{ col: number; x: number; y: number }>();
  sheet: SheetInfo | null = null;
  rows = new AxisGeometry(0, 24);
  cols = new AxisGeometry(0, 88);
  selection: GridSelection = selectCell(0, 0, []);
  scrollX = 0;
  scrollY = 0;
  /** Size of the grid area in sheet pixels. */
  viewWidth = 0;
  viewHeight = 0;
  edit: EditState | null = null;
  /** The active cell's editable text, for the formula bar. */
  activeInput = '';
  copied: CopiedRange | null = null;
  /** The page-break display drawn over the sheet, or null. */
  pageBreaks: PageBreakLayout | null = null;
  /** The text this page last put on the system clipboard: reading it back means an internal copy. */
  private lastWritten: string | null = null;
  private inputRequest = 0;
  /** Bumped by every local selection change, so that late engine answers do not undo newer moves. */
  private selectionVersion = 0;
  private readonly subs = new DisposableStore();

  constructor(readonly ws: Workspace) {
    this.subs.add(
      ws.cellsChanged.on(({ sheetId, range }) => {
        if (!this.sheet || sheetId !== this.sheet.id) return;
        this.changed.fire('cells');
        const a = this.selection.active;
        if (!range || (a.row >= range.startRow && a.row <= range.endRow && a.col >= range.startColumn && a.col <= range.endColumn)) void this.readActiveInput();
      }),
    );
  }

  dispose(): void {
    this.subs.dispose();
  }

  /** Tracer arrows of the formula auditing panel, for the active sheet. */
  auditArrows: AuditArrow[] = [];

  setAuditArrows(arrows: AuditArrow[]): void {
    this.auditArrows = arrows;
    this.changed.fire('overlay');
  }

  setPageBreaks(layout: PageBreakLayout | null): void {
    this.pageBreaks = layout;
    this.changed.fire('overlay');
  }

  get cache() {
    return this.sheet ? this.ws.cache(this.sheet.id) : null;
  }

  /** The row header widens when the row numbers in view need more digits than its width holds. */
  get headerWidth(): number {
    if (!this.sheet || this.sheet.rowHeader.hidden) return 0;
    const base = this.sheet.rowHeader.width ?? 46;
    const lastInView = this.rows.indexAt(this.rows.offsetOf(this.frozenRows) + this.scrollY + this.viewHeight) + 1;
    return Math.max(base, String(lastInView).length * 7 + 10);
  }

  get headerHeight(): number {
    return this.sheet?.columnHeader.hidden ? 0 : (this.sheet?.columnHeader.height ?? 20);
  }

  get frozenRows(): number {
    const f = this.sheet?.freeze;
    return f && f.ySplit > 0 ? Math.max(0, f.startRow >= 0 ? f.startRow : f.ySplit) : 0;
  }

  get frozenCols(): number {
    const f = this.sheet?.freeze;
    return f && f.xSplit > 0 ? Math.max(0, f.startColumn >= 0 ? f.startColumn : f.xSplit) : 0;
  }

  /** Takes a new record of the active sheet; another sheet resets scroll and selection from the engine. */
  setSheet(sheet: SheetInfo): void {
    const switched = this.sheet?.id !== sheet.id;
    this.sheet = sheet;
    this.rows = new AxisGeometry(sheet.rowCount, sheet.defaultRowHeight || 24, sheet.rows);
    this.cols = new AxisGeometry(sheet.columnCount, sheet.defaultColumnWidth || 88, sheet.columns);
    if (switched) {
      this.edit = null;
      this.scrollX = 0;
      this.scrollY = 0;
      this.selection = fromEngine(sheet.selection?.ranges ?? [], sheet.selection?.active ?? { row: 0, col: 0 });
      this.selectionVersion++;
      this.changed.fire('edit');
      this.changed.fire('scroll');
      void this.readActiveInput();
    }
    this.changed.fire('cells');
    this.changed.fire('overlay');
  }

  layout(): GridLayout {
    return new GridLayout({
      rows: this.rows,
      cols: this.cols,
      headerWidth: this.headerWidth,
      headerHeight: this.headerHeight,
      frozenRows: this.frozenRows,
      frozenCols: this.frozenCols,
      scrollX: this.scrollX,
      scrollY: this.scrollY,
      width: this.viewWidth,
      height: this.viewHeight,
    });
  }

  scrollExtent(): { w: number; h: number } {
    return GridLayout.scrollExtent(this.rows, this.cols, this.frozenRows, this.frozenCols);
  }

  setScroll(x: number, y: number): void {
    if (x === this.scrollX && y === this.scrollY) return;
    this.scrollX = x;
    this.scrollY = y;
    this.changed.fire('cells');
    this.changed.fire('overlay');
  }

  setViewSize(w: number, h: number): void {
    this.viewWidth = w;
    this.viewHeight = h;
    this.changed.fire('cells');
    this.changed.fire('overlay');
  }

  // --- selection ------------------------------------------------------------------

  /**
   * A selection the user makes (pointer, menus, name box, commands). Typing still queued from before it must not
   * move past it, and an edit still waiting for a move does not open.
   */
  select(sel: GridSelection, report = true, reveal = true): void {
    this.overtaking?.();
    this.openTicket++;
    this.place(sel, report, reveal);
  }

  /** Set by the keyboard part: settles what was typed before a selection the user makes. */
  overtaking: (() => void) | null = null;

  /** A selection reached by keys or given by the engine, in the order of the keys. */
  private place(sel: GridSelection, report = true, reveal = true): void {
    const before = this.selection.active;
    this.selection = sel;
    this.selectionVersion++;
    if (reveal) this.reveal(sel.focus.row, sel.focus.col);
    this.changed.fire('overlay');
    if (report) this.reportSelection();
    if (before.row !== sel.active.row || before.col !== sel.active.col) void this.readActiveInput();
  }

  reportSelection(): void {
    if (this.sheet) this.ws.setSelection(this.sheet.id, this.selection.ranges, this.selection.active);
  }

  reveal(row: number, col: number): void {
    const next = this.layout().scrollToShow(row, col);
    if (next.scrollX !== this.scrollX || next.scrollY !== this.scrollY) {
      this.setScroll(next.scrollX, next.scrollY);
      this.changed.fire('scroll');
    }
  }

  private merges(): Range[] {
    return this.sheet?.merges ?? [];
  }

  private filled(row: number, col: number): boolean {
    const c = this.cache?.cell(row, col);
    return !!c && c.text !== '';
  }

  private pageRows(): number {
    const span = this.layout().scrollRows();
    return Math.max(1, span.last - span.first);
  }

  /** Moves or extends the selection for a navigation key. */
  navigate(action: GridAction): void {
    if (!this.sheet) return;
    const sel = this.selection;
    const from = action.kind !== 'selectAll' && 'extend' in action && action.extend ? sel.focus : sel.active;
    let to = { ...from };
    const lastRow = this.rows.count - 1;
    const lastCol = this.cols.count - 1;
    switch (action.kind) {
      case 'move': {
        const [dr, dc] = DELTA[action.dir];
        if (action.jump) {
          // The engine knows the whole sheet; the cache only what was in view.
          void this.jump(action.dir, action.extend);
          return;
        }
        if (dr) to.row = this.rows.stepVisible(from.row, dr);
        else {
          // Leave a merged area from its far edge.
          const m = !action.extend ? this.merges().find((g) => from.row >= g.startRow && from.row <= g.endRow && from.col >= g.startColumn && from.col <= g.endColumn) : undefined;
          to.col = this.cols.stepVisible(m ? (dc > 0 ? m.endColumn : m.startColumn) : from.col, dc);
        }
        if (dr && !action.extend) {
          const m = this.merges().find((g) => from.row >= g.startRow && from.row <= g.endRow && from.col >= g.startColumn && from.col <= g.endColumn);
          if (m && !action.jump) to.row = this.rows.stepVisible(dr > 0 ? m.endRow : m.startRow, dr);
        }
        break;
      }
      case 'page': {
        const n = this.pageRows();
        to.row = this.rows.stepVisible(from.row, action.dir === 'down' ? n : -n);
        const delta = this.rows.offsetOf(to.row) - this.rows.offsetOf(from.row);
        this.setScroll(this.scrollX, Math.max(0, Math.min(this.scrollY + delta, this.scrollExtent().h)));
        this.changed.fire('scroll');
        break;
      }
      case 'home':
        to = { row: action.sheetStart ? this.rows.nextVisible(0, 1) : from.row, col: this.cols.nextVisible(0, 1) };
        break;
      case 'end':
        if (action.sheetEnd) {
          to.row = jumpTarget(from.row, 1, lastRow, (r) => this.filled(r, from.col));
          to.col = jumpTarget(from.col, 1, lastCol, (c) => this.filled(to.row, c));
        } else to.col = jumpTarget(from.col, 1, lastCol, (c) => this.filled(from.row, c));
        break;
      case 'selectAll':
        this.place(selectAll(this.rows.count, this.cols.count, sel.active), true, false);
        return;
      default:
        return;
    }
    const extend = 'extend' in action && action.extend;
    this.place(extend ? extendTo(sel, to, this.merges()) : selectCell(to.row, to.col, this.merges()));
  }

  private async jump(dir: Direction, extend: boolean): Promise<void> {
    if (!this.sheet) return;
    const sheetId = this.sheet.id;
    const version = this.selectionVersion;
    const from = extend ? this.selection.focus : this.selection.active;
    const to = await this.ws.jump(sheetId, from.row, from.col, dir);
    if (!to || !this.sheet || this.sheet.id !== sheetId || version !== this.selectionVersion) return;
    const [dr, dc] = DELTA[dir];
    const target = { row: dr ? this.nextVisibleRow(to.row, dr) : to.row, col: dc ? this.nextVisibleCol(to.col, dc) : to.col };
    this.place(extend ? extendTo(this.selection, target, this.merges()) : selectCell(target.row, target.col, this.merges()));
  }

  /** Takes the selection the engine reports after a command, unless the user moved on meanwhile. */
  private adoptSelection(sel: EngineSelection | undefined, version: number): boolean {
    if (!sel || !this.sheet || sel.sheetId !== this.sheet.id) return false;
    if (version !== this.selectionVersion) {
      // The engine moved after the user had chosen another cell: tell it again where the user is,
      // or the next command (a format, a paste) would act on the cell the engine moved to.
      this.reportSelection();
      return false;
    }
    this.place(fromEngine(sel.ranges, sel.active), false);
    // The engine's own answer is no user move: answers of later queued commands still apply.
    this.selectionVersion = version;
    return true;
  }

  async undo(): Promise<void> {
    const version = this.selectionVersion;
    const r = await this.ws.undo();
    this.adoptSelection(r?.selection, version);
  }

  async redo(): Promise<void> {
    const version = this.selectionVersion;
    const r = await this.ws.redo();
    this.adoptSelection(r?.selection, version);
  }

  private nextVisibleRow(r: number, dir: number): number {
    return this.rows.isHidden(r) ? this.rows.nextVisible(r, dir > 0 ? -1 : 1) : r;
  }

  private nextVisibleCol(c: number, dir: number): number {
    return this.cols.isHidden(c) ? this.cols.nextVisible(c, dir > 0 ? -1 : 1) : c;
  }

  /** Enter/Tab outside the editor: the engine moves the active cell (inside a block it walks the block). */
  enterMove(dir: Direction, keycode: 'Enter' | 'Tab'): Promise<void> {
    return this.track(this.enterMoveNow(dir, keycode));
  }

  private async enterMoveNow(dir: Direction, keycode: 'Enter' | 'Tab'): Promise<void> {
    if (!this.sheet) return;
    const sheetId = this.sheet.id;
    const version = this.selectionVersion;
    // The engine may turn Enter into another move (the Enter direction setting): adopt where it ended.
    const r = await this.ws.commandWithSelection('sheet.command.move-selection-enter-tab', { subUnitId: sheetId, direction: dir, keycode });
    if (!r.ok) return;
    if (r.value.selection) {
      this.adoptSelection(r.value.selection, version);
      return;
    }
    const fresh = await this.ws.refreshSheet();
    if (!fresh || fresh.id !== sheetId) return;
    if (version === this.selectionVersion) this.place(fromEngine(fresh.selection.ranges, fresh.selection.active), false);
    else this.reportSelection();
  }

  async readActiveInput(): Promise<void> {
    if (!this.sheet) return;
    const { row, col } = this.selection.active;
    const ticket = ++this.inputRequest;
    const text = await this.ws.cellInput(this.sheet.id, row, col);
    if (ticket !== this.inputRequest || text === null) return;
    this.activeInput = text;
    this.changed.fire('input');
  }

  // --- editing --------------------------------------------------------------------

  /** A commit's move or an Enter/Tab move still on its way to the engine. */
  private settling: Promise<unknown> | null = null;
  /** Set while an edit waits for such a move before it opens: keys pressed meanwhile queue behind it. */
  opening: Promise<unknown> | null = null;

  /** The selection version when the move started: a click since then decides the cell, not the move. */
  private settlingVersion = -1;

  /** Changes on Escape and on selections by the user: an edit waiting for a move opens only if it did not. */
  private openTicket = 0;

  /** Whether an edit opened now would first wait for a move under way. */
  editWaits(): boolean {
    return !!this.settling && this.settlingVersion === this.selectionVersion;
  }

  private track<T>(work: Promise<T>): Promise<T> {
    const tracked = work.finally(() => {
      if (this.settling === tracked) this.settling = null;
    });
    this.settling = tracked;
    this.settlingVersion = this.selectionVersion;
    return tracked;
  }

  /**
   * Opens the editor on the active cell: with `typed` it replaces the content, else it shows the cell's input text.
   * `typed` may be a function reading the editor's text at the moment the edit opens: keys typed right after
   * Enter or Tab wait for that move, so they land in the cell the move reaches.
   */
  async startEdit(typed: string | null | (() => string), origin: 'cell' | 'bar' = 'cell'): Promise<void> {
    if (!this.sheet || this.edit) return;
    if (this.settling && this.settlingVersion === this.selectionVersion) {
      const ticket = this.openTicket;
      const wait = this.settling.catch(() => undefined);
      this.opening = wait;
      await wait;
      if (this.opening === wait) this.opening = null;
      // Escape or a selection by the user since then: this edit belonged to the cell the move would have reached.
      if (!this.sheet || this.edit || ticket !== this.openTicket) return;
    }
    if (typeof typed === 'function') typed = typed();
    const { row, col } = this.selection.active;
    this.reveal(row, col);
    if (typed !== null) {
      this.edit = { row, col, text: typed, mode: 'enter', origin, revision: 0 };
      this.changed.fire('edit');
      return;
    }
    // Open at once with what is known, then take the engine's text unless the user typed meanwhile.
    const shown = this.activeInput;
    this.edit = { row, col, text: shown, mode: 'edit', origin, revision: 1 };
    this.changed.fire('edit');
    const text = await this.ws.cellInput(this.sheet.id, row, col);
    if (text !== null && this.edit && this.edit.row === row && this.edit.col === col && this.edit.revision === 1 && this.edit.text === shown) {
      this.edit = { ...this.edit, text, revision: 2 };
      this.changed.fire('edit');
    }
  }

  updateEdit(text: string, origin: 'cell' | 'bar'): void {
    if (!this.edit) return;
    this.edit = { ...this.edit, text, origin, revision: this.edit.revision };
    this.changed.fire('edit');
  }

  /** Closes the edit without committing; an edit still waiting for a move will not open either. */
  cancelEdit(): void {
    this.openTicket++;
    if (!this.edit) return;
    this.edit = null;
    this.changed.fire('edit');
    this.changed.fire('overlay');
  }

  /** Commits the edit; then moves like Enter/Tab when `move` is given. False when the engine refused. */
  commitEdit(move: { dir: Direction; keycode: 'Enter' | 'Tab' } | null): Promise<boolean> {
    const work = this.commitEditNow(move);
    return move ? this.track(work) : work;
  }

  private async commitEditNow(move: { dir: Direction; keycode: 'Enter' | 'Tab' } | null): Promise<boolean> {
    if (!this.sheet || !this.edit) return true;
    const pending = this.edit;
    const version = this.selectionVersion;
    // Closed at once, so that keys pressed meanwhile act on the grid and reach the engine after the edit.
    this.edit = null;
    this.changed.fire('edit');
    let r = await this.ws.commitEdit(this.sheet.id, pending.row, pending.col, pending.text);
    if (r.ok && !r.value.ok && r.value.validation && this.sheet) {
      const answer = await askValidation(r.value.validation);
      if (answer === 'cancel') {
        this.changed.fire('overlay');
        return false;
      }
      r = answer === 'yes' ? await this.ws.commitEdit(this.sheet.id, pending.row, pending.col, pending.text, true) : fail('refused', '');
    }
    if (!r.ok || !r.value.ok) {
      // Refused: the user's text comes back for correction (the message is in the status line).
      if (!this.edit) {
        this.edit = { ...pending, origin: 'cell', revision: pending.revision + 1 };
        this.changed.fire('edit');
      }
      return false;
    }
    this.changed.fire('overlay');
    // A cell chosen while the commit was under way wins over the move.
    if (move && version === this.selectionVersion) await this.enterMoveNow(move.dir, move.keycode);
    return true;
  }

  // --- structure ------------------------------------------------------------------

  /** Sets the size of rows or columns `first..last` (a header edge drag). */
  resize(axis: 'row' | 'col', first: number, last: number, size: number): void {
    if (!this.sheet) return;
    const value = Math.max(axis === 'row' ? 4 : 8, Math.round(size));
    const range =
      axis === 'row'
        ? { startRow: first, endRow: last, startColumn: 0, endColumn: this.cols.count - 1 }
        : { startRow: 0, endRow: this.rows.count - 1, startColumn: first, endColumn: last };
    const id = axis === 'row' ? 'sheet.command.set-worksheet-row-height' : 'sheet.command.set-worksheet-col-width';
    void this.ws.command(id, { subUnitId: this.sheet.id, ranges: [range], value });
  }

  /** Fits rows or columns `first..last` to their content (a double-click on a header border). */
  async autofit(axis: 'row' | 'col', first: number, last: number): Promise<void> {
    if (!this.sheet) return;
    const sheet = this.sheet;
    const reply = await this.ws.fitTexts(sheet.id, axis, first, last);
    if (!reply || this.sheet?.id !== sheet.id) return;
    const sizes = fitSizes({
      axis,
      first,
      last,
      items: reply.items,
      styles: reply.styles,
      sheetDefault: sheet.defaultStyle,
      defaultSize: axis === 'row' ? sheet.defaultRowHeight || 24 : sheet.defaultColumnWidth || 88,
      columnWidth: (c) => this.cols.sizeOf(c),
      measure: canvasMeasure,
    });
    await this.ws.command('sheet.command.set-axis-sizes', { subUnitId: sheet.id, axis, sizes });
  }

  /** Moves the cells of `from` to `to` (a drag by the selection's border); the engine may ask first. */
  async moveRange(from: Range, to: Range): Promise<void> {
    if (!this.sheet) return;
    const sheetId = this.sheet.id;
    const r = await this.ws.commandWithSelection('sheet.command.move-range', { subUnitId: sheetId, fromRange: from, toRange: to });
    if (r.ok && r.value.ok) this.select(fromEngine([to], { row: to.startRow, col: to.startColumn }), true, false);
  }

  /** Takes the engine's selection (after a command the engine ran on the user's answer). */
  async followEngineSelection(): Promise<void> {
    const sheetId = this.sheet?.id;
    const fresh = await this.ws.refreshSheet();
    if (fresh && fresh.id === sheetId) this.place(fromEngine(fresh.selection.ranges, fresh.selection.active), false);
  }

  clearSelection(): void {
    if (!this.sheet) return;
    void this.ws.command('sheet.command.clear-selection-content', { subUnitId: this.sheet.id, ranges: this.selection.ranges });
  }

  // --- fill handle ------------------------------------------------------------------

  /** Fills `target` from `source`; on success the selection spans both. False when the engine refused. */
  async autoFill(source: Range, target: Range): Promise<boolean> {
    if (!this.sheet) return false;
    const sheetId = this.sheet.id;
    const r = await this.ws.command('sheet.command.auto-fill', { subUnitId: sheetId, sourceRange: source, targetRange: target });
    if (!r.ok || this.sheet?.id !== sheetId) return false;
    const all = union(source, target);
    const active = this.selection.active;
    const focus = { row: active.row === all.startRow ? all.endRow : all.startRow, col: active.col === all.startColumn ? all.endColumn : all.startColumn };
    this.select({ ranges: [all], active, focus }, true, false);
    return true;
  }

  // --- clipboard --------------------------------------------------------------------

  /** Copies or cuts the last selected range in the engine, and puts its display texts on the system clipboard. */
  async copy(cut: boolean, clip: SystemClipboard | null): Promise<void> {
    if (!this.sheet) return;
    const sheetId = this.sheet.id;
    const last = this.selection.ranges[this.selection.ranges.length - 1];
    const range = {
      ...last,
      endRow: Math.min(last.endRow, this.rows.count - 1),
      endColumn: Math.min(last.endColumn, this.cols.count - 1),
    };
    const r = await this.ws.command(cut ? 'sheet.command.cut' : 'sheet.command.copy', { subUnitId: sheetId, range });
    if (!r.ok) return;
    const copied: CopiedRange = { sheetId, range, cut, animated: true };
    this.copied = copied;
    this.lastWritten = null;
    this.changed.fire('overlay');
    const settings = await this.ws.settings();
    if (this.copied === copied && settings?.animations === false) {
      this.copied = { ...copied, animated: false };
      this.changed.fire('overlay');
    }
    const cells = (range.endRow - range.startRow + 1) * (range.endColumn - range.startColumn + 1);
    if (!clip || cells > MAX_SYSTEM_COPY_CELLS) return;
    const texts = await this.ws.displayTexts(sheetId, range);
    if (!texts || this.copied?.range !== range) return;
    const tsv = toTsv(texts);
    this.lastWritten = tsv;
    try {
      await clip.write(tsv, toHtmlTable(texts));
    } catch {
      // Without the system clipboard the copy still pastes inside the program.
      this.lastWritten = null;
    }
  }

  /** Ctrl+V: the system clipboard's text decides between an internal paste and text from another program. */
  async paste(clip: SystemClipboard | null): Promise<void> {
    let text: string | null = null;
    if (clip) {
      try {
        text = await clip.readText();
      } catch {
        text = null;
      }
    }
    await this.pasteText(text);
  }

  /** Pastes `text` from the clipboard at the active cell; null (unreadable) pastes what was copied inside the program. */
  async pasteText(text: string | null): Promise<void> {
    if (!this.sheet) return;
    const subUnitId = this.sheet.id;
    const { row, col } = this.selection.active;
    const internal = text === null || text === '' || (this.lastWritten !== null && sameClipText(text, this.lastWritten));
    if (internal) {
      if (text === '' && !this.copied) return;
      const cut = this.copied?.cut;
      const r = await this.ws.command('sheet.command.paste', { subUnitId, row, col });
      if (r.ok && cut) {
        // A cut pastes once.
        this.copied = null;
        this.lastWritten = null;
        this.changed.fire('overlay');
      }
      return;
    }
    const rows = parseTsv(text!);
    if (!rows.length) return;
    if (rows.length === 1 && rows[0].length === 1) await this.ws.command('sheet.command.paste-plain-text', { subUnitId, text: rows[0][0], row, col });
    else await this.ws.command('sheet.command.paste-text', { subUnitId, cells: rows, row, col });
  }

  /** The format painter waiting for its target: once, or sticky until Escape. */
  painter: 'once' | 'sticky' | null = null;

  /** Picks up the look of the selection for the format painter. */
  async pickUpFormat(sticky: boolean): Promise<void> {
    const range = this.selection.ranges[this.selection.ranges.length - 1];
    if (!this.sheet || !range) return;
    const id = sticky ? 'sheet.command.set-infinite-format-painter' : 'sheet.command.set-once-format-painter';
    // On at once: a click right after the button must paint (the engine takes the requests in order).
    const mode = sticky ? 'sticky' : 'once';
    this.painter = mode;
    this.changed.fire('overlay');
    const r = await this.ws.command(id, { subUnitId: this.sheet.id, range });
    if (!r.ok && this.painter === mode) {
      this.painter = null;
      this.changed.fire('overlay');
    }
  }

  /** Paints the picked-up look on the range just selected. */
  async paintFormat(range: Range): Promise<void> {
    if (!this.sheet || !this.painter) return;
    if (this.painter === 'once') this.painter = null;
    this.changed.fire('overlay');
    const r = await this.ws.command('sheet.command.apply-format-painter', { subUnitId: this.sheet.id, range });
    if (!r.ok) this.painter = null;
  }

  cancelPainter(): void {
    if (!this.painter) return;
    this.painter = null;
    this.changed.fire('overlay');
    if (this.sheet) void this.ws.command('sheet.command.cancel-format-painter', { subUnitId: this.sheet.id });
  }

  /**
   * Adds a symbol at the end of the selection's first cell: into the open edit, or as if typed after the
   * cell's text. A formula opens in the editor with the symbol, for the user to finish.
   */
  async insertSymbol(symbol: string): Promise<void> {
    if (!this.sheet) return;
    if (this.edit) {
      this.updateEdit(this.edit.text + symbol, this.edit.origin);
      return;
    }
    const first = this.selection.ranges[0];
    const row = first ? first.startRow : this.selection.active.row;
    const col = first ? first.startColumn : this.selection.active.col;
    const text = (await this.ws.cellInput(this.sheet.id, row, col)) ?? '';
    if (text.startsWith('=')) {
      if (row !== this.selection.active.row || col !== this.selection.active.col) return;
      await this.startEdit(text + symbol);
      return;
    }
    await this.ws.commitEdit(this.sheet.id, row, col, text + symbol);
  }

  /** Escape: the copied range loses its outline (an internal paste still works). */
  clearCopied(): void {
    if (!this.copied) return;
    this.copied = null;
    this.changed.fire('overlay');
  }
}
