import type { GridController } from './controller';
import { paintCells, paintOverlay } from './paint';
import type { GridSurface } from './surface';
import type { GridTheme } from './theme';

/** Browsers cap element sizes; beyond this the scroll position is scaled. */
const MAX_SCROLL_PX = 15_000_000;
/** Rows and columns fetched beyond what is visible. */
const MARGIN_ROWS = 40;
const MARGIN_COLS = 8;
/** Time between two steps of the copied range's moving outline. */
const MARCH_MS = 90;

/** Set by benchmarks: `at` is filled when the cell is painted showing `text`. */
interface PaintProbe {
  row: number;
  col: number;
  text: string;
  at?: number;
}

export interface PainterElements {
  host: HTMLDivElement;
  scroller: HTMLDivElement;
  cells: HTMLCanvasElement;
  overlay: HTMLCanvasElement;
  spacer: HTMLDivElement;
  editor: HTMLTextAreaElement;
}

/**
 * Paints the cell layer and the overlay, at most once per animation frame each, keeps the canvases
 * sized to the view and the scroll bars in step with the model.
 */
export function createPainter(grid: GridController, els: PainterElements, theme: () => GridTheme): { surface: GridSurface; dispose(): void } {
  const { host, scroller, cells, overlay, spacer, editor } = els;
  let frame = 0;
  let cellsDirty = true;
  let overlayDirty = true;
  let march = 0;
  let marchTimer = 0;
  let dpr = window.devicePixelRatio || 1;
  // Scroll position last set from the model; its echo event is not fed back.
  let echo: { top: number; left: number } | null = null;
  let dataArrived = false;
  let dataPainted = false;
  const zoom = () => grid.sheet?.zoomRatio || 1;

  const schedule = () => {
    if (!frame) frame = requestAnimationFrame(paint);
  };

  const scaleY = () => {
    const ext = grid.scrollExtent().h * zoom();
    return ext > MAX_SCROLL_PX ? ext / MAX_SCROLL_PX : 1;
  };

  const sizeSpacer = () => {
    const ext = grid.scrollExtent();
    const z = zoom();
    const hExt = ext.h * z;
    const frozenH = (grid.rows.offsetOf(grid.frozenRows) + grid.headerHeight) * z;
    const frozenW = (grid.cols.offsetOf(grid.frozenCols) + grid.headerWidth) * z;
    spacer.style.height = `${Math.min(hExt, MAX_SCROLL_PX) + frozenH}px`;
    spacer.style.width = `${ext.w * z + frozenW}px`;
  };

  const syncScrollFromModel = () => {
    const z = zoom();
    scroller.scrollTop = (grid.scrollY * z) / scaleY();
    scroller.scrollLeft = grid.scrollX * z;
    echo = { top: scroller.scrollTop, left: scroller.scrollLeft };
  };

  const fetchVisible = () => {
    const cache = grid.cache;
    if (!cache || !grid.sheet) return;
    const l = grid.layout();
    const rs = l.scrollRows();
    const cs = l.scrollCols();
    cache.ensure(Math.max(0, rs.first - MARGIN_ROWS), rs.last + MARGIN_ROWS, Math.max(0, cs.first - MARGIN_COLS), cs.last + MARGIN_COLS);
    if (grid.frozenRows > 0) cache.ensure(0, grid.frozenRows - 1, Math.max(0, cs.first - MARGIN_COLS), cs.last + MARGIN_COLS);
    if (grid.frozenCols > 0) cache.ensure(Math.max(0, rs.first - MARGIN_ROWS), rs.last + MARGIN_ROWS, 0, grid.frozenCols - 1);
    for (const m of grid.sheet.merges) {
      if (m.endRow >= rs.first && m.startRow <= rs.last && m.endColumn >= cs.first && m.startColumn <= cs.last) cache.ensure(m.startRow, m.startRow, m.startColumn, m.startColumn);
    }
  };

  const surface: GridSurface = {
    grid,
    host,
    scroller,
    editor,
    zoom,
    invalidate: (c, o) => {
      if (c) cellsDirty = true;
      if (o) overlayDirty = true;
      schedule();
    },
    syncScrollFromModel,
    overlay: { resizeGuide: null, fill: null },
    composing: false,
    afterPaint: () => undefined,
    settleTyping: () => undefined,
    typingEndsEdit: () => false,
  };

  function paint() {
    frame = 0;
    if (!grid.sheet) return;
    const z = zoom();
    const layout = grid.layout();
    if (cellsDirty) {
      cellsDirty = false;
      const started = performance.now();
      fetchVisible();
      const ctx = cells.getContext('2d')!;
      ctx.setTransform(dpr * z, 0, 0, dpr * z, 0, 0);
      paintCells(ctx, layout, grid.sheet, grid.cache!, theme());
      const count = Number(host.dataset.painted ?? '0') + 1;
      host.dataset.painted = String(count);
      if (count === 1) performance.mark('telvo-grid-first-paint');
      if (dataArrived && !dataPainted) {
        dataPainted = true;
        performance.mark('telvo-grid-first-data-paint');
      }
      // Benchmarks collect paint durations when they ask for them, and the
      // moment a cell they name is first painted with the text they expect.
      (window as { __telvoPaintLog?: number[] }).__telvoPaintLog?.push(performance.now() - started);
      const probe = (window as { __telvoPaintProbe?: PaintProbe }).__telvoPaintProbe;
      if (probe && probe.at === undefined && grid.cache?.cell(probe.row, probe.col)?.text === probe.text) probe.at = performance.now();
    }
    if (overlayDirty) {
      overlayDirty = false;
      const ctx = overlay.getContext('2d')!;
      ctx.setTransform(dpr * z, 0, 0, dpr * z, 0, 0);
      const copied = grid.copied && grid.copied.sheetId === grid.sheet.id ? { range: grid.copied.range, phase: march } : null;
      const arrows = paintOverlay(ctx, layout, grid.selection, theme(), { resize: surface.overlay.resizeGuide, editing: !!grid.edit, fill: surface.overlay.fill, copied, pageBreaks: grid.pageBreaks, arrows: grid.auditArrows });
      // The drawn tracer arrows, for tests and assistive reading.
      const drawn = arrows.length ? JSON.stringify(arrows.map((a) => [Math.round(a.x1), Math.round(a.y1), Math.round(a.x2), Math.round(a.y2), a.dashed ? 1 : 0])) : '';
      if (host.dataset.auditArrows !== drawn) host.dataset.auditArrows = drawn;
    }
    surface.afterPaint();
  }

  const measure = () => {
    dpr = window.devicePixelRatio || 1;
    const w = scroller.clientWidth;
    const h = scroller.clientHeight;
    for (const c of [cells, overlay]) {
      c.width = Math.max(1, Math.round(w * dpr));
      c.height = Math.max(1, Math.round(h * dpr));
      c.style.width = `${w}px`;
      c.style.height = `${h}px`;
    }
    const z = zoom();
    grid.setViewSize(w / z, h / z);
    sizeSpacer();
  };

  // The copied range's outline moves while the animations setting is on, and stands still otherwise.
  const syncCopied = () => {
    const c = grid.copied;
    const mode = c ? (c.animated ? 'moving' : 'still') : '';
    if ((host.dataset.copy ?? '') !== mode) {
      if (mode) host.dataset.copy = mode;
      else delete host.dataset.copy;
    }
    if (mode === 'moving' && !marchTimer) {
      marchTimer = window.setInterval(() => {
        march = (march + 1) % 8;
        overlayDirty = true;
        schedule();
      }, MARCH_MS);
    } else if (mode !== 'moving' && marchTimer) {
      clearInterval(marchTimer);
      marchTimer = 0;
      march = 0;
    }
  };
  const sub = grid.changed.on((what) => {
    if (what === 'overlay') syncCopied();
    if (what === 'cells') cellsDirty = true;
    if (what === 'overlay' || what === 'cells' || what === 'edit') overlayDirty = true;
    if (what === 'scroll') syncScrollFromModel();
    if (what === 'cells') sizeSpacer();
    schedule();
  });
  const loadedSubs = new Map<string, { dispose(): void }>();
  const watchCache = () => {
    const cache = grid.cache;
    if (cache && !loadedSubs.has(cache.sheetId)) {
      loadedSubs.set(cache.sheetId, cache.loaded.on(() => {
        dataArrived = true;
        cellsDirty = true;
        schedule();
      }));
    }
  };
  const cacheSub = grid.changed.on(watchCache);
  watchCache();

  const onScroll = () => {
    const wasEcho = echo && echo.top === scroller.scrollTop && echo.left === scroller.scrollLeft;
    echo = null;
    if (wasEcho) return;
    const z = zoom();
    grid.setScroll(scroller.scrollLeft / z, Math.min((scroller.scrollTop * scaleY()) / z, grid.scrollExtent().h));
  };
  scroller.addEventListener('scroll', onScroll, { passive: true });

  const ro = new ResizeObserver(() => {
    measure();
    cellsDirty = overlayDirty = true;
    schedule();
  });
  ro.observe(scroller);
  measure();

  return {
    surface,
    dispose() {
      if (frame) cancelAnimationFrame(frame);
      if (marchTimer) clearInterval(marchTimer);
      sub.dispose();
      cacheSub.dispose();
      for (const s of loadedSubs.values()) s.dispose();
      ro.disconnect();
      scroller.removeEventListener('scroll', onScroll);
    },
  };
}
