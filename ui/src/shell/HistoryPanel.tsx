import { useEffect, useState } from 'preact/hooks';
import type { GridController } from '../grid/controller';
import { fromEngine } from '../grid/selection';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { historyRows, parseRef, rangeRef, type MemoryEvent, type MemoryLog } from './history';

/** Shows the event's sheet (by name, else the active one) and selects its range. */
async function goToEvent(ws: Workspace, grid: GridController, ev: MemoryEvent): Promise<void> {
  const wb = ws.store.state.workbook;
  const range = parseRef(ev.range);
  if (!wb || !range) return;
  const target = wb.sheets.find((s) => s.name === ev.sheetName) ?? wb.sheets.find((s) => s.id === wb.activeSheetId);
  if (!target) return;
  const active = { row: range.startRow, col: range.startColumn };
  if (target.id === wb.activeSheetId) {
    grid.select(fromEngine([range], active));
    return;
  }
  // The new sheet's record carries the selection set here.
  ws.setSelection(target.id, [range], active);
  await ws.command('sheet.command.set-worksheet-activate', { unitId: wb.unitId, subUnitId: target.id });
}

function useSelectionRef(grid: GridController): string | null {
  const current = () => {
    const last = grid.selection.ranges[grid.selection.ranges.length - 1];
    return grid.sheet && last ? rangeRef(last) : null;
  };
  const [ref, setRef] = useState(current);
  useEffect(() => {
    const sub = grid.changed.on((what) => {
      if (what === 'overlay') setRef(current());
    });
    setRef(current());
    return () => sub.dispose();
  }, [grid]);
  return ref;
}

export function HistoryPanel({ ws, grid, memoryCount, onClose }: { ws: Workspace; grid: GridController; memoryCount: number; onClose: () => void }) {
  const [log, setLog] = useState<MemoryLog | null>(null);
  const [text, setText] = useState('');
  const ref = useSelectionRef(grid);
  const t = tr.historyPanel;

  useEffect(() => {
    let live = true;
    void ws.memoryList().then((l) => live && setLog(l));
    return () => {
      live = false;
    };
  }, [ws, memoryCount]);

  const rows = historyRows(log);
  const canAdd = !!ref && text.trim() !== '';
  const add = () => {
    if (!canAdd) return;
    ws.addReason(text.trim());
    setText('');
  };

  return (
    <aside class="side-panel history-panel" data-testid="history-panel" aria-label={tr.history}>
      <header class="panel-head">
        <h2>
          {tr.history}
          <span class="panel-count" data-testid="history-count">{memoryCount}</span>
        </h2>
        <button class="icon-button" title={t.closeTooltip} aria-label={t.closeTooltip} data-testid="history-close" onClick={onClose}>
          {t.close}
        </button>
      </header>
      <div class="panel-body">
        {rows.length === 0 ? (
          <p class="history-empty" data-testid="history-empty">
            {t.empty.map((piece, i) => (i % 2 ? <b key={i}>{piece}</b> : piece))}
          </p>
        ) : (
          <ol class="history-list">
            {rows.map((row) => (
              <li key={row.id}>
                <button class="history-row" title={t.goToCell} data-testid="history-row" onClick={() => void goToEvent(ws, grid, row.event)}>
                  <span class="history-text">
                    {row.reason && <span class="reason-tag">{t.reasonTag}</span>}
                    {row.text}
                  </span>
                  <span class="history-meta">{row.meta}</span>
                </button>
              </li>
            ))}
          </ol>
        )}
      </div>
      <footer class="compose">
        <label class="compose-label" for="reason-input" data-testid="reason-label">
          {ref ? t.composeFor(ref) : t.composeNoSelection}
        </label>
        <div class="compose-row">
          <input
            id="reason-input"
            class="compose-input"
            data-testid="reason-input"
            placeholder={t.placeholder}
            disabled={!ref}
            value={text}
            autocomplete="off"
            onInput={(e) => setText((e.currentTarget as HTMLInputElement).value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                add();
              }
            }}
          />
          <button class="btn primary small" data-testid="reason-add" disabled={!canAdd} onClick={add}>
            {t.add}
          </button>
        </div>
      </footer>
    </aside>
  );
}
