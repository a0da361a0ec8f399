import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Emitter } from '../base/events';
import type { PageBreakLayout, Range } from '../base/protocol';
import type { Workspace } from '../state/workspace';
import { pageLabelSize } from './page-break-paint';
import { PageBreakView, RECOMPUTE_MS } from './page-breaks';

const layoutFor = (sheetId: string, pages: number): PageBreakLayout => ({
  areas: [{ r0: 0, c0: 0, r1: pages * 10 - 1, c1: 0 }],
  pages: Array.from({ length: pages }, (_, i) => ({ r0: i * 10, c0: 0, r1: i * 10 + 9, c1: 0 })),
  rowStarts: [],
  colStarts: [],
  manualRows: sheetId === 'b' ? [10] : [],
  manualCols: [],
});

function fakeWorkspace() {
  const cellsChanged = new Emitter<{ sheetId: string; range: Range | null }>();
  let pages = 1;
  const request = vi.fn(async (_method: string, p: { sheetId: string }) => ({ ok: true as const, value: layoutFor(p.sheetId, pages) }));
  const ws = { cellsChanged, bridge: { request } } as unknown as Workspace;
  return { ws, cellsChanged, request, setPages: (n: number) => (pages = n) };
}

describe('page-break display', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows the active sheet’s pages while it is switched on', async () => {
    const { ws, request } = fakeWorkspace();
    const view = new PageBreakView(ws);
    const seen: (PageBreakLayout | null)[] = [];
    view.changed.on((l) => seen.push(l));
    view.setActive('a');
    await vi.runAllTimersAsync();
    expect(request).not.toHaveBeenCalled();
    view.toggle();
    await vi.runAllTimersAsync();
    expect(request).toHaveBeenCalledWith('print.pageBreaks', { sheetId: 'a' });
    expect(view.layout?.pages).toHaveLength(1);
    // Another sheet has its own state: off until switched on there.
    view.setActive('b');
    await vi.runAllTimersAsync();
    expect(view.layout).toBeNull();
    view.setActive('a');
    await vi.runAllTimersAsync();
    expect(view.layout?.pages).toHaveLength(1);
    view.toggle();
    await vi.runAllTimersAsync();
    expect(view.layout).toBeNull();
    expect(seen.at(-1)).toBeNull();
  });

  it('recomputes a quarter of a second after the last edit of the sheet', async () => {
    const { ws, request, cellsChanged, setPages } = fakeWorkspace();
    const view = new PageBreakView(ws);
    view.setActive('a');
    view.toggle();
    await vi.runAllTimersAsync();
    expect(request).toHaveBeenCalledTimes(1);
    setPages(3);
    cellsChanged.fire({ sheetId: 'a', range: null });
    await vi.advanceTimersByTimeAsync(RECOMPUTE_MS - 50);
    cellsChanged.fire({ sheetId: 'a', range: null });
    await vi.advanceTimersByTimeAsync(RECOMPUTE_MS - 50);
    expect(request).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(60);
    expect(request).toHaveBeenCalledTimes(2);
    expect(view.layout?.pages).toHaveLength(3);
    // Edits of another sheet do not count.
    cellsChanged.fire({ sheetId: 'z', range: null });
    await vi.runAllTimersAsync();
    expect(request).toHaveBeenCalledTimes(2);
    // A new workbook empties the set.
    view.reset();
    await vi.runAllTimersAsync();
    expect(view.layout).toBeNull();
    view.dispose();
  });

  it('sizes the page label by the page', () => {
    expect(pageLabelSize(1000, 1000)).toBe(96);
    expect(pageLabelSize(200, 400)).toBe(40);
    expect(pageLabelSize(30, 20)).toBe(12);
  });
});
