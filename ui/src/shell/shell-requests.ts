import { Emitter } from '../base/events';

/** What other parts of the window ask the cell menus and dialogs to open (a shortcut, a ribbon button). */
export type ShellRequest = { kind: 'formatCells'; tab?: 'number' | 'alignment' | 'font' | 'border' | 'fill' | 'protection' } | { kind: 'pasteSpecial' } | { kind: 'contextMenu' } | { kind: 'note' } | { kind: 'link' };

export const shellRequests = new Emitter<ShellRequest>();
