import type { Range } from '../base/protocol';
import { editInFormulaBar, wheelZoomStep, wheelZooms } from './edit-options';
import { fillDownTarget, fillTarget, union, type FillTarget } from './fill';
import { filterButtonAt, filterButtonRect } from './filter-button';
import { extendTo, selectAll, selectCell, selectColumns, selectRows, type GridSelection } from './selection';
import type { GridSurface } from './surface';

/** How near the fill handle's centre the pointer grabs it, in sheet pixels. */
const HANDLE_GRAB = 4;
/** How near the selection's border the pointer grabs it to move the cells, in sheet pixels. */
const BORDER_GRAB = 3;

type Drag =
  | { kind: 'cells'; start: GridSelection }
  | { kind: 'rows'; anchor: number }
  | { kind: 'cols'; anchor: number }
  | { kind: 'fill'; source: Range; to: FillTarget | null }
  | { kind: 'move'; source: Range; grab: { row: number; col: number }; to: Range | null }
  | { kind: 'resize'; axis: 'row' | 'col'; index: number; start: number; origin: number; size: number; last: number; first: number };

/** Mouse on the grid: selecting, header drags, resizing, the fill handle and double-click editing. */
export function attachPointer(s: GridSurface): () => void {
  const { grid, scroller, editor } = s;
  let drag: Drag | null = null;
  const overlayChanged = () => s.invalidate(false, true);
  const setFill = () => {
    s.overlay.fill = drag?.kind === 'fill' && drag.to ? union(drag.source, drag.to.target) : drag?.kind === 'move' ? drag.to : null;
  };

  const point = (e: MouseEvent) => {
    const r = scroller.getBoundingClientRect();
    const z = s.zoom();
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

  /** The single selected range when (x, y) lies on its border (not on the fill handle). */
  const onBorder = (x: number, y: number): Range | null => {
    if (grid.edit || grid.selection.ranges.length !== 1) return null;
    const range = grid.selection.ranges[0];
    if (range.endRow - range.startRow >= grid.rows.count - 1 || range.endColumn - range.startColumn >= grid.cols.count - 1) return null;
    const r = grid.layout().rangeRect(range);
    const nearX = Math.abs(x - r.x) <= BORDER_GRAB || Math.abs(x - (r.x + r.w)) <= BORDER_GRAB;
    const nearY = Math.abs(y - r.y) <= BORDER_GRAB || Math.abs(y - (r.y + r.h)) <= BORDER_GRAB;
    const withinX = x >= r.x - BORDER_GRAB && x <= r.x + r.w + BORDER_GRAB;
    const withinY = y >= r.y - BORDER_GRAB && y <= r.y + r.h + BORDER_GRAB;
    return (nearX && withinY) || (nearY && withinX) ? range : null;
  };

  /** The lines a header border acts on: every selected whole row/column it belongs to, or its own. */
  const linesAt = (axis: 'row' | 'col', index: number): [number, number] => {
    const whole = grid.selection.ranges.find((g) =>
      axis === 'col'
        ? g.startRow === 0 && g.endRow >= grid.rows.count - 1 && index >= g.startColumn && index <= g.endColumn
        : g.startColumn === 0 && g.endColumn >= grid.cols.count - 1 && index >= g.startRow && index <= g.endRow,
    );
    if (!whole) return [index, index];
    return axis === 'col' ? [whole.startColumn, whole.endColumn] : [whole.startRow, whole.endRow];
  };

  const onMouseDown = async (e: MouseEvent) => {
    if (e.button !== 0 || !grid.sheet || !insideClient(e)) return;
    const { x, y } = point(e);
    const hit = grid.layout().hit(x, y);
    e.preventDefault();
    // Typing from before the click lands in its edit before the click commits it.
    s.settleTyping();
    if (grid.edit) {
      if (!(await grid.commitEdit(null))) return;
    }
    editor.focus({ preventScroll: true });
    const filterCol = filterButtonAt(grid.layout(), grid.sheet, x, y);
    if (filterCol !== null) {
      // The drop-down opens under the button, in client coordinates.
      const b = filterButtonRect(grid.layout(), grid.sheet.filter!.range.startRow, filterCol);
      const box = scroller.getBoundingClientRect();
      const k = box.width / (scroller.offsetWidth || box.width) || 1;
      const z = s.zoom();
      grid.filterButton.fire({ col: filterCol, x: box.left + (b.x + b.w) * z * k, y: box.top + (b.y + b.h) * z * k });
      return;
    }
    const merges = grid.sheet.merges;
    const sel = grid.selection;
    const handle = onHandle(x, y);
    if (handle) {
      drag = { kind: 'fill', source: handle, to: null };
      return;
    }
    const border = !e.shiftKey && !e.ctrlKey && !e.metaKey && hit.area === 'cell' ? onBorder(x, y) : null;
    if (border) {
      const grab = {
        row: Math.min(Math.max(hit.row, border.startRow), border.endRow) - border.startRow,
        col: Math.min(Math.max(hit.col, border.startColumn), border.endColumn) - border.startColumn,
      };
      drag = { kind: 'move', source: border, grab, to: null };
      return;
    }
    if (hit.resizeIndex >= 0 && (hit.area === 'colHeader' || hit.area === 'rowHeader')) {
      const axis = hit.area === 'colHeader' ? 'col' : 'row';
      const geo = axis === 'col' ? grid.cols : grid.rows;
      // Resizing a selected whole row/column resizes every selected one.
      const [first, last] = linesAt(axis, hit.resizeIndex);
      const l = grid.layout();
      const origin = axis === 'col' ? l.colX(hit.resizeIndex) : l.rowY(hit.resizeIndex);
      drag = { kind: 'resize', axis, index: hit.resizeIndex, start: axis === 'col' ? x : y, origin, size: geo.sizeOf(hit.resizeIndex), first, last };
      s.overlay.resizeGuide = { axis, at: origin + geo.sizeOf(hit.resizeIndex) };
      overlayChanged();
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
      s.overlay.resizeGuide = { axis: drag.axis, at: Math.max(drag.origin + 2, drag.origin + drag.size + pos - drag.start) };
      overlayChanged();
      return;
    }
    const hit = l.hit(Math.max(x, grid.headerWidth + 1), Math.max(y, grid.headerHeight + 1));
    const sel = grid.selection;
    if (drag.kind === 'fill') {
      const to = fillTarget(drag.source, { row: hit.row, col: hit.col });
      if (JSON.stringify(to) !== JSON.stringify(drag.to)) {
        drag.to = to;
        setFill();
        overlayChanged();
      }
    } else if (drag.kind === 'move') {
      const h = drag.source.endRow - drag.source.startRow;
      const w = drag.source.endColumn - drag.source.startColumn;
      const top = Math.min(Math.max(hit.row - drag.grab.row, 0), grid.rows.count - 1 - h);
      const left = Math.min(Math.max(hit.col - drag.grab.col, 0), grid.cols.count - 1 - w);
      const to = { startRow: top, endRow: top + h, startColumn: left, endColumn: left + w };
      if (JSON.stringify(to) !== JSON.stringify(drag.to)) {
        drag.to = to;
        setFill();
        overlayChanged();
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
        s.syncScrollFromModel();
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
      : hit.area === 'cell' && onBorder(x, y) ? 'move'
      : hit.resizeIndex >= 0 ? (hit.area === 'colHeader' ? 'col-resize' : 'row-resize') : hit.area === 'cell' ? (grid.painter ? 'copy' : 'cell') : 'default';
  };
  const onMouseUp = () => {
    if (autoScroll) {
      clearInterval(autoScroll);
      autoScroll = 0;
    }
    const d = drag;
    drag = null;
    setFill();
    if (!d) return;
    if (d.kind === 'resize') {
      const size = (s.overlay.resizeGuide?.at ?? d.origin + d.size) - d.origin;
      s.overlay.resizeGuide = null;
      overlayChanged();
      if (Math.round(size) !== Math.round(d.size)) grid.resize(d.axis, d.first, d.last, size);
      return;
    }
    if (d.kind === 'fill') {
      overlayChanged();
      if (d.to) void grid.autoFill(d.source, d.to.target);
      return;
    }
    if (d.kind === 'move') {
      overlayChanged();
      if (d.to && (d.to.startRow !== d.source.startRow || d.to.startColumn !== d.source.startColumn)) void grid.moveRange(d.source, d.to);
      return;
    }
    grid.reportSelection();
    // The format painter lands on the range the drag (or click) just selected.
    const painted = grid.painter ? grid.selection.ranges[grid.selection.ranges.length - 1] : null;
    if (painted) void grid.paintFormat(painted);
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
    if (hit.resizeIndex >= 0 && (hit.area === 'colHeader' || hit.area === 'rowHeader')) {
      // A double-click on a header border fits the line, or every selected whole line it belongs to.
      e.preventDefault();
      const axis = hit.area === 'colHeader' ? 'col' : 'row';
      void grid.autofit(axis, ...linesAt(axis, hit.resizeIndex));
      return;
    }
    if (hit.area !== 'cell') return;
    e.preventDefault();
    if (editInFormulaBar(grid)) return;
    void grid.startEdit(null);
    editor.focus({ preventScroll: true });
  };
  // With the wheel-zoom option on, the plain wheel zooms the sheet instead of scrolling it. Steps come faster than
  // the engine's answers: each builds on the last one asked for until the sheet has caught up.
  let asked: { sheetId: string; zoom: number; at: number } | null = null;
  const onWheel = (e: WheelEvent) => {
    const sheet = grid.sheet;
    if (!sheet || !wheelZooms(grid, e)) return;
    e.preventDefault();
    e.stopPropagation();
    const shown = sheet.zoomRatio || 1;
    const zoom = asked && asked.sheetId === sheet.id && asked.zoom !== shown && performance.now() - asked.at < 1000 ? asked.zoom : shown;
    const next = wheelZoomStep(zoom, e.deltaY);
    if (next === zoom) return;
    asked = { sheetId: sheet.id, zoom: next, at: performance.now() };
    void grid.ws.command('sheet.operation.set-zoom-ratio', { subUnitId: sheet.id, zoomRatio: next });
  };
  // A click on the editor while the keys that end its edit still wait (a quick Enter, then a click) is a click on
  // the grid: the edit ends as typed and the clicked cell is selected, not a caret placed in a closing editor.
  const onEditorDown = (e: MouseEvent) => {
    if (!s.typingEndsEdit()) return;
    e.stopPropagation();
    void onMouseDown(e);
  };
  scroller.addEventListener('mousedown', onMouseDown);
  editor.addEventListener('mousedown', onEditorDown);
  scroller.addEventListener('dblclick', onDblClick);
  scroller.addEventListener('wheel', onWheel, { capture: true, passive: false });
  window.addEventListener('mousemove', onMouseMove);
  window.addEventListener('mouseup', onMouseUp);

  return () => {
    if (autoScroll) clearInterval(autoScroll);
    scroller.removeEventListener('mousedown', onMouseDown);
    editor.removeEventListener('mousedown', onEditorDown);
    scroller.removeEventListener('dblclick', onDblClick);
    scroller.removeEventListener('wheel', onWheel, { capture: true });
    window.removeEventListener('mousemove', onMouseMove);
    window.removeEventListener('mouseup', onMouseUp);
  };
}
