// Shapes of the frames and records exchanged with the engine over the bridge.

export interface RequestFrame {
  id: number;
  m: string;
  p?: unknown;
}
export interface ReplyFrame {
  id: number;
  r?: unknown;
  e?: { code: string; message: string };
}
export interface EventFrame {
  ev: string;
  d: unknown;
}
export type IncomingFrame = ReplyFrame | EventFrame;

export interface Notice {
  kind: string;
  [key: string]: unknown;
}

export interface PivotNotice {
  pivots: number;
  slicers: number;
  dropped: number;
}

/** The open workbook's Python cell functions (python.cellFunctions). */
export interface CellFunctionState {
  status: 'none' | 'ask' | 'loading' | 'enabled' | 'disabled' | 'error';
  trusted: boolean;
  code: string | null;
  declared: string[];
  functions: { name: string; params: string[]; doc: string }[];
  skipped: string[];
  error?: string;
}

export interface SessionState {
  documentName: string;
  documentKind: 'telvo' | 'xlsx' | null;
  dirty: boolean;
  busy: boolean;
  statusMessage: string;
  autosaveNotice: string;
  memoryCount: number;
  dark: boolean;
  uiScale: number;
  formulaBar: boolean;
  qat: string[];
  qatShow: boolean;
  qatLabels: boolean;
  notice: Notice | null;
  /** Pivot tables an opened Excel file carries, until dismissed or the next load. */
  pivotNotice?: PivotNotice | null;
  /** The loaded workbook keeps VBA macros, until dismissed or the next load. */
  macroNotice?: boolean;
  /** A yes/no question the engine waits on (the drop-overwrite prompt). */
  question?: { id: number; text: string } | null;
  /** Long file work under way (opening a large file): label and 0..1. */
  progress?: { label: string; fraction: number; cancellable: boolean } | null;
  appVersion: string;
  /** The native window shows its own open and save dialogs; a browser page uses its file input and downloads. */
  fileDialogs?: boolean;
}

export interface SheetSummary {
  id: string;
  name: string;
  hidden: boolean;
  tabColor: string | null;
}

export interface WorkbookInfo {
  unitId: string;
  name: string;
  activeSheetId: string;
  sheets: SheetSummary[];
}

/** Inclusive, 0-based cell range. */
export interface Range {
  startRow: number;
  startColumn: number;
  endRow: number;
  endColumn: number;
}

export interface CellAddress {
  row: number;
  col: number;
}

export interface Selection {
  ranges: Range[];
  active: CellAddress;
}

/** [index, size in px or null for the default, hidden]. */
export type AxisRecord = [number, number | null, boolean];

export interface SheetInfo {
  id: string;
  name: string;
  rowCount: number;
  columnCount: number;
  defaultRowHeight: number;
  defaultColumnWidth: number;
  freeze: { xSplit: number; ySplit: number; startRow: number; startColumn: number };
  showGridlines: boolean;
  zoomRatio: number;
  rowHeader: { width: number; hidden: boolean };
  columnHeader: { height: number; hidden: boolean };
  merges: Range[];
  rows: AxisRecord[];
  columns: AxisRecord[];
  selection: Selection;
  defaultStyle: StyleRecord | null;
  /** The sheet's AutoFilter: its rectangle (first row: the buttons) and the columns with criteria. */
  filter?: { range: Range; filtered: number[] } | null;
  /** The sheet's tables, for their banded look. */
  tables?: { name: string; range: Range; headerRow: boolean; totalsRows: number; style: string; bandedRows: boolean }[];
}

/** A column's AutoFilter criterion as the engine keeps it. */
export interface FilterCriteria {
  kind: 'values' | 'custom' | 'top10' | 'dynamic' | 'color' | 'unknown';
  values?: string[];
  blank?: boolean;
  custom?: { op: 'equal' | 'notEqual' | 'lessThan' | 'lessThanOrEqual' | 'greaterThan' | 'greaterThanOrEqual'; value: string }[];
  and?: boolean;
  top?: boolean;
  percent?: boolean;
  count?: number;
  type?: string;
  cellColor?: boolean;
  color?: string;
}

/** A column's drop-down: [displayed text ('' = blanks), ticked, count] in Turkish order. */
export interface FilterListReply {
  items: [string, boolean, number][];
  truncated: boolean;
  fillColors: string[];
  fontColors: string[];
  numeric: boolean;
  dates: boolean;
  criteria: FilterCriteria | null;
}

