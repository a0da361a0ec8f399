// The ribbon's line drawings, by the names commands and groups use.
import {
  AArrowDown, AArrowUp, Accessibility, AlignCenter, AlignLeft, AlignRight, AlignVerticalJustifyCenter, AlignVerticalJustifyEnd,
  AlignVerticalJustifyStart, AppWindow, ArrowDownAZ, ArrowDownToLine, ArrowDownZA, ArrowRightToLine, ArrowUpDown, BadgeAlert, Baseline,
  Bold, BookOpen, Calculator, Calendar, ChartArea, ChartColumn, ChartLine, ChartPie, ChevronLeft, ChevronRight, CircleDot, Clock,
  ClipboardPaste, Code, Columns3, Combine, Copy, Crosshair, Database, Eraser, Eye, EyeOff, FileBox, FileCode, FilePlus, FileText, Funnel,
  FunnelX, Globe, Grid2x2, Grid3x3, Group, Hash, History, Image, Italic, LayoutTemplate, Link, List, Lock, Maximize, MessageSquare,
  Omega, Paintbrush, PaintBucket, Palette, PenTool, Percent, Printer, RectangleHorizontal, Redo2, RefreshCw, Replace, Rows3, Ruler,
  Save, Scaling, Scissors, Scroll, ScanEye, Search, Settings, Shapes, Shield, Snowflake, Sparkles, SpellCheck, Split, SquareCheck,
  SquareDashed, SquareFunction, SquareMinus, SquarePlus, SquareSplitVertical, StickyNote, Strikethrough, Table, Table2, TableCellsMerge,
  TableCellsSplit, Tag, TrendingUp, TurkishLira, Type, Underline, Undo2, Ungroup, Unlock, WandSparkles, WrapText, ZoomIn, ZoomOut,
  SeparatorHorizontal, ListX, FileDown, Monitor, Rows2, Columns2, Disc,
} from 'lucide-preact';
import type { ComponentType } from 'preact';

type Icon = ComponentType<{ size?: number; strokeWidth?: number; class?: string; 'aria-hidden'?: boolean | 'true' }>;

const ICONS: Record<string, Icon> = {
  undo: Undo2, redo: Redo2, paste: ClipboardPaste, scissors: Scissors, copy: Copy, paintbrush: Paintbrush,
  type: Type, fontUp: AArrowUp, fontDown: AArrowDown, bold: Bold, italic: Italic, underline: Underline, strike: Strikethrough,
  border: SquareDashed, paintBucket: PaintBucket, baseline: Baseline,
  alignLeft: AlignLeft, alignCenter: AlignCenter, alignRight: AlignRight, alignTop: AlignVerticalJustifyStart,
  alignMiddle: AlignVerticalJustifyCenter, alignBottom: AlignVerticalJustifyEnd, wrap: WrapText, merge: TableCellsMerge, unmerge: TableCellsSplit,
  hash: Hash, lira: TurkishLira, percent: Percent, thousands: Hash, decimalsUp: ArrowRightToLine, decimalsDown: ArrowDownToLine,
  palette: Palette, condFmt: Table2, cells: Grid2x2, plusSquare: SquarePlus, minusSquare: SquareMinus, cellFormat: Settings,
  search: Search, replace: Replace, sigma: SquareFunction, eraser: Eraser, sortAsc: ArrowDownAZ, sortDesc: ArrowDownZA, sort: ArrowUpDown,
  filter: Funnel, filterX: FunnelX, refresh: RefreshCw, validation: SquareCheck, columns: Columns3, dedupe: ListX, globe: Globe,
  table: Table, pivot: Table2, image: Image, shapes: Shapes, check: SquareCheck, chartColumn: ChartColumn, chartLine: ChartLine,
  chartArea: ChartArea, chartPie: ChartPie, link: Link, comment: MessageSquare, note: StickyNote, omega: Omega,
  page: FileText, margins: Ruler, orientation: RectangleHorizontal, printArea: Printer, pageBreak: SeparatorHorizontal, printTitles: Rows2,
  scale: Scaling, width: Columns2, grid: Grid3x3, function: SquareFunction, history: History, book: BookOpen, sparkles: Sparkles, tag: Tag,
  audit: ScanEye, alert: BadgeAlert, calculator: Calculator, watch: Eye, database: Database, fileText: FileText, wand: WandSparkles,
  combine: Combine, trend: TrendingUp, group: Group, ungroup: Ungroup, spell: SpellCheck, access: Accessibility, lock: Lock, unlock: Unlock,
  shield: Shield, pen: PenTool, layout: LayoutTemplate, eye: Eye, eyeOff: EyeOff, zoomIn: ZoomIn, zoomOut: ZoomOut, zoom100: Monitor,
  zoomFit: Maximize, window: AppWindow, freeze: Snowflake, freezeRow: Rows3, freezeCol: Columns3, unfreeze: Snowflake, split: Split,
  code: Code, scroll: Scroll, record: CircleDot, crosshair: Crosshair, filePlus: FilePlus, folderOpen: FileDown, save: Save, saveAs: Save,
  fileBox: FileBox, fileCode: FileCode, printer: Printer, calendar: Calendar, clock: Clock, arrowDownToLine: ArrowDownToLine,
  arrowRightToLine: ArrowRightToLine, chevronLeft: ChevronLeft, chevronRight: ChevronRight, rowsInsert: Rows3, colsInsert: Columns3,
  rowsRemove: Rows3, colsRemove: Columns3, rowsSelect: Rows3, colsSelect: Columns3, settings: Settings, list: List, sheetPlus: FilePlus,
  splitV: SquareSplitVertical, disc: Disc,
};

export function RibbonIcon({ name, size = 16 }: { name: string; size?: number }) {
  const I = ICONS[name] ?? List;
  return <I size={size} strokeWidth={1.5} aria-hidden="true" />;
}
