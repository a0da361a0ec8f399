import { useEffect, useRef, useState } from 'preact/hooks';
import { tr } from '../locale/tr';
import { resolveStyle } from './cell-style';
import type { GridController } from './controller';
import { editorKeyAction, gridKeyAction, type KeyInput } from './keys';
import { paintCells, paintOverlay } from './paint';
import { extendTo, selectCell, selectColumns, selectRows, selectAll, type GridSelection } from './selection';
import { darkGridTheme, lightGridTheme } from './theme';

/** Browsers cap element sizes; beyond this the scroll position is scaled. */
const MAX_SCROLL_PX = 15_000_000;
/** Rows and columns fetched beyond what is visible. */
const MARGIN_ROWS = 40;
const MARGIN_COLS = 8;

const keyInput = (e: KeyboardEvent): KeyInput => ({ key: e.key, ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey, meta: e.metaKey });

type Drag =
  | { kind: 'cells'; start: GridSelection }
  | { kind: 'rows'; anchor: number }
  | { kind: 'cols'; anchor: number }
  | { kind: 'resize'; axis: 'row' | 'col'; index: number; start: number; origin: number; size: number; last: number; first: number };

export function GridView({ grid, dark }: { grid: GridController; dark: boolean }) {
  const hostRef = useRef<HTMLDivElement>(null);
  const cellsRef = useRef<HTMLCanvasElement>(null);
  const overlayRef = useRef<HTMLCanvasElement>(null);
  const scrollerRef = useRef<HTMLDivElement>(null);
  const spacerRef = useRef<HTMLDivElement>(null);
  const editorRef = useRef<HTMLTextAreaElement>(null);
  const [, setTick] = useState(0);
  const theme = dark ? darkGridTheme : lightGridTheme;
  const themeRef = useRef(theme);
  themeRef.current = theme;

  // Painting: at most once per animation frame per canvas.
  useEffect(() => {
    let frame = 0;
    let cellsDirty = true;
    let overlayDirty = true;
    let resizeGuide: { axis: 'row' | 'col'; at: number } | null = null;
    let drag: Drag | null = null;
    let dpr = window.devicePixelRatio || 1;
    // Scroll position last set from the model; its echo event is not fed back.
    let echo: { top: number; left: number } | null = null;
    let dataArrived = false;
    let dataPainted = false;
    const host = hostRef.current!;
    const scroller = scrollerRef.current!;
    const cells = cellsRef.current!;
    const overlay = overlayRef.current!;
    const editor = editorRef.current!;
    const spacer = spacerRef.current!;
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
        paintCells(ctx, layout, grid.sheet, grid.cache!, themeRef.current);
        const count = Number(host.dataset.painted ?? '0') + 1;
        host.dataset.painted = String(count);
        if (count === 1) performance.mark('telvo-grid-first-paint');
        if (dataArrived && !dataPainted) {
          dataPainted = true;
          performance.mark('telvo-grid-first-data-paint');
        }
        // Benchmarks collect paint durations when they ask for them.
        (window as { __telvoPaintLog?: number[] }).__telvoPaintLog?.push(performance.now() - started);
      }
      if (overlayDirty) {
        overlayDirty = false;
        const ctx = overlay.getContext('2d')!;
        ctx.setTransform(dpr * z, 0, 0, dpr * z, 0, 0);
        paintOverlay(ctx, layout, grid.selection, themeRef.current, { resize: resizeGuide, editing: !!grid.edit });
      }
      placeEditor();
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

    const placeEditor = () => {
      const l = grid.layout();
      const z = zoom();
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

    const syncEditor = () => {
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
      overlayDirty = true;
      schedule();
    };

    const sub = grid.changed.on((what) => {
      if (what === 'cells') cellsDirty = true;
      if (what === 'overlay' || what === 'cells') overlayDirty = true;
      if (what === 'scroll') syncScrollFromModel();
      if (what === 'edit') syncEditor();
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

    // --- pointer --------------------------------------------------------------------
    const point = (e: MouseEvent) => {
      const r = scroller.getBoundingClientRect();
      const z = zoom();
      // The page zoom (interface scale) applies to client coordinates too.
      const pageZoom = r.width / (scroller.offsetWidth || r.width) || 1;
      return { x: (e.clientX - r.left) / pageZoom / z, y: (e.clientY - r.top) / pageZoom / z };
    };
    const insideClient = (e: MouseEvent) => {
      const p = point(e);
      return p.x < grid.viewWidth && p.y < grid.viewHeight;
    };

    const onMouseDown = async (e: MouseEvent) => {
      if (e.button !== 0 || !grid.sheet || !insideClient(e)) return;
      const { x, y } = point(e);
      const hit = grid.layout().hit(x, y);
      e.preventDefault();
      if (grid.edit) {
        if (!(await grid.commitEdit(null))) return;
      }
      editor.focus({ preventScroll: true });
      const merges = grid.sheet.merges;
      const sel = grid.selection;
      if (hit.resizeIndex >= 0 && (hit.area === 'colHeader' || hit.area === 'rowHeader')) {
        const axis = hit.area === 'colHeader' ? 'col' : 'row';
        const geo = axis === 'col' ? grid.cols : grid.rows;
        // Resizing a selected whole row/column resizes every selected one.
        const whole = sel.ranges.find((g) =>
          axis === 'col'
            ? g.startRow === 0 && g.endRow >= grid.rows.count - 1 && hit.resizeIndex >= g.startColumn && hit.resizeIndex <= g.endColumn
            : g.startColumn === 0 && g.endColumn >= grid.cols.count - 1 && hit.resizeIndex >= g.startRow && hit.resizeIndex <= g.endRow,
        );
        const first = whole ? (axis === 'col' ? whole.startColumn : whole.startRow) : hit.resizeIndex;
        const last = whole ? (axis === 'col' ? whole.endColumn : whole.endRow) : hit.resizeIndex;
        const l = grid.layout();
        const origin = axis === 'col' ? l.colX(hit.resizeIndex) : l.rowY(hit.resizeIndex);
        drag = { kind: 'resize', axis, index: hit.resizeIndex, start: axis === 'col' ? x : y, origin, size: geo.sizeOf(hit.resizeIndex), first, last };
        resizeGuide = { axis, at: origin + geo.sizeOf(hit.resizeIndex) };
        overlayDirty = true;
        schedule();
        return;
      }
      switch (hit.area) {
        case 'corner':
          grid.select(selectAll(grid.rows.count, grid.cols.count, sel.active), true, false);
          return;
        case 'colHeader': {
          const anchor = e.shiftKey ? sel.active.col : hit.col;
          grid.select(selectColumns(anchor, hit.col, grid.rows.count, e.shiftKey ? sel.active.row : grid.layout().scrollRows().first), false, false);
          drag = { kind: 'cols', anchor };
          return;
        }
        case 'rowHeader': {
          const anchor = e.shiftKey ? sel.active.row : hit.row;
          grid.select(selectRows(anchor, hit.row, grid.cols.count, e.shiftKey ? sel.active.col : grid.layout().scrollCols().first), false, false);
          drag = { kind: 'rows', anchor };
          return;
        }
        case 'cell': {
          let next: GridSelection;
          if (e.shiftKey) next = extendTo(sel, { row: hit.row, col: hit.col }, merges);
          else if (e.ctrlKey || e.metaKey) {
            const one = selectCell(hit.row, hit.col, merges);
            next = { ranges: [...sel.ranges, ...one.ranges], active: one.active, focus: one.focus };
          } else next = selectCell(hit.row, hit.col, merges);
          grid.select(next, false, false);
          drag = { kind: 'cells', start: next };
        }
      }
    };

    let autoScroll = 0;
    let lastMove: MouseEvent | null = null;
    const dragTo = (e: MouseEvent) => {
      if (!drag || !grid.sheet) return;
      const { x, y } = point(e);
      const l = grid.layout();
      if (drag.kind === 'resize') {
        const pos = drag.axis === 'col' ? x : y;
        resizeGuide = { axis: drag.axis, at: Math.max(drag.origin + 2, drag.origin + drag.size + pos - drag.start) };
        overlayDirty = true;
        schedule();
        return;
      }
      const hit = l.hit(Math.max(x, grid.headerWidth + 1), Math.max(y, grid.headerHeight + 1));
      const sel = grid.selection;
      if (drag.kind === 'cells') grid.select(extendTo(sel, { row: hit.row, col: hit.col }, grid.sheet.merges), false, false);
      else if (drag.kind === 'rows') grid.select(selectRows(drag.anchor, hit.row, grid.cols.count, sel.active.col), false, false);
      else grid.select(selectColumns(drag.anchor, hit.col, grid.rows.count, sel.active.row), false, false);
      // Past an edge the sheet scrolls on its own.
      const outside = x > grid.viewWidth || y > grid.viewHeight || x < grid.headerWidth || y < grid.headerHeight;
      if (outside && !autoScroll) {
        autoScroll = window.setInterval(() => {
          if (!lastMove || !drag) return;
          const p = point(lastMove);
          const dx = p.x > grid.viewWidth ? 30 : p.x < grid.headerWidth ? -30 : 0;
          const dy = p.y > grid.viewHeight ? 30 : p.y < grid.headerHeight ? -30 : 0;
          const ext = grid.scrollExtent();
          grid.setScroll(Math.max(0, Math.min(grid.scrollX + dx, ext.w)), Math.max(0, Math.min(grid.scrollY + dy, ext.h)));
          syncScrollFromModel();
          dragTo(lastMove);
        }, 50);
      } else if (!outside && autoScroll) {
        clearInterval(autoScroll);
        autoScroll = 0;
      }
    };
    const onMouseMove = (e: MouseEvent) => {
      lastMove = e;
      if (drag) {
        dragTo(e);
        return;
      }
      if (!grid.sheet || !insideClient(e)) return;
      const { x, y } = point(e);
      const hit = grid.layout().hit(x, y);
      scroller.style.cursor =
        hit.resizeIndex >= 0 ? (hit.area === 'colHeader' ? 'col-resize' : 'row-resize') : hit.area === 'cell' ? 'cell' : 'default';
    };
    const onMouseUp = () => {
      if (autoScroll) {
        clearInterval(autoScroll);
        autoScroll = 0;
      }
      const d = drag;
      drag = null;
      if (!d) return;
      if (d.kind === 'resize') {
        const size = (resizeGuide?.at ?? d.origin + d.size) - d.origin;
        resizeGuide = null;
        overlayDirty = true;
        schedule();
        if (Math.round(size) !== Math.round(d.size)) grid.resize(d.axis, d.first, d.last, size);
        return;
      }
      grid.reportSelection();
    };
    const onDblClick = (e: MouseEvent) => {
      if (!grid.sheet || !insideClient(e)) return;
      const { x, y } = point(e);
      const hit = grid.layout().hit(x, y);
      if (hit.area !== 'cell') return;
      e.preventDefault();
      void grid.startEdit(null);
      editor.focus({ preventScroll: true });
    };
    scroller.addEventListener('mousedown', onMouseDown);
    scroller.addEventListener('dblclick', onDblClick);
    window.addEventListener('mousemove', onMouseMove);
    window.addEventListener('mouseup', onMouseUp);

    // --- keyboard and text ----------------------------------------------------------
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.isComposing) return;
      const k = keyInput(e);
      if (grid.edit) {
        const act = editorKeyAction(k);
        if (act?.kind === 'cancel') {
          e.preventDefault();
          grid.cancelEdit();
        } else if (act?.kind === 'commit') {
          e.preventDefault();
          void grid.commitEdit({ dir: act.dir, keycode: act.keycode });
        } else if (act?.kind === 'newline') {
          e.preventDefault();
          const s = editor.selectionStart;
          editor.setRangeText('\n', s, editor.selectionEnd, 'end');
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
          void grid.startEdit(null);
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
        default:
          grid.navigate(action);
      }
    };
    const onInput = () => {
      if (grid.edit) grid.updateEdit(editor.value, 'cell');
      else if (editor.value !== '') void grid.startEdit(editor.value);
    };
    const onComposition = () => {
      if (!grid.edit) void grid.startEdit('');
    };
    editor.addEventListener('keydown', onKeyDown);
    editor.addEventListener('input', onInput);
    editor.addEventListener('compositionstart', onComposition);
    editor.focus({ preventScroll: true });

    return () => {
      if (frame) cancelAnimationFrame(frame);
      if (autoScroll) clearInterval(autoScroll);
      sub.dispose();
      cacheSub.dispose();
      for (const s of loadedSubs.values()) s.dispose();
      ro.disconnect();
      scroller.removeEventListener('scroll', onScroll);
      scroller.removeEventListener('mousedown', onMouseDown);
      scroller.removeEventListener('dblclick', onDblClick);
      window.removeEventListener('mousemove', onMouseMove);
      window.removeEventListener('mouseup', onMouseUp);
      editor.removeEventListener('keydown', onKeyDown);
      editor.removeEventListener('input', onInput);
      editor.removeEventListener('compositionstart', onComposition);
    };
  }, [grid]);

  // A theme change repaints everything.
  useEffect(() => {
    grid.changed.fire('cells');
    setTick((t) => t + 1);
  }, [dark, grid]);

  return (
    <div class="grid-host" ref={hostRef} data-testid="grid">
      <canvas class="grid-cells" ref={cellsRef} aria-hidden="true" />
      <canvas class="grid-overlay" ref={overlayRef} aria-hidden="true" />
      <div class="grid-scroller" ref={scrollerRef} role="grid" aria-label={tr.grid}>
        <div class="grid-spacer" ref={spacerRef} />
      </div>
      <textarea
        class="cell-editor"
        ref={editorRef}
        aria-label={tr.cellEditor}
        spellcheck={false}
        autocomplete="off"
        autocapitalize="off"
        data-testid="cell-editor"
      />
    </div>
  );
}