export interface BorderSide {
  s: number;
  cl?: { rgb?: string };
}

export interface StyleRecord {
  ff?: string;
  fs?: number;
  bl?: number | boolean;
  it?: number | boolean;
  ul?: { s?: number | boolean };
  st?: { s?: number | boolean };
  cl?: { rgb?: string };
  bg?: { rgb?: string };
  ht?: number;
  vt?: number;
  tb?: number;
  tr?: { a?: number; v?: number };
  n?: { pattern?: string };
  bd?: { t?: BorderSide; b?: BorderSide; l?: BorderSide; r?: BorderSide };
  /** Protection: l 0 leaves the cell editable on a protected sheet. */
  pr?: { l?: number | boolean };
}

/**
 * [row, col, display text, style id, value type?]. The optional fifth item is
 * the snapshot's value type (1 text, 2 number, 3 logical, 4 forced text, 5
 * error) and only decides the default alignment.
 */
export type ViewportCell = [number, number, string, number, number?];

/** One comment of a thread. */
export interface CommentEntry {
  id: string;
  author: string;
  /** When it was written, as "2026-12-15T09:30:00.00" (UTC). */
  time: string;
  text: string;
}

/** A cell's threaded comment: the first comment, its replies and whether it is resolved. */
export interface CommentThread extends CommentEntry {
  row: number;
  col: number;
  resolved: boolean;
  replies: CommentEntry[];
}

export interface ViewportReply {
  cells: ViewportCell[];
  styles: Record<string, StyleRecord>;
  /** Per row of the block, the nearest filled cell left of it and right of it, when there is one. */
  edges?: ViewportCell[];
  /** Notes of the block's cells: [row, col, text, shown]. */
  notes?: [number, number, string, boolean][];
  /** Threaded comments of the block's cells: [row, col, resolved]. */
  comments?: [number, number, boolean][];
  /** Linked cells of the block: [row, col, address]. */
  links?: [number, number, string][];
  /** Checkbox cells of the block: [row, col, ticked]. */
  checks?: [number, number, boolean][];
  /** Conditional formats of the block's cells: [row, col, format]. */
  cf?: [number, number, CellCondFormat][];
}

/** What the conditional formats give one cell. */
export interface CellCondFormat {
  /** Style keys of the highlight rules that hold (bg, cl, bl, it, st, ul, bd). */
  s?: StyleRecord;
  /** A colour scale's fill, "#RRGGBB". */
  fill?: string;
  /** A data bar: where it runs as fractions of the cell's width; axis −1 when none. */
  bar?: { start: number; end: number; axis: number; color: string; axisColor: string; gradient: boolean; negative: boolean };
  /** An icon: the set's name and the icon's index (0 = lowest). */
  icon?: [string, number];
  /** The rule shows the bar or icon without the value. */
  hide?: boolean;
}

/** A conditional format of a sheet, as the engine keeps it (first = highest priority). */
export interface ConditionalFormatEntry {
  cfId: string;
  ranges: Range[];
  stopIfTrue?: boolean;
  rule: ConditionalRuleRecord;
}

export interface ConditionalRuleRecord {
  type: string;
  subType?: string;
  operator?: string;
  value?: unknown;
  text?: string;
  formula?: string;
  style?: StyleRecord;
  [key: string]: unknown;
}

/** The active sheet's selection as the engine holds it after a command, undo or redo. */
export interface EngineSelection extends Selection {
  sheetId: string;
}

export interface CommandReply {
  ok: boolean;
  message: string;
  selection?: EngineSelection;
  /** What the command reports back (counts of the data tools …). */
  result?: Record<string, unknown>;
  /** A typed entry its data validation refused: the alert to show. */
  validation?: ValidationAlert;
}

export interface ValidationAlert {
  style: 'stop' | 'warning' | 'information';
  title: string;
  message: string;
}

export interface UndoReply {
  ok: boolean;
  selection?: EngineSelection;
}

export type SaveAction = 'save' | 'saveAs' | 'saveTelvo';

export interface SaveReply {
  memoryDialog: boolean;
  memoryCount: number;
  includeMemory: boolean;
  /** What an Excel save would change; nothing was written when present. */
  lossList?: string[];
}

