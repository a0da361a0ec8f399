import { useEffect, useRef, useState } from 'preact/hooks';
import { tr } from '../locale/tr';
import { auditRequests } from '../ribbon/audit-requests';
import type { GridController } from './controller';
import { cellName } from './geometry';
import type { FormulaAssist } from './FormulaAssist';
import { editorKeyAction } from './keys';
import { cycleReference } from './ref-cycle';

function nameOf(grid: GridController): string {
  const last = grid.selection.ranges[grid.selection.ranges.length - 1];
  const a = grid.selection.active;
  if (!last || (last.startRow === last.endRow && last.startColumn === last.endColumn)) return cellName(a.row, a.col);
  const merged = grid.sheet?.merges.some((m) => m.startRow === last.startRow && m.endRow === last.endRow && m.startColumn === last.startColumn && m.endColumn === last.endColumn);
  return merged ? cellName(a.row, a.col) : `${cellName(last.startRow, last.startColumn)}:${cellName(last.endRow, last.endColumn)}`;
}

/** Name box and the active cell's input text; typing here edits the cell. */
export function FormulaBar({ grid, assist }: { grid: GridController; assist?: FormulaAssist }) {
  const [, setTick] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const sub = grid.changed.on((what) => {
      if (what === 'overlay' || what === 'edit' || what === 'input') setTick((t) => t + 1);
    });
    return () => sub.dispose();
  }, [grid]);

  useEffect(() => {
    // Effects run after paint: the text is read now, not at render, so that keys typed meanwhile are not undone.
    const el = inputRef.current;
    const text = grid.edit ? grid.edit.text : grid.activeInput;
    if (el && el.value !== text) el.value = text;
  });

  const onFocus = () => {
    if (!grid.edit) void grid.startEdit(null, 'bar');
  };
  const applyAssist = (text: string, caret: number) => {
    const el = inputRef.current;
    if (!el) return;
    el.value = text;
    el.setSelectionRange(caret, caret);
    grid.updateEdit(text, 'bar');
  };
  const reportCaret = () => {
    const el = inputRef.current;
    if (el && grid.edit && document.activeElement === el) assist?.update(el.value, el.selectionStart ?? el.value.length, el, applyAssist);
  };
  const onInput = (e: Event) => {
    const value = (e.currentTarget as HTMLInputElement).value;
    if (grid.edit) grid.updateEdit(value, 'bar');
    reportCaret();
  };
  const onKeyUp = (e: KeyboardEvent) => {
    if (e.key.startsWith('Arrow') || e.key === 'Home' || e.key === 'End') reportCaret();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    const k = { key: e.key, ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey, meta: e.metaKey };
    if (grid.edit && assist?.key(k)) {
      e.preventDefault();
      return;
    }
    const act = editorKeyAction(k);
    if (!act) return;
    e.preventDefault();
    const back = () => (document.querySelector('.cell-editor') as HTMLTextAreaElement | null)?.focus();
    if (act.kind === 'cancel') {
      grid.cancelEdit();
      back();
    } else if (act.kind === 'commit') {
      void grid.commitEdit({ dir: act.dir, keycode: act.keycode }).then((done) => done && back());
    } else if (act.kind === 'cycleRef') {
      const input = inputRef.current!;
      const next = cycleReference(input.value, input.selectionStart ?? input.value.length);
      if (!next || !grid.edit) return;
      input.value = next.text;
      input.setSelectionRange(next.start, next.end);
      if (grid.edit) grid.updateEdit(next.text, 'bar');
      reportCaret();
    }
  };

  return (
    <div class="formula-bar">
      <div class="name-box" aria-label={tr.nameBox} data-testid="name-box">
        {nameOf(grid)}
      </div>
      <button type="button" class="fx" title={tr.insertFunction} aria-label={tr.insertFunction} data-testid="fx-button" onMouseDown={(e) => e.preventDefault()} onClick={() => auditRequests.fire({ kind: 'insertFunction' })}>
        <i>f</i>x
      </button>
      <input
        ref={inputRef}
        class="formula-input"
        aria-label={tr.formulaBar}
        data-testid="formula-input"
        spellcheck={false}
        autocomplete="off"
        onFocus={onFocus}
        onInput={onInput}
        onKeyDown={onKeyDown}
        onKeyUp={onKeyUp}
        onClick={reportCaret}
      />
    </div>
  );
}
