// Cell hyperlinks: what an address points to, and how a linked text is drawn.

/** Where a link goes: a cell of the workbook, or an address outside it. */
export type LinkTarget =
  | { kind: 'cell'; sheet: string | null; row: number; col: number }
  | { kind: 'external'; url: string };

/** "A1", "$B$12" → zero-based row and column; null for anything else. */
export function parseCellName(text: string): { row: number; col: number } | null {
  const m = /^\$?([A-Za-z]{1,3})\$?([0-9]{1,7})$/.exec(text.trim());
  if (!m) return null;
  let col = 0;
  for (const ch of m[1].toUpperCase()) col = col * 26 + (ch.charCodeAt(0) - 64);
  const row = Number(m[2]);
  if (row < 1 || col < 1 || col > 16384 || row > 1048576) return null;
  return { row: row - 1, col: col - 1 };
}

/**
 * The target of a link address: "#Sayfa!A1", "#'Gelir Tablosu'!B4" and "#A1"
 * (or the same without "#") stay inside the workbook; web and mail addresses
 * go out; null for anything that cannot be followed safely.
 */
export function linkTarget(address: string): LinkTarget | null {
  const text = address.trim();
  if (/^(https?:\/\/|mailto:)/i.test(text)) return { kind: 'external', url: text };
  if (/^www\./i.test(text)) return { kind: 'external', url: `https://${text}` };
  const inner = text.startsWith('#') ? text.slice(1) : text;
  const bang = inner.lastIndexOf('!');
  const ref = bang >= 0 ? inner.slice(bang + 1) : inner;
  let sheet: string | null = null;
  if (bang >= 0) {
    sheet = inner.slice(0, bang);
    if (sheet.startsWith("'") && sheet.endsWith("'") && sheet.length >= 2) sheet = sheet.slice(1, -1).replace(/''/g, "'");
    if (!sheet) return null;
  }
  // A range names its first cell.
  const cell = parseCellName(ref.split(':')[0]);
  return cell ? { kind: 'cell', sheet, ...cell } : null;
}
