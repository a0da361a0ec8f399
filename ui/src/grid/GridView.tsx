import { useEffect, useRef, useState } from 'preact/hooks';
import type { Range } from '../base/protocol';
import { tr } from '../locale/tr';
import { resolveStyle } from './cell-style';
import { browserClipboard } from './clipboard';
import type { GridController } from './controller';
import { fillDownTarget, fillTarget, union, type FillTarget } from './fill';
import type { FormulaAssist } from './FormulaAssist';
import { editorKeyAction, gridKeyAction, type KeyInput } from './keys';
import { paintCells, paintOverlay } from './paint';
import { extendTo, selectCell, selectColumns, selectRows, selectAll, type GridSelection } from './selection';
import { darkGridTheme, lightGridTheme } from './theme';

/** Browsers cap element sizes; beyond this the scroll position is scaled. */
const MAX_SCROLL_PX = 15_000_000;
/** Rows and columns fetched beyond what is visible. */
const MARGIN_ROWS = 40;
const MARGIN_COLS = 8;

/** How near the fill handle's centre the pointer grabs it, in sheet pixels. */
const HANDLE_GRAB = 4;
/** Time between two steps of the copied range's moving outline. */
const MARCH_MS = 90;

const keyInput = (e: KeyboardEvent): KeyInput => ({ key: e.key, ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey, meta: e.metaKey });

type Drag =
  | { kind: 'cells'; start: GridSelection }
  | { kind: 'rows'; anchor: number }
  | { kind: 'cols'; anchor: number }
  | { kind: 'fill'; source: Range; to: FillTarget | null }
  | { kind: 'resize'; axis: 'row' | 'col'; index: number; start: number; origin: number; size: number; last: number; first: number };

/** Set by benchmarks: `at` is filled when the cell is painted showing `text`. */
interface PaintProbe {
  row: number;
  col: number;
  text: string;
  at?: number;
}

