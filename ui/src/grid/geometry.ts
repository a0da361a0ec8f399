import type { AxisRecord } from '../base/protocol';

/**
 * Offsets along one axis (rows or columns) where most entries have the
 * default size. Only the entries with their own size or hidden are stored,
 * sorted, with prefix sums of their difference to the default, so offset
 * and hit lookups cost O(log k) for k such entries, whatever the count.
 */
export class AxisGeometry {
  readonly count: number;
  readonly defaultSize: number;
  /** Indexes with their own size or hidden, ascending. */
  private readonly special: Int32Array;
  /** Effective sizes of `special` (0 when hidden). */
  private readonly sizes: Float64Array;
  /** deltaBefore[k] = Σ (sizes[j] − defaultSize) for j < k. */
  private readonly deltaBefore: Float64Array;

  constructor(count: number, defaultSize: number, records: readonly AxisRecord[] = []) {
    this.count = Math.max(0, count);
    this.defaultSize = defaultSize > 0 ? defaultSize : 1;
    const byIndex = new Map<number, number>();
    for (const [index, size, hidden] of records) {
      if (index < 0 || index >= this.count) continue;
      const effective = hidden ? 0 : size === null || size === undefined ? this.defaultSize : Math.max(0, size);
      if (effective !== this.defaultSize) byIndex.set(index, effective);
      else byIndex.delete(index);
    }
    const indexes = [...byIndex.keys()].sort((a, b) => a - b);
    this.special = Int32Array.from(indexes);
    this.sizes = Float64Array.from(indexes, (i) => byIndex.get(i)!);
    this.deltaBefore = new Float64Array(indexes.length + 1);
    for (let k = 0; k < indexes.length; k++) this.deltaBefore[k + 1] = this.deltaBefore[k] + this.sizes[k] - this.defaultSize;
  }

  /** Number of special entries strictly before `index`. */
  private rank(index: number): number {
    let lo = 0;
    let hi = this.special.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.special[mid] < index) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  /** Start of `index` in pixels; `count` gives the total size. */
  offsetOf(index: number): number {
    const i = Math.max(0, Math.min(index, this.count));
    return i * this.defaultSize + this.deltaBefore[this.rank(i)];
  }

  sizeOf(index: number): number {
    const k = this.rank(index);
    return k < this.special.length && this.special[k] === index ? this.sizes[k] : this.defaultSize;
  }

  isHidden(index: number): boolean {
    return this.sizeOf(index) === 0;
  }

  get total(): number {
    return this.offsetOf(this.count);
  }

  /**
   * The visible index whose span holds `px`; positions before 0 give the
   * first visible index, positions past the end the last one.
   */
  indexAt(px: number): number {
    if (this.count === 0) return 0;
    if (px < 0) return this.nextVisible(0, 1);
    if (px >= this.total) return this.nextVisible(this.count - 1, -1);
    // Largest k whose special entry starts at or before px.
    let lo = 0;
    let hi = this.special.length - 1;
    let k = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      const start = this.special[mid] * this.defaultSize + this.deltaBefore[mid];
      if (start <= px) {
        k = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    let index: number;
    if (k < 0) index = Math.floor(px / this.defaultSize);
    else {
      const start = this.special[k] * this.defaultSize + this.deltaBefore[k];
      const end = start + this.sizes[k];
      index = px < end ? this.special[k] : this.special[k] + 1 + Math.floor((px - end) / this.defaultSize);
    }
    index = Math.min(index, this.count - 1);
    return this.isHidden(index) ? this.nextVisible(index, 1) : index;
  }

  /** The first index from `index` on in direction `step` that is not hidden (or `index` if none is). */
  nextVisible(index: number, step: 1 | -1): number {
    let i = Math.max(0, Math.min(index, this.count - 1));
    const start = i;
    while (i >= 0 && i < this.count && this.isHidden(i)) i += step;
    if (i < 0 || i >= this.count) {
      // Nothing visible that way; look the other way.
      i = start;
      while (i >= 0 && i < this.count && this.isHidden(i)) i -= step;
      if (i < 0 || i >= this.count) return start;
    }
    return i;
  }

  /** Index `n` visible steps away from `index`, clamped to the axis. */
  stepVisible(index: number, n: number): number {
    const dir: 1 | -1 = n >= 0 ? 1 : -1;
    let i = index;
    for (let moved = 0; moved < Math.abs(n); moved++) {
      let j = i + dir;
      while (j >= 0 && j < this.count && this.isHidden(j)) j += dir;
      if (j < 0 || j >= this.count) break;
      i = j;
    }
    return i;
  }
}

/** Column letters: 0 → A, 25 → Z, 26 → AA. */
export function columnName(index: number): string {
  let n = index + 1;
  let s = '';
  while (n > 0) {
    const r = (n - 1) % 26;
    s = String.fromCharCode(65 + r) + s;
    n = Math.floor((n - 1) / 26);
  }
  return s;
}

export function cellName(row: number, col: number): string {
  return `${columnName(col)}${row + 1}`;
}
