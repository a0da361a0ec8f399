/** Sheet ids in workbook order; hidden sheets keep their places. */
export type SheetOrder = readonly string[];

/**
 * The workbook position a dragged sheet takes when dropped before the sheet `before`
 * (null: after `lastVisible`, the last visible tab). Null when it stays where it is.
 */
export function dropOrder(order: SheetOrder, moved: string, before: string | null, lastVisible: string): number | null {
  const from = order.indexOf(moved);
  if (from < 0 || before === moved) return null;
  const rest = order.filter((id) => id !== moved);
  let at: number;
  if (before !== null) at = rest.indexOf(before);
  else at = lastVisible === moved ? -1 : rest.indexOf(lastVisible) + 1;
  if (at < 0) return null;
  return at === from ? null : at;
}

/** The visible tab before which a pointer at `x` drops, from the tabs' left and right edges; null past the last. */
export function dropBefore(tabs: readonly { id: string; left: number; right: number }[], x: number): string | null {
  for (const t of tabs) if (x < (t.left + t.right) / 2) return t.id;
  return null;
}

/** The neighbouring visible sheet in direction `step` (wrapping stops at the ends). */
export function neighbourSheet(visible: SheetOrder, active: string, step: -1 | 1): string | null {
  const i = visible.indexOf(active);
  const j = i + step;
  return i < 0 || j < 0 || j >= visible.length ? null : visible[j];
}
