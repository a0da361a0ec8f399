import { browserClipboard } from './clipboard';
import { editInFormulaBar } from './edit-options';
import type { CellEditor } from './cell-editor';
import type { FormulaAssist } from './FormulaAssist';
import { cycleReference } from './ref-cycle';
import { editorKeyAction, gridKeyAction, type KeyInput } from './keys';
import type { GridSurface } from './surface';

type KeyPress = { key: string; ctrlKey: boolean; shiftKey: boolean; altKey: boolean; metaKey: boolean };
export type Typed = { text: string } | { press: KeyPress };

/** Keys that only lead to text through the input method (or produce none): they never wait in the queue. */
const TEXT_MAKERS = new Set(['Dead', 'Process', 'Unidentified', 'Compose', 'Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock']);

/**
 * Whether a key press acts by itself (Enter, arrows, shortcuts) rather than through the text it produces.
 * Characters, AltGr combinations and input-method keys produce text: that arrives as input and keeps its place then.
 */
export function actsAsKey(k: KeyPress): boolean {
  if (TEXT_MAKERS.has(k.key)) return false;
  if ([...k.key].length > 1) return true;
  return (k.ctrlKey || k.metaKey) && !k.altKey;
}

/** Input types that put typed text into the editor (as opposed to deleting, formatting or pasting). */
export const typedInput = (inputType: string) => inputType === 'insertText' || inputType === 'insertReplacementText';

/**
 * What of the queue still applies when the user selects a cell: what was typed into the edit open now, up to the key
 * that ends it. What follows that key waited for a move the selection overtook, so it goes.
 */
export function beforeSelection(queue: readonly Typed[], editOpen: boolean, endsEdit: (k: KeyPress) => boolean): Typed[] {
  if (!editOpen) return [];
  const end = queue.findIndex((q) => 'press' in q && endsEdit(q.press));
  return end < 0 ? [...queue] : queue.slice(0, end + 1);
}

/**
 * The queue when Escape is pressed: text at its end only fills the edit Escape cancels, so it goes. Escape acts at
 * once when nothing is left before it, else it waits behind the keys before it.
 */
export function beforeEscape(queue: readonly Typed[]): { queue: Typed[]; now: boolean } {
  let end = queue.length;
  while (end > 0 && 'text' in queue[end - 1]) end--;
  return { queue: queue.slice(0, end), now: end === 0 };
}

const keyInput = (e: KeyPress): KeyInput => ({ key: e.key, ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey, meta: e.metaKey });

/**
 * Keyboard and text input of the grid. Text arrives from key presses, input methods, compose keys and on-screen
 * keyboards alike; while an edit waits for the move before it (typing right after Enter or Tab), text and keys
 * queue in the order they came and are replayed once it opens, so each lands in the cell the moves reach.
 */
