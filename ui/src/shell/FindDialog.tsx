import { useState } from 'preact/hooks';
import type { FindHit, FindParams } from '../base/protocol';
import type { GridController } from '../grid/controller';
import { cellName } from '../grid/geometry';
import { fromEngine } from '../grid/selection';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { Dialog } from './Dialog';

const F = tr.find;
type Tab = 'find' | 'replace';

/** The hit Find Next goes to: the first after the active cell (by rows, sheets in tab order), else the first one. */
export function nextHit(hits: FindHit[], sheetOrder: string[], at: { sheetId: string; row: number; col: number }): FindHit | null {
  const key = (h: { sheetId: string; row: number; col: number }) => [sheetOrder.indexOf(h.sheetId), h.row, h.col];
  const here = key(at);
  const after = (h: FindHit) => {
    const k = key(h);
    for (let i = 0; i < 3; i++) if (k[i] !== here[i]) return k[i] > here[i];
    return false;
  };
  return hits.find(after) ?? hits[0] ?? null;
}

/** Find and Replace (Ctrl+F, Ctrl+H): searches values or formulas of the sheet or workbook, Turkish case rules. */
export function FindDialog({ ws, grid, initialTab, onClose }: { ws: Workspace; grid: GridController; initialTab: Tab; onClose: () => void }) {
  const [tab, setTab] = useState<Tab>(initialTab);
  const [query, setQuery] = useState('');
  const [replacement, setReplacement] = useState('');
  const [matchCase, setMatchCase] = useState(false);
  const [wholeCell, setWholeCell] = useState(false);
  const [scope, setScope] = useState<'sheet' | 'workbook'>('sheet');
  const [lookIn, setLookIn] = useState<'values' | 'formulas'>('values');
  const [hits, setHits] = useState<FindHit[] | null>(null);
  const [message, setMessage] = useState('');

  // Replacing always looks in what the cell editor shows.
  const params = (): FindParams => ({ query, matchCase, wholeCell, scope, lookIn: tab === 'replace' ? 'formulas' : lookIn, subUnitId: grid.sheet?.id });
  const search = async (): Promise<FindHit[]> => {
    if (!query) return [];
    const r = await ws.bridge.request<{ hits: FindHit[] }>('find.all', params());
    return r.ok ? r.value.hits : [];
  };
  const sheetOrder = () => ws.store.state.workbook?.sheets.map((s) => s.id) ?? [];

  const goTo = async (h: FindHit) => {
    const wb = ws.store.state.workbook;
    const range = { startRow: h.row, endRow: h.row, startColumn: h.col, endColumn: h.col };
    const active = { row: h.row, col: h.col };
    if (!wb || grid.sheet?.id === h.sheetId) {
      grid.select(fromEngine([range], active));
      return;
    }
    // The other sheet's record carries the selection set here.
    ws.setSelection(h.sheetId, [range], active);
    await ws.command('sheet.command.set-worksheet-activate', { unitId: wb.unitId, subUnitId: h.sheetId });
  };

  const findAll = async () => {
    const found = await search();
    setHits(found);
    setMessage(found.length ? F.found(found.length) : F.noMatch);
  };

  const findNext = async () => {
    const found = await search();
    const at = { sheetId: grid.sheet?.id ?? '', ...grid.selection.active };
    const h = nextHit(found, sheetOrder(), at);
    setMessage(h ? '' : F.noMatch);
    if (h) await goTo(h);
  };

  const replaceAll = async (cells?: FindHit[]) => {
    if (!query) return;
    const found = await search();
    const targets = cells ? found.filter((h) => cells.some((c) => c.sheetId === h.sheetId && c.row === h.row && c.col === h.col)) : found;
    if (!targets.length) {
      setMessage(F.noMatch);
      return;
    }
    const extra = cells ? { cells: targets.map(({ sheetId, row, col }) => ({ sheetId, row, col })) } : {};
    const r = await ws.command('sheet.command.replace-all', { ...params(), replacement, ...extra });
    if (!r.ok) return;
    setHits(null);
    setMessage(F.replaced(targets.length));
  };

  /** Replace: the active cell when it matches, then on to the next match. */
  const replaceOne = async () => {
    const found = await search();
    const at = { sheetId: grid.sheet?.id ?? '', ...grid.selection.active };
    const here = found.find((h) => h.sheetId === at.sheetId && h.row === at.row && h.col === at.col);
    if (here) await replaceAll([here]);
    const rest = await search();
    const h = nextHit(rest, sheetOrder(), at);
    if (h) await goTo(h);
    else if (!here) setMessage(F.noMatch);
  };

  const onEnter = (e: KeyboardEvent) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    void findNext();
  };
  const check = (id: string, label: string, value: boolean, set: (v: boolean) => void) => (
    <label class="check">
      <input type="checkbox" data-testid={`find-${id}`} checked={value} onChange={(e) => set((e.currentTarget as HTMLInputElement).checked)} />
      <span>{label}</span>
    </label>
  );

  return (
    <Dialog
      title={F.title}
      testId="find-dialog"
      onCancel={onClose}
      focus="[data-testid=find-query]"
      actions={
        <>
          {tab === 'replace' && (
            <>
              <button class="btn" data-testid="find-replace-all" onClick={() => void replaceAll()}>{F.replaceAll}</button>
              <button class="btn" data-testid="find-replace" onClick={() => void replaceOne()}>{F.replace}</button>
            </>
          )}
          <button class="btn" data-testid="find-all" onClick={() => void findAll()}>{F.findAll}</button>
          <button class="btn primary" data-testid="find-next" onClick={() => void findNext()}>{F.findNext}</button>
          <button class="btn" data-testid="find-close" onClick={onClose}>{F.close}</button>
        </>
      }
    >
      <div class="fc find">
        <div class="fc-tabs" role="tablist">
          {(['find', 'replace'] as const).map((t) => (
            <button key={t} role="tab" type="button" data-testid={`find-tab-${t}`} aria-selected={tab === t} class={`fc-tab${tab === t ? ' on' : ''}`} onClick={() => setTab(t)}>
              {t === 'find' ? F.findTab : F.replaceTab}
            </button>
          ))}
        </div>
        <label class="fc-row">
          <span>{F.query}</span>
          <input class="fc-input" data-testid="find-query" value={query} spellcheck={false} onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)} onKeyDown={onEnter} />
        </label>
        {tab === 'replace' && (
          <label class="fc-row">
            <span>{F.replacement}</span>
            <input class="fc-input" data-testid="find-replacement" value={replacement} spellcheck={false} onInput={(e) => setReplacement((e.currentTarget as HTMLInputElement).value)} />
          </label>
        )}
        <div class="find-options">
          <label class="fc-row">
            <span>{F.scope}</span>
            <select class="fc-input" data-testid="find-scope" value={scope} onChange={(e) => setScope((e.currentTarget as HTMLSelectElement).value as 'sheet' | 'workbook')}>
              <option value="sheet">{F.scopes.sheet}</option>
              <option value="workbook">{F.scopes.workbook}</option>
            </select>
          </label>
          {tab === 'find' && (
            <label class="fc-row">
              <span>{F.lookIn}</span>
              <select class="fc-input" data-testid="find-lookin" value={lookIn} onChange={(e) => setLookIn((e.currentTarget as HTMLSelectElement).value as 'values' | 'formulas')}>
                <option value="values">{F.lookIns.values}</option>
                <option value="formulas">{F.lookIns.formulas}</option>
              </select>
            </label>
          )}
          {check('match-case', F.matchCase, matchCase, setMatchCase)}
          {check('whole-cell', F.wholeCell, wholeCell, setWholeCell)}
        </div>
        {message && <p class="fc-note" data-testid="find-message" role="status">{message}</p>}
        {hits && hits.length > 0 && (
          <div class="find-list" data-testid="find-list" role="listbox">
            <div class="find-item head">
              <span>{F.sheet}</span>
              <span>{F.cell}</span>
              <span>{F.value}</span>
            </div>
            {hits.map((h) => (
              <button type="button" class="find-item" key={`${h.sheetId}!${h.row},${h.col}`} data-testid="find-hit" onClick={() => void goTo(h)}>
                <span>{h.sheetName}</span>
                <span>{cellName(h.row, h.col)}</span>
                <span>{h.text}</span>
              </button>
            ))}
          </div>
        )}
      </div>
    </Dialog>
  );
}
