import { useEffect, useRef, useState } from 'preact/hooks';
import { tr } from '../locale/tr';
import type { GridController } from './controller';

/** Where a picture sits: its top-left cell with offsets (pixels at 100 %) and its size. */
export interface PictureAnchor {
  column: number;
  columnOffset: number;
  row: number;
  rowOffset: number;
}

export interface Picture {
  id: string;
  from: PictureAnchor;
  width: number;
  height: number;
}

interface DrawingsReply {
  drawings: { id: string; from: PictureAnchor | null; width?: number; height?: number; source?: string }[];
}

/** A drag in progress: moving the picture, or resizing it by its bottom-right corner. */
interface Drag {
  id: string;
  kind: 'move' | 'resize';
  startX: number;
  startY: number;
  dx: number;
  dy: number;
}

const MIN_SIDE = 8;

/** The sheet point (100 % pixels, from the sheet's top-left) of an anchor. */
function sheetPoint(grid: GridController, a: PictureAnchor): { x: number; y: number } {
  return { x: grid.cols.offsetOf(a.column) + a.columnOffset, y: grid.rows.offsetOf(a.row) + a.rowOffset };
}

/** The anchor of a sheet point: the cell it falls in and the offset inside it. */
export function anchorAt(grid: GridController, x: number, y: number): PictureAnchor {
  const column = Math.max(0, Math.min(grid.cols.count - 1, grid.cols.indexAt(Math.max(0, x))));
  const row = Math.max(0, Math.min(grid.rows.count - 1, grid.rows.indexAt(Math.max(0, y))));
  return { column, row, columnOffset: Math.max(0, x - grid.cols.offsetOf(column)), rowOffset: Math.max(0, y - grid.rows.offsetOf(row)) };
}

/**
 * Pictures floating over the grid, drawn from the engine's drawing records: a click selects one,
 * dragging moves it, the corner handle resizes it and Delete removes it, each one undo step.
 */
