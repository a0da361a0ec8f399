import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import * as echarts from 'echarts/core';
import { BarChart, LineChart, PieChart, ScatterChart } from 'echarts/charts';
import { GridComponent, LegendComponent, TitleComponent, TooltipComponent } from 'echarts/components';
import { CanvasRenderer } from 'echarts/renderers';
import type { GridController } from '../grid/controller';
import { tr } from '../locale/tr';
import { chartOption, type ChartPoint, type ChartRecord } from './chart-spec';
import { chartUi, chartUiChanged, setChartUi } from './chart-state';

echarts.use([BarChart, LineChart, PieChart, ScatterChart, GridComponent, LegendComponent, TitleComponent, TooltipComponent, CanvasRenderer]);

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

type Handle = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';
const HANDLES: Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];
const MIN_SIZE = 40;

/** The chart's rectangle in grid pixels (relative to the grid's top-left corner, unzoomed). */
function boxOf(grid: GridController, c: ChartRecord): Box {
  const layout = grid.layout();
  const x = layout.colX(c.from.col) + (c.from.dx || 0);
  const y = layout.rowY(c.from.row) + (c.from.dy || 0);
  const x2 = layout.colX(c.to.col) + (c.to.dx || 0);
  const y2 = layout.rowY(c.to.row) + (c.to.dy || 0);
  return { x, y, w: Math.max(MIN_SIZE, x2 - x), h: Math.max(MIN_SIZE, y2 - y) };
}

/** The cell under a grid point and the offset into it. */
function pointAt(grid: GridController, x: number, y: number): ChartPoint {
  const layout = grid.layout();
  const hit = layout.hit(Math.max(x, layout.input.headerWidth), Math.max(y, layout.input.headerHeight));
  const row = Math.max(0, hit.row);
  const col = Math.max(0, hit.col);
  return { row, col, dx: Math.max(0, Math.round(x - layout.colX(col))), dy: Math.max(0, Math.round(y - layout.rowY(row))) };
}

function moved(box: Box, handle: Handle | 'move', ddx: number, ddy: number): Box {
  if (handle === 'move') return { ...box, x: box.x + ddx, y: box.y + ddy };
  let { x, y, w, h } = box;
  if (handle.includes('e')) w = Math.max(MIN_SIZE, w + ddx);
  if (handle.includes('s')) h = Math.max(MIN_SIZE, h + ddy);
  if (handle.includes('w')) {
    const nw = Math.max(MIN_SIZE, w - ddx);
    x += w - nw;
    w = nw;
  }
  if (handle.includes('n')) {
    const nh = Math.max(MIN_SIZE, h - ddy);
    y += h - nh;
    h = nh;
  }
  return { x, y, w, h };
}

/** One chart drawn by the chart library in its box. */
function ChartCanvas({ chart, w, h, dark }: { chart: ChartRecord; w: number; h: number; dark: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  const inst = useRef<echarts.ECharts | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const c = echarts.init(el, dark ? 'dark' : undefined, { renderer: 'canvas', width: w, height: h });
    inst.current = c;
    return () => {
      c.dispose();
      inst.current = null;
    };
  }, [dark]);
  useEffect(() => {
    inst.current?.setOption({ ...chartOption(chart), backgroundColor: dark ? 'transparent' : '#ffffff' }, true);
  }, [chart, dark]);
  useEffect(() => {
    inst.current?.resize({ width: w, height: h });
  }, [w, h]);
  return <div class="chart-canvas" ref={ref} style={{ width: `${w}px`, height: `${h}px` }} />;
}

