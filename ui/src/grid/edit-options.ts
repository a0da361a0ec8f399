// Editing options the grid carries out itself: editing in the formula bar
// in place of the cell, and zooming with the plain mouse wheel.
import type { GridController } from './controller';

/** The zoom after one wheel step: up zooms in by 0.1, down out; kept within 0.1…4, two decimals. */
export function wheelZoomStep(zoom: number, deltaY: number): number {
  const next = Math.round((zoom + (deltaY < 0 ? 0.1 : -0.1)) * 100) / 100;
  return Math.min(4, Math.max(0.1, next));
}

/** Whether the plain wheel zooms now (the setting is on and no Ctrl or Cmd is held). */
export function wheelZooms(grid: GridController, e: Pick<WheelEvent, 'ctrlKey' | 'metaKey' | 'deltaY'>): boolean {
  return grid.ws.liveSettings?.wheelZoom === true && !e.ctrlKey && !e.metaKey && e.deltaY !== 0;
}

/**
 * Double-click and F2 with in-cell editing off: the edit opens in the formula bar with the caret at the end of
 * its text. False when the cell editor should open (the option is on, or no formula bar is shown).
 */
export function editInFormulaBar(grid: GridController): boolean {
  if (grid.ws.liveSettings?.inCellEdit !== false) return false;
  const bar = document.querySelector<HTMLInputElement>('[data-testid=formula-input]');
  if (!bar) return false;
  let hits = 0;
  let turns = 0;
  let opened = false;
  // Focus can be taken back by the grid's own handlers of the same gesture: keep at it for a moment,
  // but not past the edit's end (Enter in the bar sends the focus back to the grid).
  const step = () => {
    if (++turns > 40) return;
    if (grid.edit) opened = true;
    else if (opened) return;
    if (document.activeElement === bar) {
      hits++;
      if (hits === 1) bar.setSelectionRange(bar.value.length, bar.value.length);
      if (hits >= 3) return;
    } else {
      hits = 0;
      bar.focus({ preventScroll: true });
    }
    setTimeout(step, 30);
  };
  bar.focus({ preventScroll: true });
  setTimeout(step, 30);
  return true;
}
