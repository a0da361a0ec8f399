import { DisposableStore, Emitter, type Disposable } from '../base/events';
import type {
  CellFunctionState,
  CellAddress,
  FitTextsReply,
  CommandReply,
  DownloadEvent,
  ExportCsvReply,
  FunctionInfo,
  SaveAction,
  SaveReply,
  UndoReply,
  KitChangedEvent,
  MemoryLog,
  Range,
  SessionState,
  SheetInfo,
  StyleRecord,
  ViewportReply,
  VbaProjectReply,
  WorkbookInfo,
} from '../base/protocol';
import { fail, ok, type Result } from '../base/result';
import type { Bridge } from '../bridge/bridge';
import { Store } from './store';
import { ViewportCache } from './viewport-cache';

/**
 * The UI's side of the engine session: keeps the store in step with the
 * engine's events and turns gestures into requests. Command failures are
 * shown in the status line.
 */
export class Workspace implements Disposable {
  readonly store = new Store();
  /** Cells changed: the grid redraws, the formula bar re-reads. */
  readonly cellsChanged = new Emitter<{ sheetId: string; range: Range | null }>();
  /** A file the engine hands over (a save without a dialog, a CSV export). */
  readonly download = new Emitter<DownloadEvent>();
  private readonly styles = new Map<number, StyleRecord>();
  private readonly caches = new Map<string, ViewportCache>();
  private readonly subs = new DisposableStore();
  private functions: Promise<FunctionInfo[]> | null = null;

  constructor(readonly bridge: Bridge) {
    this.subs.add(bridge.status.on((status) => this.store.dispatch({ type: 'connection', status })));
    this.subs.add(bridge.on<SessionState>('session.state', (session) => this.store.dispatch({ type: 'session', session })));
    this.subs.add(bridge.on<WorkbookInfo>('kit.workbook', (wb) => this.applyWorkbook(wb)));
    this.subs.add(bridge.on<KitChangedEvent>('kit.changed', (ev) => this.onChanged(ev)));
    this.subs.add(bridge.on<DownloadEvent>('session.download', (d) => this.download.fire(d)));
    this.subs.add(bridge.on<CellFunctionState>('python.cellFunctions', (state) => this.store.dispatch({ type: 'cellFunctions', state })));
    this.subs.add(
      bridge.reconnected.on(() => {
        // A new connection starts a new style table and may have missed changes.
        this.styles.clear();
        for (const c of this.caches.values()) c.clear();
        void this.refreshAll();
      }),
    );
  }

  start(): void {
    this.bridge.connect();
    void this.refreshAll();
  }

  dispose(): void {
    this.subs.dispose();
  }

  async refreshAll(): Promise<void> {
    void this.settings();
    const [session, wb] = await Promise.all([
      this.bridge.request<SessionState>('session.state'),
      this.bridge.request<WorkbookInfo>('kit.workbook'),
    ]);
    if (session.ok) this.store.dispatch({ type: 'session', session: session.value });
    const functions = await this.bridge.request<CellFunctionState>('python.cellFunctions.state');
    if (functions.ok) this.store.dispatch({ type: 'cellFunctions', state: functions.value });
    if (wb.ok) {
      this.applyWorkbook(wb.value);
      await this.refreshSheet();
    }
    this.cellsChanged.fire({ sheetId: this.store.state.sheet?.id ?? '', range: null });
  }

  async refreshSheet(): Promise<SheetInfo | null> {
    const id = this.store.state.workbook?.activeSheetId;
    if (!id) return null;
    const r = await this.bridge.request<SheetInfo>('kit.sheet', { sheetId: id });
    if (!r.ok) return null;
    this.store.dispatch({ type: 'sheet', sheet: r.value });
    return r.value;
  }

  cache(sheetId: string): ViewportCache {
    let c = this.caches.get(sheetId);
    if (!c) {
      c = new ViewportCache(sheetId, (p) => this.bridge.request<ViewportReply>('kit.viewport', p), this.styles);
      this.caches.set(sheetId, c);
    }
    return c;
  }

  // --- session -------------------------------------------------------------------

  setName(name: string): void {
    void this.bridge.request('session.setName', { name });
  }

  commitName(name: string): void {
    void this.bridge.request('session.commitName', { name });
  }

  /** Hands a web or mail address to the desktop (where the page cannot open windows itself). */
  async openExternal(url: string): Promise<boolean> {
    const r = await this.bridge.request<{ ok: boolean }>('session.openExternal', { url });
    return r.ok && r.value.ok;
  }

  setStatus(message: string): void {
    void this.bridge.request('session.setStatus', { message });
  }

  dropFiles(names: string[]): void {
    void this.bridge.request('session.dropFiles', { names });
  }

