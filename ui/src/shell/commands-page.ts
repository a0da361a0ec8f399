// The page layout tab's own edits of the active sheet's page setup: margin presets, orientation,
// paper, print area, page breaks, fit to width, scale and printed gridlines. Each is one undo step.
import type { Range } from '../base/protocol';
import { PAPERS } from '../print/page-setup';
import type { Command, CommandEnv } from './commands';

type Setup = Record<string, unknown>;

const columnName = (col: number): string => {
  let s = '';
  for (let n = col + 1; n > 0; n = Math.floor((n - 1) / 26)) s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
  return s;
};

/** A range in A1 form ("B2:D9", "C3" for one cell). */
export function a1(r: Range): string {
  const start = `${columnName(r.startColumn)}${r.startRow + 1}`;
  const end = `${columnName(r.endColumn)}${r.endRow + 1}`;
  return start === end ? start : `${start}:${end}`;
}

const breaksOf = (v: unknown): number[] => (Array.isArray(v) ? v.filter((x): x is number => typeof x === 'number' && x > 0) : []);

/** The break lists after adding or removing breaks before a cell (row and column above 0 only). */
export function changeBreaks(setup: Setup, row: number, col: number, add: boolean): { rowBreaks: number[]; colBreaks: number[] } {
  const rows = new Set(breaksOf(setup.rowBreaks));
  const cols = new Set(breaksOf(setup.colBreaks));
  if (add) {
    if (row > 0) rows.add(row);
    if (col > 0) cols.add(col);
  } else {
    rows.delete(row);
    cols.delete(col);
  }
  const sorted = (s: Set<number>) => [...s].sort((a, b) => a - b);
  return { rowBreaks: sorted(rows), colBreaks: sorted(cols) };
}

/** The active sheet's effective page setup, breaks included. */
export async function currentSetup(env: CommandEnv): Promise<Setup | null> {
  const sheet = env.grid.sheet;
  if (!sheet) return null;
  const r = await env.ws.bridge.request<Setup>('print.pageSetup', { sheetId: sheet.id });
  return r.ok ? r.value : null;
}

function edit(env: CommandEnv, change: Setup) {
  const sheet = env.grid.sheet;
  if (sheet) return env.ws.command('sheet.command.set-page-setup', { subUnitId: sheet.id, edit: change });
}

const activeRange = (env: CommandEnv): Range | null => {
  const r = env.grid.selection.ranges;
  return r.length ? r[r.length - 1] : null;
};

const page = (id: string, label: string, icon: string, perform: Command['perform']): Command => ({ id, label, icon, group: 'format', perform });

export const PAGE_COMMANDS: Command[] = [
  page('pageMargin', 'Kenar Boşlukları', 'margins', (e, v) => (['normal', 'wide', 'narrow'].includes(String(v)) ? edit(e, { margin: String(v) }) : undefined)),
  page('pageOrientation', 'Yönlendirme', 'orientation', (e, v) => (v === 'portrait' || v === 'landscape' ? edit(e, { orientation: v }) : undefined)),
  page('pagePaper', 'Boyut', 'page', (e, v) => (PAPERS.includes(String(v)) ? edit(e, { paper: String(v) }) : undefined)),
  page('printAreaSet', 'Yazdırma Alanını Belirle', 'printArea', (e) => {
    const r = activeRange(e);
    return r ? edit(e, { printArea: a1(r) }) : undefined;
  }),
  page('printAreaAdd', 'Yazdırma Alanına Ekle', 'printArea', async (e) => {
    const r = activeRange(e);
    const setup = await currentSetup(e);
    const area = typeof setup?.printArea === 'string' ? setup.printArea : '';
    if (r && area) return edit(e, { printArea: `${area}&&${a1(r)}` });
  }),
  page('printAreaClear', 'Yazdırma Alanını Temizle', 'printArea', (e) => edit(e, { printArea: '' })),
  page('pageBreakAdd', 'Sayfa Sonu Ekle', 'pageBreak', async (e) => {
    const r = activeRange(e);
    const setup = await currentSetup(e);
    if (r && setup) return edit(e, changeBreaks(setup, r.startRow, r.startColumn, true));
  }),
  page('pageBreakRemove', 'Sayfa Sonunu Kaldır', 'pageBreak', async (e) => {
    const r = activeRange(e);
    const setup = await currentSetup(e);
    if (r && setup) return edit(e, changeBreaks(setup, r.startRow, r.startColumn, false));
  }),
  page('pageBreakReset', 'Tüm Sayfa Sonlarını Sıfırla', 'pageBreak', (e) => edit(e, { rowBreaks: [], colBreaks: [] })),
  page('fitToWidth', 'Genişlik', 'width', (e, v) => (typeof v === 'number' && v >= 0 && v <= 3 ? edit(e, { fitToWidth: v }) : undefined)),
  page('pageScale', 'Ölçek', 'scale', (e, v) => {
    const n = v === '' || v === undefined || v === null ? 100 : Math.round(Number(v));
    return Number.isFinite(n) && n >= 10 && n <= 400 ? edit(e, { scale: n }) : undefined;
  }),
  page('printGridlines', 'Yazdır', 'grid', async (e) => {
    const setup = await currentSetup(e);
    if (setup) return edit(e, { printGridlines: setup.printGridlines !== true });
  }),
];