/** Charts over the grid of the active sheet: drawn, selected, moved and resized with the mouse. */
export function ChartLayer({ grid, dark }: { grid: GridController; dark: boolean }) {
  const [charts, setCharts] = useState<ChartRecord[]>([]);
  const [, setTick] = useState(0);
  const [ui, setUi] = useState(chartUi());
  const [drag, setDrag] = useState<{ id: string; box: Box } | null>(null);
  const sheetId = grid.sheet?.id ?? '';
  // Another workbook may use the same sheet ids: its charts are read anew.
  const unitId = grid.ws.store.state.workbook?.unitId ?? '';

  useEffect(() => {
    let live = true;
    let timer = 0;
    const load = () => {
      if (!sheetId) return setCharts([]);
      void grid.ws.bridge.request('charts.list', { sheetId }).then((r) => {
        if (!live || !r.ok) return;
        const v = r.value as { sheetId: string; charts: ChartRecord[] };
        if (v.sheetId === sheetId) setCharts(v.charts ?? []);
      });
    };
    // Any change may touch a chart's cells (or the charts themselves): read them again, once per burst.
    const later = () => {
      clearTimeout(timer);
      timer = window.setTimeout(load, 40);
    };
    load();
    const subs = [
      grid.ws.cellsChanged.on(later),
      grid.changed.on((what) => {
        if (what === 'scroll' || what === 'cells' || what === 'overlay') setTick((t) => t + 1);
      }),
      chartUiChanged.on(setUi),
    ];
    return () => {
      live = false;
      clearTimeout(timer);
      for (const s of subs) s.dispose();
    };
  }, [grid, sheetId, unitId]);

  const selected = ui.selected?.sheetId === sheetId ? ui.selected.id : null;

  // Delete removes the selected chart; Escape lets go of it; a press on the grid too.
  useEffect(() => {
    if (!selected) return;
    const onKey = (e: KeyboardEvent) => {
      const t = e.target as HTMLElement | null;
      if (t && (t.tagName === 'INPUT' || t.tagName === 'SELECT' || (t.tagName === 'TEXTAREA' && !t.classList.contains('cell-editor')))) return;
      if (e.key === 'Delete' || e.key === 'Backspace') {
        e.preventDefault();
        e.stopPropagation();
        void grid.ws.command('sheet.command.delete-chart', { subUnitId: sheetId, id: selected });
        setChartUi({ selected: null });
      } else if (e.key === 'Escape') {
        setChartUi({ selected: null });
      }
    };
    const onDown = (e: PointerEvent) => {
      const t = e.target as HTMLElement | null;
      if (t?.closest('.chart-box') || t?.closest('.chart-panel') || t?.closest('.ribbon')) return;
      setChartUi({ selected: null });
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('pointerdown', onDown, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('pointerdown', onDown, true);
    };
  }, [selected, sheetId, grid]);

  if (!grid.sheet || !charts.length) return null;
  const z = grid.sheet.zoomRatio || 1;
  const { headerWidth, headerHeight } = grid.layout().input;

  const start = (e: PointerEvent, chart: ChartRecord, handle: Handle | 'move') => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    setChartUi({ selected: { sheetId, id: chart.id } });
    const el = e.currentTarget as HTMLElement;
    const box0 = boxOf(grid, chart);
    const rect = el.getBoundingClientRect();
    const pageZoom = rect.width / ((handle === 'move' ? el.offsetWidth : el.offsetWidth) || rect.width) || 1;
    const x0 = e.clientX, y0 = e.clientY;
    let last = box0;
    let went = false;
    const move = (ev: PointerEvent) => {
      const ddx = (ev.clientX - x0) / pageZoom / z, ddy = (ev.clientY - y0) / pageZoom / z;
      if (!went && Math.abs(ddx) + Math.abs(ddy) < 3) return;
      went = true;
      last = moved(box0, handle, ddx, ddy);
      setDrag({ id: chart.id, box: last });
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      setDrag(null);
      if (!went) return;
      const from = pointAt(grid, last.x, last.y);
      const to = pointAt(grid, last.x + last.w, last.y + last.h);
      void grid.ws.command('sheet.command.update-chart', { subUnitId: sheetId, id: chart.id, changes: { from, to } });
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  return (
    <div class="chart-layer" style={{ left: `${headerWidth * z}px`, top: `${headerHeight * z}px` }}>
      {charts.map((c) => {
        const b = drag?.id === c.id ? drag.box : boxOf(grid, c);
        const isSel = selected === c.id;
        return (
          <div
            key={c.id}
            class={`chart-box${isSel ? ' selected' : ''}`}
            data-testid="chart-box"
            data-chart-id={c.id}
            data-chart-type={c.type}
            data-series={c.data.series.map((s) => s.values.join(';')).join('|')}
            role="img"
            aria-label={c.title || tr.charts.chart}
            style={{ left: `${(b.x - headerWidth) * z}px`, top: `${(b.y - headerHeight) * z}px`, width: `${b.w * z}px`, height: `${b.h * z}px` }}
            onPointerDown={(e) => start(e, c, 'move')}
            onDblClick={() => setChartUi({ selected: { sheetId, id: c.id }, panelOpen: true })}
          >
            <ChartCanvas chart={c} w={Math.round(b.w * z)} h={Math.round(b.h * z)} dark={dark} />
            {isSel &&
              HANDLES.map((h) => <span key={h} class={`chart-handle chart-handle-${h}`} data-handle={h} onPointerDown={(e) => start(e, c, h)} />)}
          </div>
        );
      })}
    </div>
  );
}
