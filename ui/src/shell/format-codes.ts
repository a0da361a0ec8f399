// Number format codes built from the Format Cells dialog's choices, read back
// from a cell's code, and a small Turkish preview for the dialog's sample.

export type FormatCategory =
  | 'general'
  | 'number'
  | 'currency'
  | 'accounting'
  | 'date'
  | 'time'
  | 'percent'
  | 'fraction'
  | 'scientific'
  | 'text'
  | 'custom';

/** How negative numbers show: -1234,10 · 1234,10 in red · (1234,10) · (1234,10) in red. */
export type NegativeStyle = 0 | 1 | 2 | 3;

export interface FormatChoice {
  category: FormatCategory;
  decimals: number;
  thousands: boolean;
  negative: NegativeStyle;
  /** The chosen code of the date, time and fraction lists. */
  listCode: string;
  /** The code typed under Custom. */
  custom: string;
}

export const DATE_CODES = ['dd.mm.yyyy', 'd.m.yyyy', 'd mmmm yyyy', 'd mmm yy', 'dddd, d mmmm yyyy', 'mmmm yyyy', 'dd.mm.yyyy hh:mm'];
export const TIME_CODES = ['hh:mm', 'hh:mm:ss', 'h:mm', '[h]:mm:ss', 'mm:ss'];
export const FRACTION_CODES = ['# ?/?', '# ??/??', '# ???/???', '# ?/2', '# ?/4', '# ?/8', '# ??/16', '# ?/10', '# ??/100'];
export const CUSTOM_CODES = ['General', '0', '0.00', '#,##0', '#,##0.00', '0%', '0.00%', '0.00E+00', '@', '#,##0.00 "₺"', 'dd.mm.yyyy', 'hh:mm'];

const LIRA = ' "₺"';
const clampDecimals = (n: number) => Math.max(0, Math.min(30, Math.round(Number.isFinite(n) ? n : 0)));

/** The number part: digits, optional grouping and `decimals` places. */
export function numberBody(decimals: number, thousands: boolean): string {
  const d = clampDecimals(decimals);
  return (thousands ? '#,##0' : '0') + (d ? '.' + '0'.repeat(d) : '');
}

/** Positive and negative sections for one of the four negative styles. */
function withNegative(pos: string, negative: NegativeStyle): string {
  switch (negative) {
    case 1:
      return `${pos};[Red]${pos}`;
    case 2:
      return `${pos};(${pos})`;
    case 3:
      return `${pos};[Red](${pos})`;
    default:
      return pos;
  }
}

/** The format code the dialog's choices make. */
export function buildCode(c: FormatChoice): string {
  const d = clampDecimals(c.decimals);
  switch (c.category) {
    case 'general':
      return 'General';
    case 'number':
      return withNegative(numberBody(d, c.thousands), c.negative);
    case 'currency':
      return withNegative(numberBody(d, true) + LIRA, c.negative);
    case 'accounting': {
      const body = numberBody(d, true);
      const dash = d ? '"-"' + '?'.repeat(d) : '"-"';
      return `_-* ${body}${LIRA}_-;-* ${body}${LIRA}_-;_-* ${dash}${LIRA}_-;_-@_-`;
    }
    case 'percent':
      return numberBody(d, false) + '%';
    case 'scientific':
      return numberBody(d, false) + 'E+00';
    case 'date':
    case 'time':
    case 'fraction':
      return c.listCode;
    case 'text':
      return '@';
    case 'custom':
      return c.custom.trim() || 'General';
  }
}

export const defaultChoice = (): FormatChoice => ({
  category: 'general',
  decimals: 2,
  thousands: false,
  negative: 0,
  listCode: '',
  custom: 'General',
});

/** The dialog's choices for a cell's existing code; codes the lists cannot make open under Custom. */
export function choiceFromCode(code: string | undefined | null): FormatChoice {
  const base = defaultChoice();
  const c = (code ?? '').trim();
  if (!c || c.toLowerCase() === 'general') return base;
  base.custom = c;
  if (c === '@') return { ...base, category: 'text' };
  if (DATE_CODES.includes(c)) return { ...base, category: 'date', listCode: c };
  if (TIME_CODES.includes(c)) return { ...base, category: 'time', listCode: c };
  if (FRACTION_CODES.includes(c)) return { ...base, category: 'fraction', listCode: c };
  for (let d = 0; d <= 10; d++) {
    for (const cat of ['percent', 'scientific', 'accounting'] as const) {
      const probe = { ...base, category: cat, decimals: d };
      if (buildCode(probe) === c) return probe;
    }
    for (const thousands of [false, true]) {
      for (const negative of [0, 1, 2, 3] as NegativeStyle[]) {
        for (const cat of ['number', 'currency'] as const) {
          const probe = { ...base, category: cat, decimals: d, thousands: cat === 'currency' ? false : thousands, negative };
          if (buildCode(probe) === c) return cat === 'currency' ? { ...probe, thousands: true } : probe;
        }
      }
    }
  }
  return { ...base, category: 'custom' };
}

