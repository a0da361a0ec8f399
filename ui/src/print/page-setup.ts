// The page setup dialog's working state, the header/footer section codec,
// validation and the edit it hands back (only the fields that changed).
import { tr } from '../locale/tr';

const T = tr.pageSetup;

export type PageSetupRecord = Record<string, unknown>;
export interface Sections {
  left: string;
  center: string;
  right: string;
}
export const HF_FIELDS = ['header', 'footer', 'firstHeader', 'firstFooter', 'evenHeader', 'evenFooter'] as const;
export type HfField = (typeof HF_FIELDS)[number];
export const PAPERS = ['A4', 'A3', 'A5', 'Letter', 'Legal'];
export const MARGIN_KEYS = ['top', 'header', 'left', 'right', 'bottom', 'footer'] as const;
export type MarginKey = (typeof MARGIN_KEYS)[number];
type Margins = Record<MarginKey, number>;

export const HF_PRESETS: { label: string; code: string }[] = [
  { label: '(yok)', code: '' },
  { label: 'Sayfa 1', code: '&CSayfa &P' },
  { label: 'Sayfa 1 / ?', code: '&CSayfa &P / &N' },
  { label: 'Sayfa adı', code: '&C&A' },
  { label: 'Dosya adı', code: '&C&F' },
  { label: 'Sayfa adı, Sayfa 1', code: '&L&A&RSayfa &P' },
  { label: 'Dosya adı, Tarih', code: '&L&F&R&D' },
];

const PRESET_MARGINS: Record<string, Margins> = {
  normal: { left: 0.7, right: 0.7, top: 0.75, bottom: 0.75, header: 0.3, footer: 0.3 },
  wide: { left: 1, right: 1, top: 1, bottom: 1, header: 0.5, footer: 0.5 },
  narrow: { left: 0.25, right: 0.25, top: 0.75, bottom: 0.75, header: 0.3, footer: 0.3 },
};

/** The record's margins: its own, else its preset's (custom counts as normal). */
export function marginsOf(setup: PageSetupRecord): Margins {
  const m = setup.margins as Partial<Margins> | undefined;
  const base = PRESET_MARGINS[String(setup.margin ?? 'normal')] ?? PRESET_MARGINS.normal;
  if (!m || typeof m !== 'object') return { ...base };
  const out = { ...PRESET_MARGINS.normal };
  for (const k of MARGIN_KEYS) if (typeof m[k] === 'number') out[k] = m[k]!;
  return out;
}

export function matchMarginPreset(m: Margins): string {
  for (const name of ['normal', 'wide', 'narrow']) {
    const p = PRESET_MARGINS[name];
    if ((['left', 'right', 'top', 'bottom'] as const).every((k) => Math.abs(m[k] - p[k]) < 0.02)) return name;
  }
  return 'custom';
}

export function parseSections(text: string): Sections {
  const out: Sections = { left: '', center: '', right: '' };
  let cur: keyof Sections = 'center';
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === '&' && i + 1 < text.length) {
      const next = text[i + 1];
      if (next === 'L' || next === 'C' || next === 'R') {
        cur = next === 'L' ? 'left' : next === 'C' ? 'center' : 'right';
        i++;
        continue;
      }
      if (next === '&') {
        out[cur] += '&&';
        i++;
        continue;
      }
    }
    out[cur] += ch;
  }
  return out;
}

/** A lone & before white space or at the end would read as a code: it gets its pair. */
function guardAmpersands(s: string): string {
  return s.replace(/&+(?=\s|$)/g, (run) => (run.length % 2 ? run + '&' : run));
}

export function joinSections(s: Sections): string {
  let out = '';
  if (s.left) out += '&L' + guardAmpersands(s.left);
  if (s.center) out += '&C' + guardAmpersands(s.center);
  if (s.right) out += '&R' + guardAmpersands(s.right);
  return out;
}

