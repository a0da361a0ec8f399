// The page-break display: which sheets show their pages over the grid, and
// the engine's layout of the active one, recomputed a moment after edits.
import { DisposableStore, Emitter, type Disposable } from '../base/events';
import type { PageBreakLayout } from '../base/protocol';
import type { Workspace } from '../state/workspace';

/** How long after the last change the pages are recomputed. */
export const RECOMPUTE_MS = 250;

export class PageBreakView implements Disposable {
  /** The layout to draw over the active sheet, or null when its display is off. */
  layout: PageBreakLayout | null = null;
  readonly changed = new Emitter<PageBreakLayout | null>();
  private readonly sheets = new Set<string>();
  private active = '';
  private timer: ReturnType<typeof setTimeout> | null = null;
  private request = 0;
  private readonly subs = new DisposableStore();

  constructor(private readonly ws: Workspace) {
    this.subs.add(
      ws.cellsChanged.on(({ sheetId }) => {
        if (this.sheets.has(this.active) && (!sheetId || sheetId === this.active)) this.schedule();
      }),
    );
  }

  dispose(): void {
    if (this.timer) clearTimeout(this.timer);
    this.subs.dispose();
  }

  /** Whether the sheet shows its page breaks. */
  isOn(sheetId: string): boolean {
    return this.sheets.has(sheetId);
  }

  /** The active sheet changed: its own display state applies at once. */
  setActive(sheetId: string): void {
    if (sheetId === this.active) return;
    this.active = sheetId;
    void this.refresh();
  }

  toggle(): void {
    if (!this.active) return;
    if (this.sheets.has(this.active)) this.sheets.delete(this.active);
    else this.sheets.add(this.active);
    void this.refresh();
  }

  off(): void {
    if (!this.sheets.delete(this.active)) return;
    void this.refresh();
  }

  /** A new workbook: no sheet shows its page breaks. */
  reset(): void {
    this.sheets.clear();
    void this.refresh();
  }

  private schedule(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.refresh();
    }, RECOMPUTE_MS);
  }

  /** Asks the engine for the active sheet's layout (or clears it). */
  async refresh(): Promise<void> {
    const id = ++this.request;
    const sheetId = this.active;
    if (!sheetId || !this.sheets.has(sheetId)) {
      this.set(null);
      return;
    }
    const r = await this.ws.bridge.request('print.pageBreaks', { sheetId });
    // A later request or another sheet wins.
    if (id !== this.request || sheetId !== this.active) return;
    this.set(r.ok ? r.value : null);
  }

  private set(layout: PageBreakLayout | null): void {
    this.layout = layout;
    this.changed.fire(layout);
  }
}
