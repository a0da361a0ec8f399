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
  /** Per row, the nearest filled cell left of the tile (absent: none), when `leftKnown`. */
  /** Notes of the tile's cells, by cell key. */
  notes?: Map<number, CellNote>;
  /** Threaded comments of the tile's cells (resolved or not), by cell key. */
  comments?: Map<number, boolean>;
  /** Link addresses of the tile's cells, by cell key. */
  links?: Map<number, string>;
  /** Checkbox cells of the tile (ticked or not), by cell key. */
  checks?: Map<number, boolean>;
  leftEdge?: Map<number, CellAt>;
  rightEdge?: Map<number, CellAt>;
}

/** A cell's note as the grid shows it. */
export interface CellNote {
  text: string;
  /** Shown all the time, not only on hover. */
  shown: boolean;
}

/** A cell and where it is. */
export interface CellAt {
  col: number;
  cell: CellView;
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

  /** The note of a cell, when its tile has arrived and it has one. */
  note(row: number, col: number): CellNote | undefined {
    const tile = this.tiles.get(tileKey(Math.floor(row / TILE_ROWS), Math.floor(col / TILE_COLS)));
    return tile?.notes?.get(row * KEY_STRIDE + col);
  }

  /** Whether a cell's threaded comment is resolved; undefined when it has none (or its tile has not arrived). */
  comment(row: number, col: number): boolean | undefined {
    const tile = this.tiles.get(tileKey(Math.floor(row / TILE_ROWS), Math.floor(col / TILE_COLS)));
    return tile?.comments?.get(row * KEY_STRIDE + col);
  }

  /** Calls `f` for every known threaded comment inside the area (inclusive). */
  forEachComment(r0: number, r1: number, c0: number, c1: number, f: (row: number, col: number, resolved: boolean) => void): void {
    for (let tr = Math.floor(Math.max(0, r0) / TILE_ROWS); tr <= Math.floor(Math.max(0, r1) / TILE_ROWS); tr++) {
      for (let tc = Math.floor(Math.max(0, c0) / TILE_COLS); tc <= Math.floor(Math.max(0, c1) / TILE_COLS); tc++) {
        for (const [key, resolved] of this.tiles.get(tileKey(tr, tc))?.comments ?? []) {
          const row = Math.floor(key / KEY_STRIDE);
          const col = key % KEY_STRIDE;
          if (row >= r0 && row <= r1 && col >= c0 && col <= c1) f(row, col, resolved);
        }
      }
    }
  }

  /** The address a cell links to, when its tile has arrived and it has one. */
  link(row: number, col: number): string | undefined {
    const tile = this.tiles.get(tileKey(Math.floor(row / TILE_ROWS), Math.floor(col / TILE_COLS)));
    return tile?.links?.get(row * KEY_STRIDE + col);
  }

  /** Whether a checkbox cell is ticked; undefined for other cells. */
  check(row: number, col: number): boolean | undefined {
    const tile = this.tiles.get(tileKey(Math.floor(row / TILE_ROWS), Math.floor(col / TILE_COLS)));
    return tile?.checks?.get(row * KEY_STRIDE + col);
  }

  /** Calls `f` for every known note inside the area (inclusive). */
  forEachNote(r0: number, r1: number, c0: number, c1: number, f: (row: number, col: number, note: CellNote) => void): void {
    for (let tr = Math.floor(Math.max(0, r0) / TILE_ROWS); tr <= Math.floor(Math.max(0, r1) / TILE_ROWS); tr++) {
      for (let tc = Math.floor(Math.max(0, c0) / TILE_COLS); tc <= Math.floor(Math.max(0, c1) / TILE_COLS); tc++) {
        for (const [key, note] of this.tiles.get(tileKey(tr, tc))?.notes ?? []) {
          const row = Math.floor(key / KEY_STRIDE);
          const col = key % KEY_STRIDE;
          if (row >= r0 && row <= r1 && col >= c0 && col <= c1) f(row, col, note);
        }
      }
    }
  }

  style(id: number): StyleRecord | undefined {
    return id ? this.styles.get(id) : undefined;
  }