export function PictureLayer({ grid }: { grid: GridController }) {
  const [pictures, setPictures] = useState<Picture[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [, setTick] = useState(0);
  const sources = useRef(new Map<string, string>());
  const selectedRef = useRef<string | null>(null);
  selectedRef.current = selected;
  const dragRef = useRef<Drag | null>(null);
  dragRef.current = drag;

  useEffect(() => {
    let alive = true;
    let frame = 0;
    let loading: Promise<void> | null = null;
    let again = false;
    const load = async () => {
      const sheet = grid.sheet;
      if (!sheet) return setPictures([]);
      const r = await grid.ws.bridge.request<DrawingsReply>('kit.drawings', { sheetId: sheet.id });
      if (!alive || !r.ok || grid.sheet?.id !== sheet.id) return;
      const list = r.value.drawings.filter((d) => d.from);
      if (list.some((d) => !sources.current.has(d.id))) {
        const full = await grid.ws.bridge.request<DrawingsReply>('kit.drawings', { sheetId: sheet.id, sources: true });
        if (!alive || !full.ok) return;
        for (const d of full.value.drawings) if (d.source) sources.current.set(d.id, d.source);
      }
      setPictures(list.map((d) => ({ id: d.id, from: d.from!, width: d.width ?? 100, height: d.height ?? 100 })));
      if (selectedRef.current && !list.some((d) => d.id === selectedRef.current)) setSelected(null);
    };
    // One load at a time; changes meanwhile ask for one more.
    const reload = () => {
      if (loading) {
        again = true;
        return;
      }
      loading = load().finally(() => {
        loading = null;
        if (again && alive) {
          again = false;
          reload();
        }
      });
    };
    const redraw = () => {
      if (!frame) frame = requestAnimationFrame(() => {
        frame = 0;
        setTick((t) => t + 1);
      });
    };
    let sheetId = grid.sheet?.id;
    const changed = grid.changed.on((what) => {
      if (grid.sheet?.id !== sheetId) {
        sheetId = grid.sheet?.id;
        setSelected(null);
        reload();
      }
      if (what !== 'input') redraw();
    });
    const cells = grid.ws.cellsChanged.on(({ sheetId: id }) => {
      if (id === grid.sheet?.id) reload();
    });
    const onKey = (e: KeyboardEvent) => {
      const id = selectedRef.current;
      if (!id || !grid.sheet) return;
      if (e.key === 'Delete' || e.key === 'Backspace') {
        e.preventDefault();
        e.stopPropagation();
        setSelected(null);
        void grid.ws.command('sheet.command.remove-drawing', { subUnitId: grid.sheet.id, drawingId: id });
      } else if (e.key === 'Escape') {
        setSelected(null);
      }
    };
    // A press anywhere else lets go of the picture.
    const onDown = (e: MouseEvent) => {
      if (!(e.target as HTMLElement).closest?.('.picture')) setSelected(null);
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('mousedown', onDown, true);
    reload();
    return () => {
      alive = false;
      cancelAnimationFrame(frame);
      changed.dispose();
      cells.dispose();
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('mousedown', onDown, true);
    };
  }, [grid]);

  useEffect(() => {
    if (!drag) return;
    const z = grid.sheet?.zoomRatio || 1;
    const pageZoom = () => {
      const el = document.querySelector('.grid-scroller') as HTMLElement | null;
      const r = el?.getBoundingClientRect();
      return r && el?.offsetWidth ? r.width / el.offsetWidth : 1;
    };
    const onMove = (e: MouseEvent) => {
      const k = pageZoom() * z;
      const d = dragRef.current;
      if (!d) return;
      const next = { ...d, dx: (e.clientX - d.startX) / k, dy: (e.clientY - d.startY) / k };
      dragRef.current = next;
      setDrag(next);
    };
    const onUp = () => {
      const d = dragRef.current;
      dragRef.current = null;
      setDrag(null);
      if (!d) return;
      const pic = pictures.find((p) => p.id === d.id);
      if (!pic || !grid.sheet || (Math.abs(d.dx) < 1 && Math.abs(d.dy) < 1)) return;
      const { from, width, height } = placedAfter(grid, pic, d);
      void grid.ws.command('sheet.command.set-drawing-place', {
        subUnitId: grid.sheet.id,
        drawingId: pic.id,
        row: from.row,
        rowOffset: from.rowOffset,
        col: from.column,
        colOffset: from.columnOffset,
        width,
        height,
      });
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp, { once: true });
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
    };
  }, [drag?.id, drag?.kind, grid, pictures]);

  if (!grid.sheet || !pictures.length) return null;
  const layout = grid.layout();
  const z = grid.sheet.zoomRatio || 1;
  const { headerWidth, headerHeight } = layout.input;
  // The body starts below and right of the headers; pictures are clipped there.
  const origin = { x: layout.colX(0) - headerWidth, y: layout.rowY(0) - headerHeight };
  return (
    <div
      class="picture-layer"
      style={{ left: `${headerWidth * z}px`, top: `${headerHeight * z}px`, width: `${Math.max(0, grid.viewWidth - headerWidth) * z}px`, height: `${Math.max(0, grid.viewHeight - headerHeight) * z}px` }}
    >
      {pictures.map((pic) => {
        const now = drag && drag.id === pic.id ? placedAfter(grid, pic, drag) : pic;
        const p = sheetPoint(grid, now.from);
        const src = sources.current.get(pic.id);
        const isSelected = selected === pic.id;
        return (
          <div
            key={pic.id}
            class={`picture${isSelected ? ' selected' : ''}`}
            data-testid="picture"
            data-picture={pic.id}
            role="img"
            aria-label={tr.picture}
            style={{ left: `${(p.x + origin.x) * z}px`, top: `${(p.y + origin.y) * z}px`, width: `${now.width * z}px`, height: `${now.height * z}px` }}
            // The wheel over a picture still scrolls the sheet under it.
            onWheel={(e) => (e.currentTarget.closest('.grid-host')?.querySelector('.grid-scroller') as HTMLElement | null)?.scrollBy(e.deltaX, e.deltaY)}
            onMouseDown={(e) => {
              if (e.button !== 0) return;
              e.preventDefault();
              e.stopPropagation();
              setSelected(pic.id);
              const kind = (e.target as HTMLElement).classList.contains('picture-handle') ? 'resize' : 'move';
              setDrag({ id: pic.id, kind, startX: e.clientX, startY: e.clientY, dx: 0, dy: 0 });
            }}
          >
            {src && <img src={src} alt="" draggable={false} />}
            {isSelected && <span class="picture-handle" data-testid="picture-handle" />}
          </div>
        );
      })}
    </div>
  );
}

/** A picture's place and size once a drag has moved it by (dx, dy). */
function placedAfter(grid: GridController, pic: Picture, d: Drag): Picture {
  if (d.kind === 'resize') {
    return { ...pic, width: Math.max(MIN_SIDE, pic.width + d.dx), height: Math.max(MIN_SIDE, pic.height + d.dy) };
  }
  const p = sheetPoint(grid, pic.from);
  return { ...pic, from: anchorAt(grid, p.x + d.dx, p.y + d.dy) };
}