export interface ExportCsvReply {
  lossList: string[];
}

/** A file the engine hands over as a download. */
export interface DownloadEvent {
  name: string;
  mime: string;
  data: string;
}

export interface KitChange {
  sheetId: string;
  range: Range | null;
  structure: boolean;
}

export interface KitChangedEvent {
  unitId: string;
  changes: KitChange[];
}

/** One entry of a workbook's file memory: a recorded edit or a reason. */
export interface MemoryEvent {
  id: string;
  ts: number;
  kind: 'edit' | 'intent' | string;
  sheetId?: string;
  sheetName?: string;
  range: string;
  summary?: string;
  note?: string;
  by?: string;
}

export interface MemoryLog {
  version: number;
  seq: number;
  events: MemoryEvent[];
}

/** The longest texts of rows or columns, for autofit: [text, style id, other index] per line. */
export interface FitTextsReply {
  items: { index: number; texts: [string, number, number][] }[];
  styles: Record<string, StyleRecord>;
}

/** One function as `formula.functions` describes it (autocomplete and argument hints). */
export interface FunctionParam {
  name: string;
  detail?: string;
  optional?: boolean;
  repeating?: boolean;
}
export interface FunctionInfo {
  name: string;
  abstract: string;
  description?: string;
  category?: string | number;
  params: FunctionParam[];
}

/** A reference found in a formula, resolved to a sheet (`sheetId` empty when the sheet is unknown). */
export interface AuditRef {
  text: string;
  sheetId: string;
  sheetName: string;
  range: Range;
  otherSheet: boolean;
}
/** A formula (or error) cell as the auditing lists show it. */
export interface AuditCell {
  sheetId: string;
  sheetName: string;
  row: number;
  col: number;
  formula: string;
  value: string;
  error: boolean;
}
/** One step of evaluating a formula: a part of it and what it gives. */
export interface EvalStep {
  expression: string;
  value: string;
  begin: number;
  end: number;
  kind: 'reference' | 'name' | 'call' | 'formula';
}
export interface AuditCellReply {
  sheetId: string;
  row: number;
  col: number;
  formula: string;
  value: string;
  precedents: AuditRef[];
  dependents: AuditCell[];
  steps: EvalStep[];
}
export interface WatchRow {
  ref: string;
  value: string;
  formula: string;
}

export type VbaModuleKind = 'standard' | 'class' | 'form' | 'document';

/** One module of a workbook's VBA project: its source without attribute lines. */
export interface VbaModule {
  name: string;
  kind: VbaModuleKind;
  code: string;
}

/**
 * The open workbook's VBA project as `vba.modules` reads it: absent, unreadable
 * (`error` is the reader's Turkish message), or its modules in display order.
 */
export interface VbaProjectReply {
  present: boolean;
  error?: string;
  codePage?: number;
  modules?: VbaModule[];
}

// --- typed requests ---------------------------------------------------------------

/**
 * Codes of error replies ({id, e: {code, message}}): the engine's own, the
 * bridge's when a request never got its reply, and any code a subsystem's
 * Error carries (so the union stays open).
 */
export type BridgeErrorCode =
  | 'invalid-params'
  | 'no-sheet'
  | 'unknown-method'
  | 'internal'
  | 'disconnected'
  | 'disposed'
  | 'error'
  | (string & {});

export type JumpDirection = 'up' | 'down' | 'left' | 'right';

/** A cell of a sheet; without `sheetId` the active sheet. */
export interface SheetCellParams {
  sheetId?: string;
  row: number;
  col: number;
}

/** An inclusive block of cells for `kit.viewport`. */
export interface ViewportParams {
  sheetId?: string;
  r0: number;
  r1: number;
  c0: number;
  c1: number;
}

/** What is printed: the active sheet, every visible sheet, or the selection. */
export type PrintScope = 'active' | 'workbook' | 'selection';

export interface PrintJobParams {
  scope?: PrintScope;
  ignorePrintArea?: boolean;
}

/** The page plan: one entry a printed page. */
export interface PrintPlan {
  count: number;
  pages: { sheetId: string; sheetName: string; number: number }[];
}

/** One page of the plan as a preview document; sizes in CSS pixels. */
export interface PrintPreview {
  count: number;
  index: number;
  html: string;
  width: number;
  height: number;
  margins?: { left: number; right: number; top: number; bottom: number };
}