// --- preview ----------------------------------------------------------------------------------

const MONTHS = ['Ocak', 'Şubat', 'Mart', 'Nisan', 'Mayıs', 'Haziran', 'Temmuz', 'Ağustos', 'Eylül', 'Ekim', 'Kasım', 'Aralık'];
const DAYS = ['Pazar', 'Pazartesi', 'Salı', 'Çarşamba', 'Perşembe', 'Cuma', 'Cumartesi'];

/** Splits a code at `;` outside quotes and brackets. */
function sections(code: string): string[] {
  const out: string[] = [];
  let cur = '';
  let quote = false;
  let bracket = false;
  for (let i = 0; i < code.length; i++) {
    const ch = code[i];
    if (ch === '\\' && !quote) {
      cur += ch + (code[++i] ?? '');
      continue;
    }
    if (ch === '"' && !bracket) quote = !quote;
    else if (ch === '[' && !quote) bracket = true;
    else if (ch === ']' && !quote) bracket = false;
    if (ch === ';' && !quote && !bracket) {
      out.push(cur);
      cur = '';
    } else cur += ch;
  }
  out.push(cur);
  return out;
}

/** Groups thousands with "." and uses "," for the decimal mark. */
export function turkishNumber(value: number, decimals: number, thousands: boolean): string {
  const fixed = Math.abs(value).toFixed(decimals);
  let [int, frac] = fixed.split('.');
  if (thousands) int = int.replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  return (value < 0 ? '-' : '') + int + (frac ? ',' + frac : '');
}

/** Literal text of a section: quotes dropped, `\x` kept, `_x` a space, `*x` nothing. */
function literal(s: string): string {
  return s.replace(/"([^"]*)"|\\(.)|_.|\*./g, (m, q: string | undefined, esc: string | undefined) => (q !== undefined ? q : esc !== undefined ? esc : m[0] === '_' ? ' ' : ''));
}

function bestFraction(x: number, maxDen: number): [number, number] {
  let best: [number, number] = [Math.round(x), 1];
  let err = Math.abs(x - best[0]);
  for (let d = 1; d <= maxDen; d++) {
    const n = Math.round(x * d);
    const e = Math.abs(x - n / d);
    if (e < err - 1e-12) {
      best = [n, d];
      err = e;
    }
  }
  return best;
}

