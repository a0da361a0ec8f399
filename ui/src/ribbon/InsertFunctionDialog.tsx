import { useEffect, useState } from 'preact/hooks';
import type { FunctionInfo } from '../base/protocol';
import type { GridController } from '../grid/controller';
import { ta } from '../locale/tr-audit';
import { Dialog } from '../shell/Dialog';
import type { Workspace } from '../state/workspace';
import { categoryLabel, filterFunctions, insertCall, syntaxOf } from './audit-model';

/**
 * Puts `name(` into the formula being edited at its caret, or starts a new formula in the active cell;
 * the name goes to the front of the recently used functions.
 */
export async function insertFunctionCall(ws: Workspace, grid: GridController, name: string): Promise<void> {
  void ws.bridge.request('functions.useRecent', { name });
  const edit = grid.edit;
  if (edit) {
    const field = document.querySelector<HTMLInputElement | HTMLTextAreaElement>(edit.origin === 'bar' ? '.formula-input' : '.cell-editor');
    const caret = field && field.value === edit.text ? (field.selectionStart ?? edit.text.length) : edit.text.length;
    const next = insertCall({ text: edit.text, caret }, name);
    grid.updateEdit(next.text, edit.origin);
    requestAnimationFrame(() => {
      field?.focus();
      field?.setSelectionRange(next.caret, next.caret);
    });
    return;
  }
  const next = insertCall(null, name);
  await grid.startEdit(next.text);
  requestAnimationFrame(() => {
    const field = document.querySelector<HTMLTextAreaElement>('.cell-editor');
    field?.focus();
    field?.setSelectionRange(next.caret, next.caret);
  });
}

export function InsertFunctionDialog({ ws, grid, category: initial, onClose }: { ws: Workspace; grid: GridController; category: string; onClose: () => void }) {
  const [all, setAll] = useState<FunctionInfo[] | null>(null);
  const [category, setCategory] = useState(initial);
  const [search, setSearch] = useState('');
  const [chosen, setChosen] = useState<string | null>(null);
  useEffect(() => {
    void ws.formulaFunctions().then(setAll);
  }, [ws]);
  const list = filterFunctions(all ?? [], category, search);
  const current = list.find((f) => f.name === chosen) ?? list[0] ?? null;
  const present = new Set((all ?? []).map((f) => String(f.category ?? '')));
  const ok = () => {
    if (!current) return;
    onClose();
    void insertFunctionCall(ws, grid, current.name);
  };

  return (
    <Dialog
      title={ta.insert.title}
      testId="insert-function"
      onCancel={onClose}
      focus=".if-search"
      actions={
        <>
          <button class="btn" onClick={onClose}>{ta.insert.cancel}</button>
          <button class="btn primary" data-testid="insert-function-ok" disabled={!current} onClick={ok}>{ta.insert.ok}</button>
        </>
      }
    >
      <div class="fc insert-function">
        <label class="fc-row">
          <span>{ta.insert.search}</span>
          <input
            class="fc-input if-search"
            data-testid="insert-function-search"
            placeholder={ta.insert.searchPlaceholder}
            spellcheck={false}
            value={search}
            onInput={(e) => setSearch((e.currentTarget as HTMLInputElement).value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                ok();
              }
            }}
          />
        </label>
        <label class="fc-row">
          <span>{ta.insert.category}</span>
          <select class="fc-input" data-testid="insert-function-category" value={category} onChange={(e) => setCategory((e.currentTarget as HTMLSelectElement).value)}>
            <option value="">{ta.insert.all}</option>
            {ta.categories
              .filter((c) => present.has(c.key) || c.key === category)
              .map((c) => (
                <option key={c.key} value={c.key}>{c.label}</option>
              ))}
          </select>
        </label>
        <div class="if-list" role="listbox" data-testid="insert-function-list">
          {all && list.length === 0 && <p class="fc-note">{ta.insert.none}</p>}
          {list.map((f) => (
            <button
              type="button"
              key={f.name}
              role="option"
              aria-selected={f === current}
              class={`if-item${f === current ? ' selected' : ''}`}
              data-testid="insert-function-item"
              data-name={f.name}
              onClick={() => setChosen(f.name)}
              onDblClick={() => {
                setChosen(f.name);
                onClose();
                void insertFunctionCall(ws, grid, f.name);
              }}
            >
              <span class="if-name">{f.name}</span>
              <span class="if-abstract">{f.abstract}</span>
            </button>
          ))}
        </div>
        {current && (
          <div class="if-help" data-testid="insert-function-help">
            <p class="if-syntax"><code>{syntaxOf(current)}</code> <span class="dim">{categoryLabel(current.category)}</span></p>
            <p>{current.description || current.abstract}</p>
            {current.params.length > 0 && (
              <dl class="if-params">
                {current.params.map((p) => (
                  <>
                    <dt key={`t${p.name}`}>{p.optional ? `[${p.name}]` : p.name}</dt>
                    <dd key={`d${p.name}`}>{p.detail ?? ''}</dd>
                  </>
                ))}
              </dl>
            )}
          </div>
        )}
      </div>
    </Dialog>
  );
}
