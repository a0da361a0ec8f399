// Pure parts of the ribbon's layout: which groups collapse, and where a drop-down goes.

/** One shown group as measured after layout. */
export interface MeasuredGroup {
  label: string;
  /** Higher collapses earlier. */
  priority: number;
  /** Width now on screen. */
  width: number;
  collapsed: boolean;
}

/** Widths remembered per group label while a tab stays selected. */
export interface WidthMemory {
  full: Map<string, number>;
  collapsed: Map<string, number>;
}

export const newWidthMemory = (): WidthMemory => ({ full: new Map(), collapsed: new Map() });

/** Width a collapsed group is assumed to take before it has been seen collapsed. */
export const DEFAULT_COLLAPSED_WIDTH = 74;

/**
 * The labels of the groups to collapse so that the tab fits `bodyWidth`, given the groups in
 * display order and the widths of the dividers between them. Remembers widths in `memory`.
 */
export function planCollapse(groups: MeasuredGroup[], dividers: number[], bodyWidth: number, memory: WidthMemory): Set<string> {
  for (const g of groups) (g.collapsed ? memory.collapsed : memory.full).set(g.label, g.width);
  const available = bodyWidth - 8 - dividers.reduce((sum, d) => sum + d + 6, 0);
  const fullOf = (g: MeasuredGroup) => memory.full.get(g.label) ?? g.width;
  let needed = groups.reduce((sum, g) => sum + fullOf(g), 0) + 2;
  const order = groups
    .map((g, index) => ({ g, index }))
    .sort((a, b) => b.g.priority - a.g.priority || b.index - a.index)
    .map((x) => x.g);
  const marked = new Set<string>();
  for (const g of order) {
    if (needed <= available) break;
    const full = fullOf(g);
    const small = memory.collapsed.get(g.label) ?? DEFAULT_COLLAPSED_WIDTH;
    if (full <= small + 8) continue;
    marked.add(g.label);
    needed -= full - small;
  }
  return marked;
}

export const sameSet = (a: Set<string>, b: Set<string>) => a.size === b.size && [...a].every((x) => b.has(x));

export interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export interface Placement {
  left: number;
  top: number;
  width: number;
  maxHeight: number;
}

/**
 * Where a drop-down opens under its trigger, in screen pixels (divide by the interface scale to
 * draw). `menuWidth` is the control's own width, if it has one.
 */
export function placeDropdown(
  trigger: Box,
  win: { width: number; height: number },
  { menuWidth, alignRight = false, scale = 1 }: { menuWidth?: number; alignRight?: boolean; scale?: number },
): Placement {
  const width = (menuWidth ?? Math.max(trigger.right - trigger.left, 120)) * scale;
  let left = alignRight ? trigger.right - width : trigger.left;
  if (left + width > win.width - 8) left = win.width - 8 - width;
  left = Math.max(8, left);
  const top = trigger.bottom + 2;
  const maxHeight = Math.max(120, win.height - top - 12);
  return { left, top, width, maxHeight };
}

/** After drawing: a drop-down wider than planned is moved back inside the window. */
export function refitLeft(left: number, realWidth: number, winWidth: number): number {
  return left + realWidth > winWidth ? Math.max(8, winWidth - realWidth - 8) : left;
}
