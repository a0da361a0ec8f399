import { Emitter } from '../base/events';
import type { CellCondFormat, Range, StyleRecord, ViewportReply } from '../base/protocol';
import type { Result } from '../base/result';

export const TILE_ROWS = 64;
export const TILE_COLS = 32;
const MAX_TILES = 600;
/** Columns per row in cell keys; above the largest column count of a sheet. */
const KEY_STRIDE = 16384;

/** A cell as the engine displays it. */
export interface CellView {
  text: string;
  style: number;
  /** Value type when the engine sends it (2 number, 3 logical, 5 error …). */
  type: number;
}

interface Tile {
  cells: Map<number, CellView>;
  /** What the conditional formats give the tile's cells (empty cells included). */
  cf: Map<number, CellCondFormat>;
  /** loading: asked, nothing yet; ready: current; stale: shown, but to be asked again. */
  state: 'loading' | 'ready' | 'stale';
  /** Some answer has arrived: the cells are known, perhaps not current. */
  arrived: boolean;
  generation: number;
  used: number;
}

export type ViewportRequest = (params: { sheetId: string; r0: number; r1: number; c0: number; c1: number }) => Promise<Result<ViewportReply>>;

/**
 * Display texts and style ids of one sheet, fetched from the engine in tiles
 * around what is visible, kept until invalidated or evicted. The style table
 * is shared by all sheets of a connection.
 */
export class ViewportCache {
  readonly loaded = new Emitter<void>();
  private readonly tiles = new Map<string, Tile>();
  private clock = 0;

  constructor(
    readonly sheetId: string,
    private readonly fetchViewport: ViewportRequest,
    private readonly styles: Map<number, StyleRecord>,
  ) {}

  cell(row: number, col: number): CellView | undefined {
    const tile = this.tiles.get(tileKey(Math.floor(row / TILE_ROWS), Math.floor(col / TILE_COLS)));
    return tile?.cells.get(row * KEY_STRIDE + col);
  }

  /** The conditional format of a cell, when a rule gives it one. */
  condFormat(row: number, col: number): CellCondFormat | undefined {
    const tile = this.tiles.get(tileKey(Math.floor(row / TILE_ROWS), Math.floor(col / TILE_COLS)));
    return tile?.cf.get(row * KEY_STRIDE + col);
  }

  style(id: number): StyleRecord | undefined {
    return id ? this.styles.get(id) : undefined;
  }

  /** Whether the tile holding the cell has arrived (possibly stale, or being read again). */
  isKnown(row: number, col: number): boolean {
    const t = this.tiles.get(tileKey(Math.floor(row / TILE_ROWS), Math.floor(col / TILE_COLS)));
    return !!t && t.arrived;
  }

  /** Asks for every missing or stale tile of the area (inclusive), as one request. */
  ensure(r0: number, r1: number, c0: number, c1: number): void {
    const tr0 = Math.floor(Math.max(0, r0) / TILE_ROWS);
    const tr1 = Math.floor(Math.max(0, r1) / TILE_ROWS);
    const tc0 = Math.floor(Math.max(0, c0) / TILE_COLS);
    const tc1 = Math.floor(Math.max(0, c1) / TILE_COLS);
    const now = ++this.clock;
    let box: { tr0: number; tr1: number; tc0: number; tc1: number } | null = null;
    for (let tr = tr0; tr <= tr1; tr++) {
      for (let tc = tc0; tc <= tc1; tc++) {
        const key = tileKey(tr, tc);
        let tile = this.tiles.get(key);
        if (tile) tile.used = now;
        if (tile && tile.state !== 'stale') continue;
        if (!tile) {
          tile = { cells: new Map(), cf: new Map(), state: 'loading', arrived: false, generation: 0, used: now };
          this.tiles.set(key, tile);
        }
        box = box
          ? { tr0: Math.min(box.tr0, tr), tr1: Math.max(box.tr1, tr), tc0: Math.min(box.tc0, tc), tc1: Math.max(box.tc1, tc) }
          : { tr0: tr, tr1: tr, tc0: tc, tc1: tc };
      }
    }
    if (box) this.request(box.tr0, box.tr1, box.tc0, box.tc1);
    this.evict();
  }

  /** Marks the tiles touching `range` (all when null) as stale; they keep showing until re-read. */
  invalidate(range: Range | null): void {
    for (const [key, tile] of this.tiles) {
      if (range) {
        const [tr, tc] = key.split(':').map(Number);
        const r0 = tr * TILE_ROWS;
        const c0 = tc * TILE_COLS;
        if (r0 > range.endRow || r0 + TILE_ROWS - 1 < range.startRow || c0 > range.endColumn || c0 + TILE_COLS - 1 < range.startColumn) continue;
      }
      tile.generation++;
      if (tile.state === 'ready') tile.state = 'stale';
    }
  }

  clear(): void {
    this.tiles.clear();
  }

  private request(tr0: number, tr1: number, tc0: number, tc1: number): void {
    const asked = new Map<string, number>();
    for (let tr = tr0; tr <= tr1; tr++) {
      for (let tc = tc0; tc <= tc1; tc++) {
        const tile = this.tiles.get(tileKey(tr, tc))!;
        if (tile.state === 'stale') tile.state = 'loading';
        asked.set(tileKey(tr, tc), tile.generation);
      }
    }
    const r0 = tr0 * TILE_ROWS;
    const c0 = tc0 * TILE_COLS;
    void this.fetchViewport({ sheetId: this.sheetId, r0, r1: (tr1 + 1) * TILE_ROWS - 1, c0, c1: (tc1 + 1) * TILE_COLS - 1 }).then((reply) => {
      if (!reply.ok) {
        for (const key of asked.keys()) {
          const tile = this.tiles.get(key);
          if (tile && tile.state === 'loading') tile.state = 'stale';
        }
        return;
      }
      for (const [id, style] of Object.entries(reply.value.styles ?? {})) this.styles.set(Number(id), style);
      const fresh = new Map<string, Map<number, CellView>>();
      const freshCf = new Map<string, Map<number, CellCondFormat>>();
      for (const key of asked.keys()) {
        fresh.set(key, new Map());
        freshCf.set(key, new Map());
      }
      for (const [row, col, text, style, type] of reply.value.cells ?? []) {
        fresh.get(tileKey(Math.floor(row / TILE_ROWS), Math.floor(col / TILE_COLS)))?.set(row * KEY_STRIDE + col, { text, style, type: type ?? 0 });
      }
      for (const [row, col, format] of reply.value.cf ?? []) {
        freshCf.get(tileKey(Math.floor(row / TILE_ROWS), Math.floor(col / TILE_COLS)))?.set(row * KEY_STRIDE + col, format);
      }
      for (const [key, generation] of asked) {
        const tile = this.tiles.get(key);
        if (!tile) continue;
        tile.cells = fresh.get(key)!;
        tile.cf = freshCf.get(key)!;
        tile.arrived = true;
        // Changed again while in flight: show it, but ask once more.
        tile.state = tile.generation === generation ? 'ready' : 'stale';
      }
      this.loaded.fire();
    });
  }

  private evict(): void {
    if (this.tiles.size <= MAX_TILES) return;
    const byAge = [...this.tiles.entries()].sort((a, b) => a[1].used - b[1].used);
    for (const [key] of byAge.slice(0, this.tiles.size - MAX_TILES)) this.tiles.delete(key);
  }
}

const tileKey = (tr: number, tc: number) => `${tr}:${tc}`;