const CELL = /^\$?[A-Za-z]{1,3}\$?\d{1,7}$/;
function isCellOrRange(piece: string): boolean {
  const t = piece.trim().replace(/^(?:'[^']*(?:''[^']*)*'|[^!]+)!/, '');
  const parts = t.split(':');
  return parts.length <= 2 && parts.every((p) => CELL.test(p.trim()));
}
export function validPrintArea(text: string): boolean {
  const pieces = text.split(/&&|;|,/).map((p) => p.trim()).filter((p) => p);
  return pieces.every(isCellOrRange);
}
export function validTitleRows(text: string): boolean {
  return /^(?:.+!)?\$?\d+(?::\$?\d+)?$/.test(text.trim()) && !/^(?:.+!)?\$?0/.test(text.trim());
}
export function validTitleCols(text: string): boolean {
  return /^(?:.+!)?\$?[A-Za-z]{1,3}(?::\$?[A-Za-z]{1,3})?$/.test(text.trim());
}

export interface WorkingState {
  orientation: string;
  paper: string;
  mode: 'scale' | 'fit';
  scale: string;
  fitToWidth: string;
  fitToHeight: string;
  firstPage: string;
  margins: Margins;
  centerHorizontally: boolean;
  centerVertically: boolean;
  differentFirst: boolean;
  differentOddEven: boolean;
  hf: Record<HfField, Sections>;
  printArea: string;
  printTitleRows: string;
  printTitleColumns: string;
  printGridlines: boolean;
  blackAndWhite: boolean;
  draft: boolean;
  printHeadings: boolean;
  comments: string;
  errors: string;
  pageOrder: string;
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');
const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

export function workingState(setup: PageSetupRecord): WorkingState {
  const fitW = num(setup.fitToWidth, 0), fitH = num(setup.fitToHeight, 0);
  const hf = {} as Record<HfField, Sections>;
  for (const f of HF_FIELDS) hf[f] = parseSections(str(setup[f]));
  return {
    orientation: str(setup.orientation) || 'portrait',
    paper: str(setup.paper) || 'A4',
    mode: fitW !== 0 || fitH !== 0 ? 'fit' : 'scale',
    scale: String(num(setup.scale, 100)),
    fitToWidth: String(fitW),
    fitToHeight: String(fitH),
    firstPage: typeof setup.firstPageNumber === 'number' ? String(setup.firstPageNumber) : '',
    margins: marginsOf(setup),
    centerHorizontally: setup.centerHorizontally === true,
    centerVertically: setup.centerVertically === true,
    differentFirst: setup.differentFirst === true,
    differentOddEven: setup.differentOddEven === true,
    hf,
    printArea: str(setup.printArea).split('&&').filter((p) => p).join(';'),
    printTitleRows: str(setup.printTitleRows),
    printTitleColumns: str(setup.printTitleColumns),
    printGridlines: setup.printGridlines === true,
    blackAndWhite: setup.blackAndWhite === true,
    draft: setup.draft === true,
    printHeadings: setup.printHeadings === true,
    comments: str(setup.comments),
    errors: str(setup.errors),
    pageOrder: str(setup.pageOrder),
  };
}

/** The first validation failure: its message and its tab. */
export function validate(w: WorkingState): { message: string; tab: 'sheet' | 'page' } | null {
  if (w.printArea.trim() && !validPrintArea(w.printArea)) return { message: T.badPrintArea, tab: 'sheet' };
  if (w.printTitleRows.trim() && !validTitleRows(w.printTitleRows)) return { message: T.badTitleRows, tab: 'sheet' };
  if (w.printTitleColumns.trim() && !validTitleCols(w.printTitleColumns)) return { message: T.badTitleCols, tab: 'sheet' };
  if (w.firstPage.trim() && !/^\d+$/.test(w.firstPage.trim())) return { message: T.badFirstPage, tab: 'page' };
  return null;
}

function recordOf(w: WorkingState): PageSetupRecord {
  const round = (s: string) => Math.round(Number(s.replace(',', '.')) || 0);
  let scale = round(w.scale);
  if (!scale) scale = 100;
  scale = Math.min(400, Math.max(10, scale));
  let fitToWidth = 0, fitToHeight = 0;
  if (w.mode === 'fit') {
    fitToWidth = Math.max(0, Math.floor(Number(w.fitToWidth) || 0));
    fitToHeight = Math.max(0, Math.floor(Number(w.fitToHeight) || 0));
    if (!fitToWidth && !fitToHeight) fitToWidth = 1;
  }
  const areas = w.printArea.split(/&&|;|,/).map((p) => p.trim()).filter((p) => p);
  const rec: PageSetupRecord = {
    orientation: w.orientation,
    paper: w.paper,
    scale,
    fitToWidth,
    fitToHeight,
    margin: matchMarginPreset(w.margins),
    margins: { ...w.margins },
    centerHorizontally: w.centerHorizontally || null,
    centerVertically: w.centerVertically || null,
    differentFirst: w.differentFirst || null,
    differentOddEven: w.differentOddEven || null,
    printArea: areas.length ? areas.join('&&') : null,
    printTitleRows: w.printTitleRows.trim() || null,
    printTitleColumns: w.printTitleColumns.trim() || null,
    printGridlines: w.printGridlines,
    printHeadings: w.printHeadings,
    blackAndWhite: w.blackAndWhite || null,
    draft: w.draft || null,
    comments: w.comments || null,
    errors: w.errors || null,
    pageOrder: w.pageOrder === 'overThenDown' ? 'overThenDown' : w.pageOrder ? 'downThenOver' : null,
    firstPageNumber: w.firstPage.trim() ? Number(w.firstPage.trim()) : null,
  };
  for (const f of HF_FIELDS) rec[f] = joinSections(w.hf[f]) || null;
  return rec;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

/** The fields whose new value differs from the incoming one; a field set to nothing is null (cleared). */
export function buildEdit(incoming: PageSetupRecord, w: WorkingState): PageSetupRecord {
  const next = recordOf(w);
  const base = recordOf(workingState(incoming));
  // An unset fitToHeight reads as 0 in the working state; it stays unset unless fitting changed.
  const edit: PageSetupRecord = {};
  for (const key of Object.keys(next)) if (!same(next[key], base[key])) edit[key] = next[key];
  return edit;
}
