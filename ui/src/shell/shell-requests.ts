import { Emitter } from '../base/events';

/** What other parts of the window ask the cell menus and dialogs to open (a shortcut, a ribbon button). */
export type ShellRequest = { kind: 'formatCells'; tab?: 'number' | 'alignment' | 'font' | 'border' | 'fill' | 'protection' } | { kind: 'pasteSpecial' }
  | { kind: 'contextMenu' }
  /** The conditional-format rule dialog of a preset; `choose` offers every kind (a new rule). */
  | { kind: 'condRule'; preset: string; choose?: boolean }
  | { kind: 'condPanel' }
  | { kind: 'customSort' }
  | { kind: 'find'; replace: boolean }
  | { kind: 'names'; mode: 'manager' | 'define' | 'use' }
  | { kind: 'protect'; what: 'protectSheet' | 'unprotectSheet' | 'lockWorkbook' | 'unlockWorkbook' }
  | { kind: 'note' }
  | { kind: 'link' };

export const shellRequests = new Emitter<ShellRequest>();
