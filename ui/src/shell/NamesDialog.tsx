import { useEffect, useState } from 'preact/hooks';
import type { DefinedNameInfo, WorkbookInfo } from '../base/protocol';
import type { GridController } from '../grid/controller';
import { columnName } from '../grid/geometry';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { Dialog } from './Dialog';

const N = tr.names;
export const WORKBOOK_SCOPE = 'AllDefaultWorkbook';
export type NamesMode = 'manager' | 'define' | 'use';

/** "'Gelir Tablosu'!$A$1:$B$3": the selection as an absolute reference for a new name. */
export function selectionReference(sheetName: string, r: { startRow: number; endRow: number; startColumn: number; endColumn: number }): string {
  const quoted = /^[\p{L}_][\p{L}\p{N}_.]*$/u.test(sheetName) && !/^[A-Za-z]{1,3}\d+$/.test(sheetName) ? sheetName : `'${sheetName.replace(/'/g, "''")}'`;
  const cell = (row: number, col: number) => `$${columnName(col)}$${row + 1}`;
  const one = r.startRow === r.endRow && r.startColumn === r.endColumn;
  return `${quoted}!${cell(r.startRow, r.startColumn)}${one ? '' : `:${cell(r.endRow, r.endColumn)}`}`;
}

interface Draft {
  id?: string;
  name: string;
  ref: string;
  scope: string;
}