/** The print document of the chosen pages (`from`/`to` are plan positions from 1; 0 = open end). */
export interface PrintDocumentParams extends PrintJobParams {
  from?: number;
  to?: number;
  copies?: number;
  collate?: boolean;
}

/** A block of cells by its corners (0-based, inclusive). */
export interface CellBlock {
  r0: number;
  c0: number;
  r1: number;
  c1: number;
}

/** The print areas, pages and manual breaks of a sheet, for the page-break display. */
export interface PageBreakLayout {
  areas: CellBlock[];
  pages: CellBlock[];
  rowStarts: { index: number; manual: boolean }[];
  colStarts: { index: number; manual: boolean }[];
  manualRows: number[];
  manualCols: number[];
}

/** A message of a conversation with the assistant. */
export interface AiMessage {
  role: 'user' | 'assistant';
  content: string;
}

/**
 * The assistant's methods (served beside the method table, like python.*):
 * ai.status → {configured, label}; ai.selection → {text};
 * ai.chat {messages} / ai.command {input} → {requestId};
 * ai.explain → {requestId, display} ({requestId: 0} without a selection);
 * ai.cancel {requestId}. Each request's outcome comes as the event below.
 */
export interface AiAnswerEvent {
  requestId: number;
  text?: string;
  error?: { code: string; message: string };
}

/**
 * Every method the engine's method table serves: its parameters (void: none)
 * and the reply's value. The engine's tests check that the table and this map
 * name the same methods; keep one entry a line.
 */
/** What Find and Replace look for (the kit's find options). */
export interface FindParams {
  query: string;
  matchCase?: boolean;
  wholeCell?: boolean;
  lookIn?: 'values' | 'formulas';
  scope?: 'sheet' | 'workbook';
  subUnitId?: string;
}

export interface FindHit {
  sheetId: string;
  sheetName: string;
  row: number;
  col: number;
  text: string;
}

/** A defined name as the names dialog lists it; `scope` is a sheet id or "AllDefaultWorkbook". */
export interface DefinedNameInfo {
  id: string;
  name: string;
  ref: string;
  scope: string;
  scopeName: string;
  value: string;
}

/** A recently opened file: its name (no folder) and when it was opened (ms since 1970). */
export interface RecentFile {
  name: string;
  openedAt: number;
}

/** The open workbook as the file screen's information page shows it. */
export interface WorkbookFacts {
  documentName: string;
  sheets: number;
  cells: number;
  memoryCount: number;
}