export function GridView({ grid, dark, assist }: { grid: GridController; dark: boolean; assist?: FormulaAssist }) {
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
    let march = 0;
    let marchTimer = 0;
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
        const fill = drag?.kind === 'fill' && drag.to ? union(drag.source, drag.to.target) : null;
        paintOverlay(ctx, layout, grid.selection, themeRef.current, { resize: resizeGuide, editing: !!grid.edit, fill, copied, pageBreaks: grid.pageBreaks });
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
      if (what === 'overlay' || what === 'cells') overlayDirty = true;
      if (what === 'scroll') syncScrollFromModel();
      if (what === 'edit') {
        syncEditor();
        reportCaret();
      }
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

    /** The last selected range when (x, y) is on its fill handle. */
    const onHandle = (x: number, y: number): Range | null => {
      const last = grid.selection.ranges[grid.selection.ranges.length - 1];
      if (!last || grid.edit) return null;
      const r = grid.layout().rangeRect(last);
      return Math.abs(x - (r.x + r.w)) <= HANDLE_GRAB && Math.abs(y - (r.y + r.h)) <= HANDLE_GRAB ? last : null;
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
      const handle = onHandle(x, y);
      if (handle) {
        drag = { kind: 'fill', source: handle, to: null };
        return;
      }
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
      if (drag.kind === 'fill') {
        const to = fillTarget(drag.source, { row: hit.row, col: hit.col });
        if (JSON.stringify(to) !== JSON.stringify(drag.to)) {
          drag.to = to;
          overlayDirty = true;
          schedule();
        }
      } else if (drag.kind === 'cells') grid.select(extendTo(sel, { row: hit.row, col: hit.col }, grid.sheet.merges), false, false);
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
      scroller.style.cursor = onHandle(x, y)
        ? 'crosshair'
        : hit.resizeIndex >= 0 ? (hit.area === 'colHeader' ? 'col-resize' : 'row-resize') : hit.area === 'cell' ? 'cell' : 'default';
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
      if (d.kind === 'fill') {
        overlayDirty = true;
        schedule();
        if (d.to) void grid.autoFill(d.source, d.to.target);
        return;
      }
      grid.reportSelection();
    };
    const onDblClick = (e: MouseEvent) => {
      if (!grid.sheet || !insideClient(e)) return;
      const { x, y } = point(e);
      const handle = onHandle(x, y);
      if (handle) {
        // Fills down as far as the neighbouring column's data goes, when that is known here.
        e.preventDefault();
        const cache = grid.cache;
        const target = cache && fillDownTarget(handle, grid.rows.count - 1, grid.cols.count - 1, (r, c) => (cache.isKnown(r, c) ? !!cache.cell(r, c)?.text : undefined));
        if (target) void grid.autoFill(handle, target);
        return;
      }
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
    // Keys pressed while a typed-over edit waits for the move before it are replayed in order once it
    // opens, so "2 Enter 3" typed fast after a commit fills two cells, not one.
    type QueuedKey = { key: string; ctrlKey: boolean; shiftKey: boolean; altKey: boolean; metaKey: boolean };
    const queued: QueuedKey[] = [];
    let draining = false;
    const printable = (q: QueuedKey) => q.key.length === 1 && !q.ctrlKey && !q.metaKey && !q.altKey;
    const drain = async () => {
      draining = true;
      while (queued.length) {
        if (grid.opening) await grid.opening;
        const q = queued.shift()!;
        if (printable(q)) {
          if (grid.edit) {
            editor.value += q.key;
            grid.updateEdit(editor.value, 'cell');
          } else {
            editor.value = q.key;
            await grid.startEdit(() => editor.value);
          }
        } else {
          handleKey({ ...q, isComposing: false, preventDefault: () => undefined } as unknown as KeyboardEvent);
        }
        await new Promise((r) => setTimeout(r, 0));
      }
      draining = false;
    };
    const onKeyDown = (e: KeyboardEvent) => {
      if (!e.isComposing && (queued.length > 0 || (!grid.edit && grid.opening))) {
        const q = { key: e.key, ctrlKey: e.ctrlKey, shiftKey: e.shiftKey, altKey: e.altKey, metaKey: e.metaKey };
        // The first characters flow into the editor as usual; from the first other key on, everything queues.
        if (queued.length > 0 || !printable(q)) {
          e.preventDefault();
          queued.push(q);
          if (!draining) void drain();
          return;
        }
      }
      handleKey(e);
    };
    const handleKey = (e: KeyboardEvent) => {
      if (e.isComposing) return;
      const k = keyInput(e);
      if (grid.edit) {
        if (assist?.key(k)) {
          e.preventDefault();
          return;
        }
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
        case 'copy':
          void grid.copy(action.cut, browserClipboard());
          return;
        case 'paste':
          void grid.paste(browserClipboard());
          return;
        case 'escape':
          grid.clearCopied();
          return;
        default:
          grid.navigate(action);
      }
    };
    const applyAssist = (text: string, caret: number) => {
      editor.value = text;
      editor.setSelectionRange(caret, caret);
      grid.updateEdit(text, 'cell');
    };
    /** Tells the formula assist where the caret is while the cell editor has it. */
    const reportCaret = () => {
      if (grid.edit && document.activeElement === editor) assist?.update(editor.value, editor.selectionStart ?? editor.value.length, editor, applyAssist);
    };
    const onInput = () => {
      if (grid.edit) grid.updateEdit(editor.value, 'cell');
      else if (editor.value !== '') void grid.startEdit(() => editor.value);
      reportCaret();
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key.startsWith('Arrow') || e.key === 'Home' || e.key === 'End') reportCaret();
    };
    // Text from other programs pasted while no cell is being edited (an editor takes it as typing).
    const onPaste = (e: ClipboardEvent) => {
      if (grid.edit) return;
      e.preventDefault();
      const text = e.clipboardData?.getData('text/plain') ?? '';
      void grid.pasteText(text === '' ? null : text);
    };
    const onComposition = () => {
      if (!grid.edit) void grid.startEdit('');
    };
    editor.addEventListener('keydown', onKeyDown);
    editor.addEventListener('input', onInput);
    editor.addEventListener('keyup', onKeyUp);
    editor.addEventListener('click', reportCaret);
    editor.addEventListener('paste', onPaste);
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
      editor.removeEventListener('keyup', onKeyUp);
      editor.removeEventListener('click', reportCaret);
      editor.removeEventListener('paste', onPaste);
      if (marchTimer) clearInterval(marchTimer);
      editor.removeEventListener('compositionstart', onComposition);
    };
  }, [grid, assist]);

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
