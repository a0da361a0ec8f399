import { useEffect, useState } from 'preact/hooks';
import type { GridController } from '../grid/controller';
import { tr } from '../locale/tr';
import { chartRangeLabel, type ChartRecord, type ChartType } from './chart-spec';
import { chartUi, chartUiChanged, setChartUi } from './chart-state';

const T = tr.charts;
const PANEL_TYPES: ChartType[] = ['column', 'line', 'area', 'pie'];

/** Inserts a chart of the selection on the active sheet and selects it; the error text, when refused. */
export async function insertChartFromSelection(grid: GridController, type: ChartType): Promise<string> {
  const sheet = grid.sheet;
  const ranges = grid.selection.ranges;
  if (!sheet || !ranges.length) return T.noRange;
  const range = ranges[ranges.length - 1];
  const before = await grid.ws.bridge.request('charts.list', { sheetId: sheet.id });
  const known = new Set(before.ok ? (before.value.charts as ChartRecord[]).map((c) => c.id) : []);
  const r = await grid.ws.bridge.request('kit.command', { id: 'sheet.command.insert-chart', params: { subUnitId: sheet.id, type, range } });
  if (!r.ok) return r.error.message || T.noData;
  if (!r.value.ok) return r.value.message || T.noData;
  const after = await grid.ws.bridge.request('charts.list', { sheetId: sheet.id });
  const made = after.ok ? (after.value.charts as ChartRecord[]).find((c) => !known.has(c.id)) : undefined;
  setChartUi({ selected: made ? { sheetId: sheet.id, id: made.id } : null, panelType: type, error: '' });
  return '';
}

/** The "Grafik" panel: the selected chart's type, title and cells, or making a chart of the selection. */
export function ChartPanel({ grid, onClose }: { grid: GridController; onClose: () => void }) {
  const [ui, setUi] = useState(chartUi());
  const [chart, setChart] = useState<ChartRecord | null>(null);
  const [title, setTitle] = useState('');
  const sheetId = grid.sheet?.id ?? '';
  const selectedId = ui.selected?.sheetId === sheetId ? ui.selected.id : null;

  useEffect(() => {
    let live = true;
    let timer = 0;
    const load = () => {
      if (!selectedId) return setChart(null);
      void grid.ws.bridge.request('charts.list', { sheetId }).then((r) => {
        if (!live || !r.ok) return;
        const c = (r.value.charts as ChartRecord[]).find((x) => x.id === selectedId) ?? null;
        setChart(c);
        setTitle(c?.title ?? '');
      });
    };
    load();
    const subs = [
      chartUiChanged.on(setUi),
      grid.ws.cellsChanged.on(() => {
        clearTimeout(timer);
        timer = window.setTimeout(load, 60);
      }),
    ];
    return () => {
      live = false;
      clearTimeout(timer);
      for (const s of subs) s.dispose();
    };
  }, [grid, sheetId, selectedId]);

  const update = (changes: Record<string, unknown>, range?: unknown) =>
    grid.ws.bridge.request('kit.command', { id: 'sheet.command.update-chart', params: { subUnitId: sheetId, id: selectedId, changes, ...(range ? { range } : {}) } });

  const pickType = (type: ChartType) => {
    setChartUi({ panelType: type });
    if (chart) void update({ type, legend: type === 'pie' ? 'b' : chart.series.length > 1 ? 'b' : 'none' });
  };

  const capture = async () => {
    setChartUi({ error: '' });
    const ranges = grid.selection.ranges;
    if (!grid.sheet || !ranges.length) return setChartUi({ error: T.noRange });
    if (!chart) {
      const err = await insertChartFromSelection(grid, ui.panelType);
      if (err) setChartUi({ error: err });
      return;
    }
    const r = await update({}, ranges[ranges.length - 1]);
    if (!r.ok || !r.value.ok) setChartUi({ error: (r.ok ? r.value.message : r.error.message) || T.noData });
  };

  const current = chart?.type ?? ui.panelType;
  const label = chart ? chartRangeLabel(chart) : '';
  return (
    <aside class="side-panel chart-panel" data-testid="chart-panel" aria-label={T.panelTitle}>
      <div class="panel-head">
        <h2>{T.panelTitle}</h2>
        <button type="button" class="icon-button" title={T.close} aria-label={T.close} onClick={onClose}>
          ✕
        </button>
      </div>
      <div class="panel-body chart-panel-body">
        <div class="chart-types" role="group">
          {PANEL_TYPES.map((t) => (
            <button type="button" key={t} class={`chart-type${current === t ? ' on' : ''}`} aria-pressed={current === t} onClick={() => pickType(t)}>
              {T.types[t]}
            </button>
          ))}
        </div>
        <div class="chart-row">
          <button type="button" class="chart-capture" data-testid="chart-capture" onClick={() => void capture()}>
            {T.capture}
          </button>
          {chart && (
            <span class="chart-range" data-testid="chart-range">
              {label}
              {T.live}
            </span>
          )}
        </div>
        {ui.error && (
          <p class="chart-error" role="alert">
            {ui.error}
          </p>
        )}
        {chart && (
          <>
            <label class="chart-field">
              <span>{T.titleLabel}</span>
              <input
                type="text"
                value={title}
                data-testid="chart-title"
                onInput={(e) => setTitle((e.currentTarget as HTMLInputElement).value)}
                onChange={(e) => void update({ title: (e.currentTarget as HTMLInputElement).value.trim() || null })}
              />
            </label>
            <button
              type="button"
              class="chart-delete"
              onClick={() => {
                void grid.ws.command('sheet.command.delete-chart', { subUnitId: sheetId, id: chart.id });
                setChartUi({ selected: null });
              }}
            >
              {T.deleteChart}
            </button>
          </>
        )}
        {!chart && !ui.error && (
          <p class="chart-hint">
            {T.hintBefore}
            <b>{T.capture}</b>
            {T.hintAfter}
          </p>
        )}
      </div>
    </aside>
  );
}

/** The panel while it is open; the ribbon and a double click on a chart open it. */
export function ChartPanelHost({ grid }: { grid: GridController }) {
  const [open, setOpen] = useState(chartUi().panelOpen);
  useEffect(() => {
    const s = chartUiChanged.on((u) => setOpen(u.panelOpen));
    return () => s.dispose();
  }, []);
  if (!open || !grid.sheet) return null;
  return <ChartPanel grid={grid} onClose={() => setChartUi({ panelOpen: false, error: '' })} />;
}