export interface BridgeMethods {
  'session.state': { params: void; reply: SessionState };
  'session.setName': { params: { name: string }; reply: null };
  'session.commitName': { params: { name: string }; reply: null };
  'session.setStatus': { params: { message: string }; reply: null };
  'session.openExternal': { params: { url: string }; reply: { ok: boolean } };
  'session.dropFiles': { params: { names: string[] }; reply: null };
  'session.newWorkbook': { params: void; reply: null };
  'session.applyTemplate': { params: { id: string }; reply: null };
  'session.open': { params: { name: string; data?: string }; reply: { ok: boolean } };
  'session.cancelOpen': { params: void; reply: null };
  'session.openDialog': { params: void; reply: { handled: boolean } };
  'session.save': { params: { action?: SaveAction; skipWarning?: boolean }; reply: SaveReply };
  'session.saveNative': { params: { includeMemory: boolean }; reply: null };
  'session.exportCsv': { params: { skipWarning?: boolean }; reply: ExportCsvReply };
  'session.dismissPivotNotice': { params: void; reply: null };
  'session.dismissMacroNotice': { params: void; reply: null };
  'session.recentFiles': { params: void; reply: RecentFile[] };
  'session.clearRecentFiles': { params: void; reply: null };
  'session.info': { params: void; reply: WorkbookFacts };
  'session.restoreDraft': { params: void; reply: null };
  'session.dismissDraft': { params: void; reply: null };
  'memory.list': { params: void; reply: MemoryLog };
  'memory.addReason': { params: { text: string }; reply: null };
  'vba.modules': { params: void; reply: VbaProjectReply };
  'vba.convert': { params: { name: string }; reply: { script: string; warning?: string; offer?: { code: string; names: string[]; merged: string } } };
  'vba.translationRequest': { params: { name: string }; reply: { system: string; user: string; maxTokens: number } };
  'vba.translation': {
    params: { name: string; text: string; stopReason?: string; label?: string; model?: string };
    reply: { script: string; warning?: string; offer?: { code: string; names: string[]; merged: string } };
  };
  'settings.get': { params: void; reply: Record<string, unknown> };
  'settings.update': { params: { patch: Record<string, unknown> }; reply: Record<string, unknown> };
  'settings.clearRecentFiles': { params: void; reply: null };
  'settings.deleteDraft': { params: void; reply: null };
  'kit.workbook': { params: void; reply: WorkbookInfo };
  'kit.sheet': { params: { sheetId?: string }; reply: SheetInfo };
  'kit.viewport': { params: ViewportParams; reply: ViewportReply };
  'kit.cellInput': { params: SheetCellParams; reply: { text: string } };
  'kit.conditionalRules': { params: { sheetId?: string }; reply: ConditionalFormatEntry[] };
  'kit.comments': { params: { sheetId?: string }; reply: CommentThread[] };
  'kit.commitEdit': { params: SheetCellParams & { text: string }; reply: CommandReply };
  'kit.setSelection': { params: { sheetId?: string; ranges: Range[]; active: CellAddress }; reply: null };
  'kit.jump': { params: SheetCellParams & { direction: JumpDirection }; reply: CellAddress };
  'kit.filterList': { params: { sheetId?: string; col: number }; reply: FilterListReply };
  'kit.drawings': { params: { sheetId?: string; sources?: boolean }; reply: { drawings: unknown[] } };
  'kit.currentRegion': { params: { sheetId?: string; range: Range }; reply: Range };
  'validation.cell': { params: { sheetId?: string; row: number; col: number }; reply: { rule: Record<string, unknown> | null; choices?: string[] } };
  'validation.list': { params: { sheetId?: string }; reply: Record<string, unknown>[] };
  'validation.invalid': { params: { sheetId?: string }; reply: [number, number][] };
  'kit.command': { params: { id: string; params?: Record<string, unknown> }; reply: CommandReply };
  'kit.undo': { params: void; reply: UndoReply };
  'kit.redo': { params: void; reply: UndoReply };
  'formula.functions': { params: void; reply: FunctionInfo[] };
  'formula.calculateNow': { params: void; reply: { ok: boolean } };
  'audit.cell': { params: { sheetId?: string; row: number; col: number; steps?: boolean }; reply: AuditCellReply | null };
  'audit.list': { params: { kind: 'formulas' | 'errors' }; reply: AuditCell[] };
  'audit.watch': { params: { sheetId?: string; refs: string[] }; reply: WatchRow[] };
  'kit.fitTexts': { params: { sheetId: string; axis: 'row' | 'col'; first: number; last: number }; reply: FitTextsReply };
  'session.answer': { params: { id: number; yes: boolean }; reply: null };
  'print.plan': { params: PrintJobParams; reply: PrintPlan };
  'print.preview': { params: PrintJobParams & { index: number }; reply: PrintPreview };
  'print.document': { params: PrintDocumentParams; reply: { count: number; html: string } };
  'find.all': { params: FindParams; reply: { hits: FindHit[] } };
  'names.list': { params: void; reply: { names: DefinedNameInfo[] } };
  'print.pageBreaks': { params: { sheetId?: string }; reply: PageBreakLayout };
  'print.pageSetup': { params: { sheetId?: string }; reply: Record<string, unknown> };
  'charts.list': { params: { sheetId?: string }; reply: { sheetId: string; charts: unknown[] } };
  'python.cellFunctions.state': { params: void; reply: CellFunctionState };
  'python.cellFunctions.enable': { params: void; reply: null };
  'python.cellFunctions.disable': { params: void; reply: null };
}

export type MethodName = keyof BridgeMethods;
export type ParamsOf<M extends MethodName> = BridgeMethods[M]['params'];
export type ReplyOf<M extends MethodName> = BridgeMethods[M]['reply'];

/** The parameter list of a request: the map's for a known method, anything for another. */
export type RequestArgs<M extends string> = M extends MethodName
  ? ParamsOf<M> extends void
    ? [params?: undefined]
    : [params: ParamsOf<M>]
  : [params?: unknown];
