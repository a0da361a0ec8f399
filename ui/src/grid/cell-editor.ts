import { resolveStyle } from './cell-style';
import type { FormulaAssist } from './FormulaAssist';
import type { GridSurface } from './surface';

export interface CellEditor {
  /** Tells the formula assist where the caret is while the cell editor has it. */
  reportCaret(): void;
  dispose(): void;
}

/** The in-cell editor: follows its cell, mirrors the edit's text, and reports the caret to the formula assist. */
export function attachCellEditor(s: GridSurface, assist?: FormulaAssist): CellEditor {
  const { grid, host, editor } = s;

  const placeEditor = () => {
    const l = grid.layout();
    const z = s.zoom();
    const a = grid.edit ?? { row: grid.selection.active.row, col: grid.selection.active.col };
    const merge = grid.sheet?.merges.find((m) => a.row >= m.startRow && a.row <= m.endRow && a.col >= m.startColumn && a.col <= m.endColumn);
    const rect = l.rangeRect(merge ?? { startRow: a.row, startColumn: a.col, endRow: a.row, endColumn: a.col });
    // The editor writes in the cell's font.
    const cell = grid.cache?.cell(a.row, a.col);
    const st = resolveStyle(cell ? grid.cache?.style(cell.style) : undefined, grid.sheet?.defaultStyle);
    if (editor.dataset.font !== st.font) {
      editor.dataset.font = st.font;
      editor.style.font = st.font;
      editor.style.lineHeight = `${Math.round(st.fontPx * 1.25)}px`;
    }
    editor.style.left = `${rect.x * z}px`;
    editor.style.top = `${rect.y * z}px`;
    editor.style.minWidth = `${rect.w * z + 1}px`;
    editor.style.width = grid.edit ? 'auto' : `${rect.w * z}px`;
    editor.style.minHeight = `${rect.h * z + 1}px`;
    editor.style.height = `${rect.h * z + 1}px`;
    if (grid.edit) {
      // Grow to the right with the text, like a spreadsheet editor.
      editor.style.width = `${Math.min(Math.max(rect.w * z + 1, editor.scrollWidth + 4), (l.input.width - rect.x) * z)}px`;
      editor.style.height = `${Math.max(rect.h * z + 1, editor.scrollHeight)}px`;
    }
  };
  s.afterPaint = placeEditor;

  const syncEditor = () => {
    if (s.composing) return;
    const e = grid.edit;
    host.classList.toggle('editing', !!e);
    if (e) {
      if (e.origin === 'bar') {
        if (editor.value !== e.text) editor.value = e.text;
      } else if (editor.value !== e.text) {
        editor.value = e.text;
        editor.setSelectionRange(e.text.length, e.text.length);
      }
    } else if (editor.value !== '') editor.value = '';
  };

  const applyAssist = (text: string, caret: number) => {
    editor.value = text;
    editor.setSelectionRange(caret, caret);
    grid.updateEdit(text, 'cell');
  };
  const reportCaret = () => {
    if (grid.edit && document.activeElement === editor) assist?.update(editor.value, editor.selectionStart ?? editor.value.length, editor, applyAssist);
  };
  const onKeyUp = (e: KeyboardEvent) => {
    if (e.key.startsWith('Arrow') || e.key === 'Home' || e.key === 'End') reportCaret();
  };

  const sub = grid.changed.on((what) => {
    if (what === 'edit') {
      syncEditor();
      reportCaret();
    }
  });
  editor.addEventListener('keyup', onKeyUp);
  editor.addEventListener('click', reportCaret);

  return {
    reportCaret,
    dispose() {
      sub.dispose();
      editor.removeEventListener('keyup', onKeyUp);
      editor.removeEventListener('click', reportCaret);
    },
  };
}
