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
  undo: () => void;
  redo: () => void;
}

/** The actions that take no argument (buttons and shortcuts call these). */
export type SimpleAction = Exclude<keyof AppActions, 'applyTemplate'>;

/** Quick-access ids that call an app action, and which one. */
export const QAT_ACTIONS: Record<string, SimpleAction> = {
  save: 'save',
  saveAs: 'saveAs',
  open: 'open',
  new: 'newBook',
  exportCsv: 'exportCsv',
  saveTelvo: 'saveTelvo',
  history: 'toggleHistory',
  undo: 'undo',
  redo: 'redo',
};

/** The file group of the quick access toolbar, disabled while an open, save or export runs. */
export const FILE_GROUP = new Set(['save', 'saveAs', 'open', 'new', 'print', 'exportCsv', 'saveTelvo', 'history']);