  /** Opens a chosen or dropped file, its bytes sent as they are; failures come back as the status message. */
  async openFile(file: File): Promise<void> {
    await this.bridge.requestWithBytes('session.open', { name: file.name }, file);
  }

  /** Asks the window's own open dialog; false when there is none (a browser: use the page's file input). */
  async openDialog(): Promise<boolean> {
    const r = await this.bridge.request<{ handled: boolean }>('session.openDialog');
    return r.ok && !!r.value?.handled;
  }

  /** Stops an open under way; the open workbook stays. */
  cancelOpen(): void {
    void this.bridge.request('session.cancelOpen');
  }

  newWorkbook(): void {
    void this.bridge.request('session.newWorkbook');
  }

  /** Replaces the open workbook by a template of the start page. */
  applyTemplate(id: string): void {
    void this.bridge.request('session.applyTemplate', { id });
  }

  /** Starts a save; the reply says whether to ask the memory question first. */
  /** Saves; with `skipWarning` false an Excel save may answer with what it would change first. */
  async save(action: SaveAction, skipWarning = false): Promise<SaveReply | null> {
    const r = await this.bridge.request<SaveReply>('session.save', { action, skipWarning });
    return r.ok ? r.value : null;
  }

  saveNative(includeMemory: boolean): void {
    void this.bridge.request('session.saveNative', { includeMemory });
  }

  /** Exports CSV; a non-empty list is what would be lost, and nothing was written yet. */
  async exportCsv(skipWarning: boolean): Promise<string[]> {
    const r = await this.bridge.request<ExportCsvReply>('session.exportCsv', { skipWarning });
    return r.ok ? (r.value?.lossList ?? []) : [];
  }

  dismissMacroNotice(): void {
    void this.bridge.request('session.dismissMacroNotice');
  }

  dismissPivotNotice(): void {
    void this.bridge.request('session.dismissPivotNotice');
  }

  /** The user consents to the workbook's Python cell functions. */
  enableCellFunctions(): void {
    void this.bridge.request('python.cellFunctions.enable');
  }

  /** The user declines them (cells keep showing "Python etkin değil"). */
  disableCellFunctions(): void {
    void this.bridge.request('python.cellFunctions.disable');
  }

  restoreDraft(): void {
    void this.bridge.request('session.restoreDraft');
  }

  dismissDraft(): void {
    void this.bridge.request('session.dismissDraft');
  }

  async updateSettings(patch: Record<string, unknown>): Promise<void> {
    const r = await this.bridge.request('settings.update', { patch });
    if (r.ok) this.live.fire((this.liveSettings = r.value));
  }

  /** The settings as last read or changed here (null before the first read): gestures that cannot wait read this. */
  liveSettings: Record<string, unknown> | null = null;
  /** Fires with the whole record whenever it is read or changed. */
  readonly live = new Emitter<Record<string, unknown>>();

  /** The current settings record (read when a gesture depends on one). */
  async settings(): Promise<Record<string, unknown> | null> {
    const r = await this.bridge.request<Record<string, unknown>>('settings.get');
    if (r.ok) this.live.fire((this.liveSettings = r.value));
    return r.ok ? r.value : null;
  }

  /** The functions for autocomplete and argument hints, asked once per page; a failure is asked again later. */
  formulaFunctions(): Promise<FunctionInfo[]> {
    if (!this.functions) {
      this.functions = this.bridge.request<FunctionInfo[]>('formula.functions').then((r) => {
        if (r.ok && Array.isArray(r.value)) return r.value;
        this.functions = null;
        return [];
      });
    }
    return this.functions;
  }

  /** The display texts of a range, row by row (empty cells give ""). */
  async displayTexts(sheetId: string, range: Range): Promise<string[][] | null> {
    const r = await this.bridge.request<ViewportReply>('kit.viewport', { sheetId, r0: range.startRow, r1: range.endRow, c0: range.startColumn, c1: range.endColumn });
    if (!r.ok) return null;
    // Styles come once per connection: keep them for the grid's cache.
    for (const [id, style] of Object.entries(r.value.styles ?? {})) this.styles.set(Number(id), style);
    const rows = Array.from({ length: range.endRow - range.startRow + 1 }, () => Array<string>(range.endColumn - range.startColumn + 1).fill(''));
    for (const [row, col, text] of r.value.cells ?? []) {
      const line = rows[row - range.startRow];
      if (line && col >= range.startColumn && col <= range.endColumn) line[col - range.startColumn] = text;
    }
    return rows;
  }

