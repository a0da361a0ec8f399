import { useEffect, useState } from 'preact/hooks';
import type { CellNote } from '../state/viewport-cache';
import type { GridController } from './controller';

interface ShownNote {
  row: number;
  col: number;
  note: CellNote;
}

/** Where a cell's note box goes: right of the cell, at its top, in host pixels. */
function boxAt(grid: GridController, row: number, col: number): { left: number; top: number } | null {
  const layout = grid.layout();
  const z = grid.sheet?.zoomRatio || 1;
  const merge = grid.sheet?.merges.find((m) => m.startRow === row && m.startColumn === col);
  const r = layout.rangeRect(merge ?? { startRow: row, startColumn: col, endRow: row, endColumn: col });
  const { headerWidth, headerHeight } = layout.input;
  if (r.x + r.w <= headerWidth || r.y + r.h <= headerHeight || r.x >= grid.viewWidth || r.y >= grid.viewHeight) return null;
  return { left: (r.x + r.w + 6) * z, top: r.y * z };
}

/**
 * Note boxes over the grid: the notes marked to be shown all the time, and
 * the note of the cell under the mouse.
 */
export function NoteLayer({ grid, host }: { grid: GridController; host: () => HTMLElement | null }) {
  const [hover, setHover] = useState<{ row: number; col: number } | null>(null);
  const [, setTick] = useState(0);

  useEffect(() => {
    let frame = 0;
    const redraw = () => {
      if (!frame) frame = requestAnimationFrame(() => {
        frame = 0;
        setTick((t) => t + 1);
      });
    };
    const subs = new Map<string, { dispose(): void }>();
    const watch = () => {
      const cache = grid.cache;
      if (cache && !subs.has(cache.sheetId)) subs.set(cache.sheetId, cache.loaded.on(redraw));
    };
    const changed = grid.changed.on((what) => {
      watch();
      if (what !== 'input') redraw();
    });
    watch();
    const el = host();
    const onMove = (e: MouseEvent) => {
      const scroller = el?.querySelector('.grid-scroller') as HTMLElement | null;
      if (!scroller || !grid.sheet || e.buttons) return setHover(null);
      const r = scroller.getBoundingClientRect();
      const pageZoom = r.width / (scroller.offsetWidth || r.width) || 1;
      const z = grid.sheet.zoomRatio || 1;
      const x = (e.clientX - r.left) / pageZoom / z;
      const y = (e.clientY - r.top) / pageZoom / z;
      const hit = x < grid.viewWidth && y < grid.viewHeight ? grid.layout().hit(x, y) : null;
      if (!hit || hit.area !== 'cell') return setHover(null);
      // Inside a merged area the note belongs to its first cell.
      const m = grid.sheet.merges.find((g) => hit.row >= g.startRow && hit.row <= g.endRow && hit.col >= g.startColumn && hit.col <= g.endColumn);
      const row = m ? m.startRow : hit.row;
      const col = m ? m.startColumn : hit.col;
      setHover((cur) => (grid.cache?.note(row, col) ? (cur && cur.row === row && cur.col === col ? cur : { row, col }) : null));
    };
    const onLeave = () => setHover(null);
    el?.addEventListener('mousemove', onMove);
    el?.addEventListener('mouseleave', onLeave);
    return () => {
      cancelAnimationFrame(frame);
      changed.dispose();
      for (const s of subs.values()) s.dispose();
      el?.removeEventListener('mousemove', onMove);
      el?.removeEventListener('mouseleave', onLeave);
    };
  }, [grid]);

  const cache = grid.cache;
  if (!cache || !grid.sheet) return null;
  const layout = grid.layout();
  const notes: ShownNote[] = [];
  const rowSpans = [layout.frozenRowSpan(), layout.scrollRows()];
  const colSpans = [layout.frozenColSpan(), layout.scrollCols()];
  for (const rs of rowSpans) {
    for (const cs of colSpans) {
      if (rs.last < rs.first || cs.last < cs.first) continue;
      cache.forEachNote(rs.first, rs.last, cs.first, cs.last, (row, col, note) => note.shown && notes.push({ row, col, note }));
    }
  }
  const hovered = hover && cache.note(hover.row, hover.col);
  if (hover && hovered && !hovered.shown) notes.push({ row: hover.row, col: hover.col, note: hovered });
  return (
    <>
      {notes.map(({ row, col, note }) => {
        const at = boxAt(grid, row, col);
        if (!at) return null;
        const hovering = hover?.row === row && hover.col === col;
        return (
          <div key={`${row}:${col}`} class="note-popup" data-testid={hovering ? 'note-popup' : 'note-shown'} style={{ left: `${at.left}px`, top: `${at.top}px` }}>
            {note.text}
          </div>
        );
      })}
    </>
  );
}