/** The Name Manager (list, new, edit, delete), the Define Name form and the Use in Formula list. */
export function NamesDialog({ ws, grid, workbook, mode, onClose }: { ws: Workspace; grid: GridController; workbook: WorkbookInfo | null; mode: NamesMode; onClose: () => void }) {
  const [names, setNames] = useState<DefinedNameInfo[] | null>(null);
  const [picked, setPicked] = useState<string | null>(null);
  const selectionRef = () => {
    const ranges = grid.selection.ranges;
    const last = ranges[ranges.length - 1];
    return grid.sheet && last ? selectionReference(grid.sheet.name, last) : '';
  };
  const [draft, setDraft] = useState<Draft | null>(mode === 'define' ? { name: '', ref: selectionRef(), scope: WORKBOOK_SCOPE } : null);
  const [error, setError] = useState('');

  const load = async () => {
    const r = await ws.bridge.request<{ names: DefinedNameInfo[] }>('names.list');
    if (r.ok) setNames(r.value.names);
  };
  useEffect(() => void load(), []);

  const save = async () => {
    if (!draft) return;
    const name = draft.name.trim();
    if (!name) {
      setError(N.nameRequired);
      return;
    }
    const ref = draft.ref.trim() || selectionRef();
    const r = await ws.commandWithSelection('sheet.command.define-name', { name, ref, scope: draft.scope, ...(draft.id ? { id: draft.id } : {}) });
    if (!r.ok) {
      setError(r.error.message || N.failed);
      return;
    }
    if (!r.value.ok) {
      setError(r.value.message || N.failed);
      return;
    }
    setError('');
    if (mode === 'define') {
      onClose();
      return;
    }
    setDraft(null);
    await load();
  };

  const remove = async () => {
    if (!picked) return;
    const r = await ws.command('sheet.command.remove-defined-name', { id: picked });
    if (r.ok) {
      setPicked(null);
      await load();
    }
  };

  const use = (name: string) => {
    onClose();
    if (grid.edit) grid.updateEdit(grid.edit.text + name, grid.edit.origin);
    else void grid.startEdit(`=${name}`);
  };

  const scopeLabel = (n: DefinedNameInfo) => (n.scope === WORKBOOK_SCOPE ? N.workbook : n.scopeName);
  const sheets = workbook?.sheets ?? [];

  const form = draft && (
    <div class="names-form" data-testid="names-form">
      <label class="fc-row">
        <span>{N.name}</span>
        <input class="fc-input" data-testid="names-name" value={draft.name} placeholder={N.namePlaceholder} spellcheck={false} onInput={(e) => setDraft({ ...draft, name: (e.currentTarget as HTMLInputElement).value })} onKeyDown={(e) => e.key === 'Enter' && void save()} />
      </label>
      <label class="fc-row">
        <span>{N.scope}</span>
        <select class="fc-input" data-testid="names-scope" value={draft.scope} onChange={(e) => setDraft({ ...draft, scope: (e.currentTarget as HTMLSelectElement).value })}>
          <option value={WORKBOOK_SCOPE}>{N.workbook}</option>
          {sheets.map((s) => (
            <option key={s.id} value={s.id}>{s.name}</option>
          ))}
        </select>
      </label>
      <label class="fc-row">
        <span>{N.refersTo}</span>
        <input class="fc-input" data-testid="names-ref" value={draft.ref} placeholder={N.refPlaceholder} spellcheck={false} onInput={(e) => setDraft({ ...draft, ref: (e.currentTarget as HTMLInputElement).value })} onKeyDown={(e) => e.key === 'Enter' && void save()} />
      </label>
      {error && <p class="fc-note names-error" role="alert" data-testid="names-error">{error}</p>}
      <div class="names-form-actions">
        {mode !== 'define' && <button class="btn small" onClick={() => { setDraft(null); setError(''); }}>{N.cancel}</button>}
        <button class="btn small primary" data-testid="names-save" onClick={() => void save()}>{mode === 'define' ? N.define : N.ok}</button>
      </div>
    </div>
  );

  if (mode === 'define') {
    return (
      <Dialog title={N.defineTitle} testId="names-define" onCancel={onClose} focus="[data-testid=names-name]" actions={<button class="btn" onClick={onClose}>{N.close}</button>}>
        <div class="fc names">{form}</div>
      </Dialog>
    );
  }

  if (mode === 'use') {
    return (
      <Dialog title={N.useTitle} testId="names-use" onCancel={onClose} actions={<button class="btn" onClick={onClose}>{N.close}</button>}>
        <div class="fc names">
          {names && names.length === 0 && <p class="fc-note">{N.none}</p>}
          <div class="names-list" role="listbox">
            {(names ?? []).map((n) => (
              <button type="button" class="names-item use" key={n.id} data-testid="names-use-item" onClick={() => use(n.name)}>
                <span>{n.name}</span>
                <span class="dim">{n.ref}</span>
              </button>
            ))}
          </div>
        </div>
      </Dialog>
    );
  }

  const selected = names?.find((n) => n.id === picked) ?? null;
  return (
    <Dialog title={N.managerTitle} testId="names-manager" onCancel={onClose} focus="[data-testid=names-new]" actions={<button class="btn" data-testid="names-close" onClick={onClose}>{N.close}</button>}>
      <div class="fc names">
        <div class="names-toolbar">
          <button class="btn small" data-testid="names-new" onClick={() => { setError(''); setDraft({ name: '', ref: selectionRef(), scope: WORKBOOK_SCOPE }); }}>{N.new}</button>
          <button class="btn small" data-testid="names-edit" disabled={!selected} onClick={() => { setError(''); if (selected) setDraft({ id: selected.id, name: selected.name, ref: selected.ref, scope: selected.scope }); }}>{N.edit}</button>
          <button class="btn small" data-testid="names-delete" disabled={!selected} onClick={() => void remove()}>{N.delete}</button>
        </div>
        <div class="names-list" role="listbox" data-testid="names-list">
          <div class="names-item head">
            <span>{N.name}</span>
            <span>{N.value}</span>
            <span>{N.refersTo}</span>
            <span>{N.scope}</span>
          </div>
          {(names ?? []).map((n) => (
            <button type="button" role="option" aria-selected={picked === n.id} class={`names-item${picked === n.id ? ' on' : ''}`} key={n.id} data-testid="names-row" onClick={() => setPicked(n.id)}>
              <span>{n.name}</span>
              <span>{n.value}</span>
              <span>={n.ref}</span>
              <span>{scopeLabel(n)}</span>
            </button>
          ))}
          {names && names.length === 0 && <p class="fc-note">{N.none}</p>}
        </div>
        {form}
      </div>
    </Dialog>
  );
}
