// The print dialog's own arithmetic: fields as typed, the preview's fit.

/** The copies field: a whole number 1–999, anything else 1. */
export function copiesOf(text: string): number {
  const n = Number(text.trim());
  return Number.isInteger(n) && n >= 1 && n <= 999 ? n : 1;
}

/** A page range field: a whole number from 1, or 0 for an empty (open) end; anything else is open too. */
export function rangeOf(text: string): number {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return 0;
  const n = Number(t);
  return n >= 1 ? n : 0;
}

/** The shown page index kept inside the plan (0 when there is none). */
export function clampIndex(index: number, count: number): number {
  if (count <= 0) return 0;
  return Math.min(Math.max(0, Math.trunc(index)), count - 1);
}

/** The scale that fits a page into the stage less 32 pixels each way, at least 0.1. */
export function fitScale(stageWidth: number, stageHeight: number, pageWidth: number, pageHeight: number): number {
  if (pageWidth <= 0 || pageHeight <= 0) return 1;
  return Math.max(0.1, Math.min((stageWidth - 32) / pageWidth, (stageHeight - 32) / pageHeight));
}
