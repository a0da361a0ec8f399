import type { Section } from './backstage-model';

/** The application's own commands, shared by the keyboard, the file menu and the quick access toolbar. */
export interface AppActions {
  open: () => void;
  save: () => void;
  saveAs: () => void;
  saveTelvo: () => void;
  exportCsv: () => void;
  newBook: () => void;
  applyTemplate: (id: string) => void;
  toggleHistory: () => void;
  /** Opens or closes the Telvo AI panel. */
  toggleAi: () => void;
  /** Shows or hides the VBA panel (the ribbon and Alt+F11). */
  toggleVba: () => void;
  undo: () => void;
  redo: () => void;
  /** Opens the Format Cells dialog (Ctrl+1); the dialog is connected in App. */
  openFormatCells: () => void;
  /** Opens Paste Special (Ctrl+Alt+V); the dialog is connected in App. */
  pasteSpecial: () => void;
  /** Opens Find and Replace on its Find tab (Ctrl+F); the dialog is connected in App. */
  openFind: () => void;
  /** Opens Find and Replace on its Replace tab (Ctrl+H). */
  openReplace: () => void;
  /** Opens the Name Manager; the dialog is connected in App. */
  openNameManager: () => void;
  /** Opens the Define Name form with the selection as the reference. */
  defineName: () => void;
  /** Lists the defined names to put one into the formula being typed. */
  useNameInFormula: () => void;
  /** Protects or unprotects the active sheet or the workbook's structure, asking for a password when one is needed. */
  protect: (what: 'protectSheet' | 'unprotectSheet' | 'lockWorkbook' | 'unlockWorkbook') => void;
  /** Opens the file screen at its print page with the preview (Ctrl+P). */
  openPrint: () => void;
  /** Opens the file screen, at its start page unless a page is named. */
  openBackstage: (section?: Section) => void;
  /** Shows or hides the active sheet's pages and page breaks over the grid. */
  togglePageBreaks: () => void;
  /** Back to the normal view: page breaks off, zoom 100. */
  normalView: () => void;
  /** Shows or hides the formula bar. */
  toggleFormulaBar: () => void;
}

/** The actions that take no argument (buttons and shortcuts call these). */
export type SimpleAction = Exclude<keyof AppActions, 'applyTemplate' | 'protect' | 'openBackstage'>;

/** The file group of the quick access toolbar, disabled while an open, save or export runs. */
export const FILE_GROUP = new Set(['save', 'saveAs', 'open', 'new', 'print', 'exportCsv', 'saveTelvo', 'history']);