function formatDateTime(serial: number, code: string): string {
  const days = Math.floor(serial);
  const date = new Date(Date.UTC(1899, 11, 30) + days * 86400000);
  let secs = Math.round((serial - days) * 86400);
  const h = Math.floor(secs / 3600);
  secs -= h * 3600;
  const mi = Math.floor(secs / 60);
  const s = secs - mi * 60;
  const pad = (n: number, w: number) => String(n).padStart(w, '0');
  const tokens = code.match(/\[h+\]|"[^"]*"|d+|m+|y+|h+|s+|[^dmyhs"[]+|./gi) ?? [];
  let out = '';
  tokens.forEach((t, i) => {
    const lower = t.toLowerCase();
    const prev = tokens.slice(0, i).reverse().find((x) => /^[dmyhs[]/i.test(x))?.toLowerCase() ?? '';
    const next = tokens.slice(i + 1).find((x) => /^[dmyhs[]/i.test(x))?.toLowerCase() ?? '';
    if (lower.startsWith('[h')) out += String(days * 24 + h);
    else if (lower[0] === 'd') out += lower.length >= 4 ? DAYS[date.getUTCDay()] : lower.length === 3 ? DAYS[date.getUTCDay()].slice(0, 3) : pad(date.getUTCDate(), lower.length);
    else if (lower[0] === 'y') out += lower.length <= 2 ? pad(date.getUTCFullYear() % 100, 2) : String(date.getUTCFullYear());
    else if (lower[0] === 'h') out += pad(h, lower.length);
    else if (lower[0] === 's') out += pad(s, lower.length);
    else if (lower[0] === 'm') {
      const minute = lower.length <= 2 && (prev.startsWith('h') || prev.startsWith('[h') || next.startsWith('s'));
      if (minute) out += pad(mi, lower.length);
      else out += lower.length >= 4 ? MONTHS[date.getUTCMonth()] : lower.length === 3 ? MONTHS[date.getUTCMonth()].slice(0, 3) : pad(date.getUTCMonth() + 1, lower.length);
    } else out += literal(t);
  });
  return out;
}

export interface Sample {
  text: string;
  red: boolean;
}

/**
 * The value as the code shows it, for the dialog's sample. Covers the codes the
 * dialog builds; the grid shows the engine's own rendering after applying.
 */
export function previewFormat(value: number | string, code: string): Sample {
  if (typeof value === 'string') {
    const secs = sections(code);
    const textSection = secs.length >= 4 ? secs[3] : secs.find((s) => s.includes('@'));
    return { text: textSection ? literal(textSection.replace('@', '\u0000')).replace('\u0000', value).trim() || value : value, red: false };
  }
  const all = sections(code);
  if (!code || code.toLowerCase() === 'general') {
    const text = Number.isInteger(value) ? String(value) : String(Math.round(value * 1e9) / 1e9).replace('.', ',');
    return { text, red: false };
  }
  let section = all[0];
  let v = value;
  if (value < 0 && all.length > 1) {
    section = all[1];
    v = -value;
  } else if (value === 0 && all.length > 2) section = all[2];
  const red = /\[red\]/i.test(section);
  section = section.replace(/\[(red|black|blue|green|white|yellow|cyan|magenta|color\s*\d+|\$[^\]]*)\]/gi, '');
  if (section.includes('@')) return { text: literal(section.replace('@', String(value))), red };
  const bare = section.replace(/"[^"]*"/g, '');
  if (/[dy]|h|s|(^|[^0#?])m/i.test(bare) && !/[0#?]/.test(bare.replace(/\[h+\]/i, ''))) return { text: formatDateTime(v, section), red };
  const m = /[#0?,.]*[0#?][#0?,.]*(E[+-]0+)?(\s+[#0?]+\/[#0?\d]+)?/i.exec(section);
  if (!m) return { text: literal(section), red };
  const token = m[0];
  const before = literal(section.slice(0, m.index));
  const after = literal(section.slice(m.index + token.length));
  let x = v;
  if (section.replace(/"[^"]*"/g, '').includes('%')) x *= 100;
  const decimals = (/\.([0#?]+)/.exec(token)?.[1] ?? '').length;
  let body: string;
  const frac = /\s+([#0?]+)\/([#0?]+|\d+)$/.exec(token);
  if (frac) {
    const den = /^\d+$/.test(frac[2]) ? Number(frac[2]) : 10 ** frac[2].length - 1;
    const whole = Math.trunc(Math.abs(x));
    const [n, d] = /^\d+$/.test(frac[2]) ? [Math.round((Math.abs(x) - whole) * den), den] : bestFraction(Math.abs(x) - whole, den);
    body = (x < 0 ? '-' : '') + (n === 0 ? String(whole) : `${whole ? whole + ' ' : ''}${n}/${d}`);
  } else if (/E[+-]/i.test(token)) {
    if (x === 0) body = turkishNumber(0, decimals, false) + 'E+00';
    else {
      const exp = Math.floor(Math.log10(Math.abs(x)));
      let mant = x / 10 ** exp;
      let e = exp;
      if (Math.abs(Number(mant.toFixed(decimals))) >= 10) {
        mant /= 10;
        e += 1;
      }
      body = turkishNumber(mant, decimals, false) + 'E' + (e < 0 ? '-' : '+') + String(Math.abs(e)).padStart(2, '0');
    }
  } else body = turkishNumber(x, decimals, token.includes(','));
  const negSign = value < 0 && all.length === 1 && !body.startsWith('-') ? '-' : '';
  return { text: (negSign + before + body + after).replace(/\s+$/, '').replace(/^\s+/, ''), red };
}

/** The active cell's typed text as a value for the sample: Turkish numbers become numbers. */
export function sampleValue(input: string): number | string {
  const t = input.trim();
  if (/^-?(\d{1,3}(\.\d{3})+|\d+)(,\d+)?$/.test(t)) {
    const n = Number(t.replace(/\./g, '').replace(',', '.'));
    if (Number.isFinite(n)) return n;
  }
  if (/^-?\d+(\.\d+)?$/.test(t)) return Number(t);
  return t === '' ? 1234.5 : t;
}