  /**
   * The nearest filled cell of `row` beside `col` (step -1 left, +1 right),
   * from loaded tiles and the edges the engine sent with them; null when there
   * is none, undefined when what lies there is not known yet.
   */
  nearestBeside(row: number, col: number, step: -1 | 1): CellAt | null | undefined {
    const tr = Math.floor(row / TILE_ROWS);
    let tc = Math.floor(col / TILE_COLS);
    let tile = this.tiles.get(tileKey(tr, tc));
    if (!tile?.arrived) return undefined;
    let c = col + step;
    for (;;) {
      if (c < 0 || c >= KEY_STRIDE) return null;
      const ntc = Math.floor(c / TILE_COLS);
      if (ntc !== tc) {
        // The edge the engine sent with this tile answers at once; without
        // one the scan goes on through loaded tiles.
        const edge = step < 0 ? tile.leftEdge : tile.rightEdge;
        if (edge) return edge.get(row) ?? null;
        const next = this.tiles.get(tileKey(tr, ntc));
        if (!next?.arrived) return undefined;
        tile = next;
        tc = ntc;
      }
      const cell = tile.cells.get(row * KEY_STRIDE + c);
      if (cell && cell.text !== '') return { col: c, cell };
      c += step;
    }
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
        const rowsApart = r0 > range.endRow || r0 + TILE_ROWS - 1 < range.startRow;
        const colsApart = c0 > range.endColumn || c0 + TILE_COLS - 1 < range.startColumn;
        // A change beside a tile may change the edge cells it carries.
        const edgeTouched = (tile.leftEdge && range.startColumn < c0) || (tile.rightEdge && range.endColumn > c0 + TILE_COLS - 1);
        if (rowsApart || (colsApart && !edgeTouched)) continue;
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
      const notes = new Map<string, Map<number, CellNote>>();
      for (const [row, col, text, shown] of reply.value.notes ?? []) {
        const key = tileKey(Math.floor(row / TILE_ROWS), Math.floor(col / TILE_COLS));
        if (!notes.has(key)) notes.set(key, new Map());
        notes.get(key)!.set(row * KEY_STRIDE + col, { text, shown });
      }
      const links = new Map<string, Map<number, string>>();
      for (const [row, col, url] of reply.value.links ?? []) {
        const key = tileKey(Math.floor(row / TILE_ROWS), Math.floor(col / TILE_COLS));
        if (!links.has(key)) links.set(key, new Map());
        links.get(key)!.set(row * KEY_STRIDE + col, url);
      }
      const comments = new Map<string, Map<number, boolean>>();
      for (const [row, col, resolved] of reply.value.comments ?? []) {
        const key = tileKey(Math.floor(row / TILE_ROWS), Math.floor(col / TILE_COLS));
        if (!comments.has(key)) comments.set(key, new Map());
        comments.get(key)!.set(row * KEY_STRIDE + col, resolved);
      }
      const checks = new Map<string, Map<number, boolean>>();
      for (const [row, col, ticked] of reply.value.checks ?? []) {
        const key = tileKey(Math.floor(row / TILE_ROWS), Math.floor(col / TILE_COLS));
        if (!checks.has(key)) checks.set(key, new Map());
        checks.get(key)!.set(row * KEY_STRIDE + col, ticked);
      }
      const left = new Map<number, CellAt>();
      const right = new Map<number, CellAt>();
      for (const [row, col, text, style, type] of reply.value.edges ?? []) {
        (col < c0 ? left : right).set(row, { col, cell: { text, style, type: type ?? 0 } });
      }
      for (const [key, generation] of asked) {
        const tile = this.tiles.get(key);
        if (!tile) continue;
        const tc = Number(key.split(':')[1]);
        // Edges are kept only where this answer gave them.
        tile.leftEdge = tc === tc0 ? left : undefined;
        tile.rightEdge = tc === tc1 ? right : undefined;
        tile.cells = fresh.get(key)!;
        tile.cf = freshCf.get(key)!;
        tile.notes = notes.get(key);
        tile.links = links.get(key);
        tile.comments = comments.get(key);
        tile.checks = checks.get(key);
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