export function attachTyping(s: GridSurface, cellEditor: CellEditor, assist?: FormulaAssist): () => void {
  const { grid, host, editor } = s;
  const queued: Typed[] = [];
  let draining = false;

  /** Anything typed now must wait behind what is already under way. */
  const mustQueue = () => queued.length > 0 || draining || (!grid.edit && (!!grid.opening || grid.editWaits()));

  const insertText = async (text: string) => {
    if (grid.edit) {
      editor.setRangeText(text, editor.selectionStart, editor.selectionEnd, 'end');
      grid.updateEdit(editor.value, 'cell');
      cellEditor.reportCaret();
    } else await grid.startEdit(text);
  };

  const drain = async () => {
    if (draining) return;
    draining = true;
    try {
      // An input method composing outside an edit holds the queue: what it commits comes next.
      while (queued.length && !s.composing) {
        if (grid.opening) await grid.opening;
        // Escape or a selection may have settled the queue meanwhile.
        const q = queued.shift();
        if (!q) break;
        if ('text' in q) await insertText(q.text);
        else handleKey(pressOf(q.press));
        await new Promise((r) => setTimeout(r, 0));
      }
    } finally {
      draining = false;
    }
  };
  const push = (t: Typed) => {
    queued.push(t);
    void drain();
  };

  const pressOf = (q: KeyPress) => ({ ...q, isComposing: false, preventDefault: () => undefined }) as unknown as KeyboardEvent;

  /** Whether a key pressed in the open edit ends it (the keys after it act on the grid). */
  const endsEdit = (k: KeyPress) => {
    const act = editorKeyAction(keyInput(k));
    if (act?.kind === 'commit' || act?.kind === 'cancel') return true;
    return grid.edit?.mode === 'enter' && !k.shiftKey && !k.ctrlKey && !k.altKey && !k.metaKey && k.key.startsWith('Arrow');
  };

  // The user selects a cell (pointer, menu, name box): what was typed before lands first, in the edit it was typed
  // into, and the edit ends as typed, without the move the selection overtook.
  const overtake = () => {
    if (!queued.length) return;
    const apply = beforeSelection(queued.splice(0), !!grid.edit, endsEdit);
    for (const q of apply) {
      if (!grid.edit) break;
      if ('text' in q) void insertText(q.text);
      else if (endsEdit(q.press) && editorKeyAction(keyInput(q.press))?.kind !== 'cancel') void grid.commitEdit(null);
      else handleKey(pressOf(q.press));
    }
  };
  s.settleTyping = overtake;
  s.typingEndsEdit = () => queued.some((q) => 'press' in q && endsEdit(q.press));
  grid.overtaking = overtake;

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.isComposing || e.key === 'Process') return;
    const press = { key: e.key, ctrlKey: e.ctrlKey, shiftKey: e.shiftKey, altKey: e.altKey, metaKey: e.metaKey };
    if (e.key === 'Escape' && !s.composing && !assist?.open && (queued.length || draining || grid.opening)) {
      // Escape cancels what is being typed at once: it does not wait behind the text it cancels. With the function
      // list open it closes the list, so it keeps its place behind the text that list answers.
      const { queue, now } = beforeEscape(queued);
      const dropped = queue.length < queued.length;
      queued.splice(0, queued.length, ...queue);
      if (now) {
        e.preventDefault();
        // An edit open, about to open or to be opened by the dropped text: Escape cancels it and does no more.
        if (grid.edit || grid.opening || dropped) grid.cancelEdit();
        else handleKey(e);
        return;
      }
      e.preventDefault();
      push({ press });
      return;
    }
    if (actsAsKey(press) && (mustQueue() || s.composing)) {
      e.preventDefault();
      push({ press });
      return;
    }
    handleKey(e);
  };

  const handleKey = (e: KeyboardEvent) => {
    if (e.isComposing) return;
    const k = keyInput(e);
    if (grid.edit) {
      if (assist?.key(k)) {
        e.preventDefault();
        return;
      }
      const act = editorKeyAction(k);
      if (act?.kind === 'cancel') {
        e.preventDefault();
        grid.cancelEdit();
      } else if (act?.kind === 'commit') {
        e.preventDefault();
        void grid.commitEdit({ dir: act.dir, keycode: act.keycode });
      } else if (act?.kind === 'cycleRef') {
        e.preventDefault();
        const next = cycleReference(editor.value, editor.selectionStart);
        if (next) {
          editor.value = next.text;
          editor.setSelectionRange(next.start, next.end);
          grid.updateEdit(next.text, 'cell');
        }
      } else if (act?.kind === 'newline') {
        e.preventDefault();
        const start = editor.selectionStart;
        editor.setRangeText('\n', start, editor.selectionEnd, 'end');
        grid.updateEdit(editor.value, 'cell');
      } else if (grid.edit.mode === 'enter' && !k.shift && !k.ctrl && !k.alt && !k.meta && e.key.startsWith('Arrow')) {
        // Typed-over cells commit on arrows and move like Excel's enter mode.
        e.preventDefault();
        const dir = e.key.slice(5).toLowerCase() as 'up' | 'down' | 'left' | 'right';
        void grid.commitEdit(null).then((done) => done && grid.navigate({ kind: 'move', dir, extend: false, jump: false }));
      }
      return;
    }
    const action = gridKeyAction(k);
    if (!action) return;
    e.preventDefault();
    switch (action.kind) {
      case 'undo':
        void grid.undo();
        return;
      case 'redo':
        void grid.redo();
        return;
      case 'edit':
        if (!editInFormulaBar(grid)) void grid.startEdit(null);
        return;
      case 'typeOver':
        // Backspace empties the cell's editor and starts typing over it.
        void grid.startEdit('');
        return;
      case 'enterMove':
        void grid.enterMove(action.dir, action.keycode);
        return;
      case 'clear':
        grid.clearSelection();
        return;
      case 'copy':
        void grid.copy(action.cut, browserClipboard());
        return;
      case 'paste':
        void grid.paste(browserClipboard());
        return;
      case 'escape':
        grid.clearCopied();
        grid.cancelPainter();
        return;
      default:
        grid.navigate(action);
    }
  };

  // Typed text, whatever produced it, opens an edit or waits its turn; only an open edit with nothing
  // pending takes it directly.
  const onBeforeInput = (e: InputEvent) => {
    if (e.isComposing || !typedInput(e.inputType) || !e.data) return;
    if (grid.edit && !mustQueue()) return;
    e.preventDefault();
    push({ text: e.data });
  };
  const onInput = (e: Event) => {
    if (s.composing) return;
    if (grid.edit) grid.updateEdit(editor.value, 'cell');
    else if (editor.value !== '' && !(e as InputEvent).isComposing) void grid.startEdit(() => editor.value);
    cellEditor.reportCaret();
  };

  const onCompositionStart = () => {
    if (grid.edit && !mustQueue()) return;
    if (!grid.edit && !mustQueue()) {
      // Nothing under way: the edit opens at once and the composition happens inside it.
      void grid.startEdit('');
      if (grid.edit) return;
    }
    // The edit cannot take the composition yet: the editor shows it, and the committed text joins the queue.
    s.composing = true;
    host.classList.add('editing');
  };
  const onCompositionEnd = (e: CompositionEvent) => {
    if (!s.composing) return;
    s.composing = false;
    editor.value = grid.edit?.text ?? '';
    host.classList.toggle('editing', !!grid.edit);
    if (e.data) queued.push({ text: e.data });
    void drain();
  };

  // Text from other programs pasted while no cell is being edited (an editor takes it as typing).
  const onPaste = (e: ClipboardEvent) => {
    if (grid.edit) return;
    e.preventDefault();
    const text = e.clipboardData?.getData('text/plain') ?? '';
    void grid.pasteText(text === '' ? null : text);
  };

  editor.addEventListener('keydown', onKeyDown);
  editor.addEventListener('beforeinput', onBeforeInput);
  editor.addEventListener('input', onInput);
  editor.addEventListener('paste', onPaste);
  editor.addEventListener('compositionstart', onCompositionStart);
  editor.addEventListener('compositionend', onCompositionEnd);
  editor.focus({ preventScroll: true });

  return () => {
    if (grid.overtaking === overtake) grid.overtaking = null;
    s.settleTyping = () => undefined;
    s.typingEndsEdit = () => false;
    editor.removeEventListener('keydown', onKeyDown);
    editor.removeEventListener('beforeinput', onBeforeInput);
    editor.removeEventListener('input', onInput);
    editor.removeEventListener('paste', onPaste);
    editor.removeEventListener('compositionstart', onCompositionStart);
    editor.removeEventListener('compositionend', onCompositionEnd);
  };
}