  /** The style record of one cell as the engine holds it now (null when it has none or the request failed). */
  async cellStyle(sheetId: string, row: number, col: number): Promise<StyleRecord | null> {
    const r = await this.bridge.request<ViewportReply>('kit.viewport', { sheetId, r0: row, r1: row, c0: col, c1: col });
    if (!r.ok) return null;
    for (const [id, style] of Object.entries(r.value.styles ?? {})) this.styles.set(Number(id), style);
    const cell = (r.value.cells ?? []).find((c) => c[0] === row && c[1] === col);
    return cell && cell[3] ? (this.styles.get(cell[3]) ?? null) : null;
  }

  async memoryList(): Promise<MemoryLog | null> {
    const r = await this.bridge.request<MemoryLog>('memory.list');
    return r.ok ? r.value : null;
  }

  /** The open workbook's VBA modules as the engine reads them; null when the request failed. */
  async vbaModules(): Promise<VbaProjectReply | null> {
    const r = await this.bridge.request('vba.modules');
    return r.ok ? r.value : null;
  }

  addReason(text: string): void {
    void this.bridge.request('memory.addReason', { text });
  }

  // --- kit -----------------------------------------------------------------------

  /** Runs a kit command; a refusal's message goes to the status line. */
  async command(id: string, params: Record<string, unknown>): Promise<Result<CommandReply>> {
    const r = await this.bridge.request<CommandReply>('kit.command', { id, params });
    return this.reportFailure(r);
  }

  /** Like command, but a refused or re-issued command still answers with its selection. */
  async commandWithSelection(id: string, params: Record<string, unknown>): Promise<Result<CommandReply>> {
    return this.bridge.request<CommandReply>('kit.command', { id, params });
  }

  async commitEdit(sheetId: string, row: number, col: number, text: string, force = false): Promise<Result<CommandReply>> {
    const r = await this.bridge.request<CommandReply>('kit.commitEdit', { sheetId, row, col, text, force });
    // A validation alert goes back as it is: the grid asks the user.
    if (r.ok && r.value && !r.value.ok && r.value.validation) return r;
    return this.reportFailure(r);
  }

  async cellInput(sheetId: string, row: number, col: number): Promise<string | null> {
    const r = await this.bridge.request<{ text: string }>('kit.cellInput', { sheetId, row, col });
    return r.ok ? (r.value?.text ?? '') : null;
  }

  async undo(): Promise<UndoReply | null> {
    const r = await this.bridge.request<UndoReply>('kit.undo');
    return r.ok ? r.value : null;
  }

  async redo(): Promise<UndoReply | null> {
    const r = await this.bridge.request<UndoReply>('kit.redo');
    return r.ok ? r.value : null;
  }

  /** Where Ctrl+arrow lands from a cell. */
  async calculateNow(): Promise<void> {
    await this.bridge.request('formula.calculateNow');
  }

  async fitTexts(sheetId: string, axis: 'row' | 'col', first: number, last: number): Promise<FitTextsReply | null> {
    const r = await this.bridge.request<FitTextsReply>('kit.fitTexts', { sheetId, axis, first, last });
    return r.ok ? r.value : null;
  }

  answer(id: number, yes: boolean): void {
    void this.bridge.request('session.answer', { id, yes });
  }

  async jump(sheetId: string, row: number, col: number, direction: string): Promise<CellAddress | null> {
    const r = await this.bridge.request<CellAddress>('kit.jump', { sheetId, row, col, direction });
    return r.ok ? r.value : null;
  }

  setSelection(sheetId: string, ranges: Range[], active: CellAddress): void {
    void this.bridge.request('kit.setSelection', { sheetId, ranges, active });
  }

  private reportFailure(r: Result<CommandReply>): Result<CommandReply> {
    if (!r.ok) {
      if (r.error.message) this.setStatus(r.error.message);
      return r;
    }
    const reply = r.value ?? { ok: true, message: '' };
    if (!reply.ok) {
      if (reply.message) this.setStatus(reply.message);
      return fail('refused', reply.message ?? '');
    }
    return ok(reply);
  }

  private applyWorkbook(wb: WorkbookInfo): void {
    const before = this.store.state.workbook?.activeSheetId;
    this.store.dispatch({ type: 'workbook', workbook: wb });
    for (const id of [...this.caches.keys()]) if (!wb.sheets.some((s) => s.id === id)) this.caches.delete(id);
    if (wb.activeSheetId !== before) void this.refreshSheet();
  }

  private onChanged(ev: KitChangedEvent): void {
    let structure = false;
    for (const change of ev.changes ?? []) {
      this.caches.get(change.sheetId)?.invalidate(change.structure ? null : change.range);
      if (change.structure) structure = true;
      this.cellsChanged.fire({ sheetId: change.sheetId, range: change.structure ? null : change.range });
    }
    if (structure) {
      void this.bridge.request<WorkbookInfo>('kit.workbook').then((wb) => {
        if (wb.ok) this.applyWorkbook(wb.value);
        void this.refreshSheet();
      });
    }
  }
}
