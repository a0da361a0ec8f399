/** The parts of a keyboard event that decide its meaning. */
export interface KeyInput {
  key: string;
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
  meta: boolean;
}

export type Direction = 'up' | 'down' | 'left' | 'right';

export type GridAction =
  | { kind: 'move'; dir: Direction; extend: boolean; jump: boolean }
  | { kind: 'page'; dir: 'up' | 'down'; extend: boolean }
  | { kind: 'home'; extend: boolean; sheetStart: boolean }
  | { kind: 'end'; extend: boolean; sheetEnd: boolean }
  | { kind: 'selectAll' }
  | { kind: 'edit' }
  | { kind: 'typeOver' }
  | { kind: 'enterMove'; dir: Direction; keycode: 'Enter' | 'Tab' }
  | { kind: 'clear' }
  | { kind: 'undo' }
  | { kind: 'redo' }
  | { kind: 'copy'; cut: boolean }
  | { kind: 'paste' }
  | { kind: 'escape' };

export type EditorAction =
  | { kind: 'commit'; dir: Direction; keycode: 'Enter' | 'Tab' }
  | { kind: 'cancel' }
  | { kind: 'newline' }
  | { kind: 'cycleRef' };

const ARROWS: Record<string, Direction> = { arrowup: 'up', arrowdown: 'down', arrowleft: 'left', arrowright: 'right' };

const mod = (k: KeyInput) => k.ctrl || k.meta;

/** Keys that change the selection or the workbook while no cell is being edited. */
export function gridKeyAction(k: KeyInput): GridAction | null {
  const key = k.key.toLowerCase();
  if (mod(k) && !k.alt) {
    if (key === 'z') return k.shift ? { kind: 'redo' } : { kind: 'undo' };
    if (key === 'y' && !k.shift) return { kind: 'redo' };
    if (key === 'a' && !k.shift) return { kind: 'selectAll' };
    if ((key === 'c' || key === 'x') && !k.shift) return { kind: 'copy', cut: key === 'x' };
    if (key === 'v' && !k.shift) return { kind: 'paste' };
  }
  if (k.alt) return null;
  const dir = ARROWS[key];
  if (dir) return { kind: 'move', dir, extend: k.shift, jump: mod(k) };
  switch (key) {
    case 'escape':
      return { kind: 'escape' };
    case 'pageup':
    case 'pagedown':
      return mod(k) ? null : { kind: 'page', dir: key === 'pageup' ? 'up' : 'down', extend: k.shift };
    case 'home':
      return { kind: 'home', extend: k.shift, sheetStart: mod(k) };
    case 'end':
      return { kind: 'end', extend: k.shift, sheetEnd: mod(k) };
    case 'f2':
      return mod(k) ? null : { kind: 'edit' };
    case 'enter':
      return mod(k) ? null : { kind: 'enterMove', dir: k.shift ? 'up' : 'down', keycode: 'Enter' };
    case 'tab':
      return mod(k) ? null : { kind: 'enterMove', dir: k.shift ? 'left' : 'right', keycode: 'Tab' };
    case 'delete':
      return mod(k) ? null : { kind: 'clear' };
    case 'backspace':
      return mod(k) ? null : { kind: 'typeOver' };
  }
  return null;
}

/** Keys the cell editor handles itself; everything else edits the text. */
export function editorKeyAction(k: KeyInput): EditorAction | null {
  const key = k.key.toLowerCase();
  if (key === 'escape') return { kind: 'cancel' };
  if (key === 'enter') {
    if (k.alt) return { kind: 'newline' };
    if (mod(k)) return null;
    return { kind: 'commit', dir: k.shift ? 'up' : 'down', keycode: 'Enter' };
  }
  if (key === 'tab' && !mod(k) && !k.alt) return { kind: 'commit', dir: k.shift ? 'left' : 'right', keycode: 'Tab' };
  if (key === 'f4' && !mod(k) && !k.alt && !k.shift) return { kind: 'cycleRef' };
  return null;
}

/** A key that starts editing by typing over the cell (one printable character, no shortcut modifier). */
export function isTypingKey(k: KeyInput): boolean {
  return [...k.key].length === 1 && !k.ctrl && !k.meta && !(k.alt && !k.ctrl);
}
