// What the file screen shows, worked out apart from drawing it.
import { tb } from '../locale/tr-backstage';

export type Section = 'giris' | 'yeni' | 'ac' | 'bilgi' | 'yazdir' | 'disariAktar' | 'hakkinda' | 'lisanslar' | 'hesap';

/** The title of the start page by the local hour. */
export function greeting(hour: number): string {
  const g = tb.greetings;
  if (hour < 6) return g.night;
  if (hour < 12) return g.morning;
  if (hour < 18) return g.day;
  return g.evening;
}

/** A count with Turkish digit grouping (1.234.567). */
export const groupDigits = (n: number) => new Intl.NumberFormat('tr-TR').format(n);

/** When a recent file was opened, as a Turkish local date and time; `timeZone` only for tests. */
export function openedAtText(ms: number, timeZone?: string): string {
  return new Intl.DateTimeFormat('tr-TR', { dateStyle: 'medium', timeStyle: 'short', timeZone }).format(new Date(ms));
}

export type { WorkbookFacts } from '../base/protocol';
import type { WorkbookFacts } from '../base/protocol';

/** The information page's table rows: label and value. */
export function infoRows(f: WorkbookFacts): [string, string][] {
  const t = tb.info;
  return [
    [t.sheets, String(f.sheets)],
    [t.cells, groupDigits(f.cells)],
    [t.memory, f.memoryCount > 0 ? t.memoryCount(groupDigits(f.memoryCount)) : t.memoryNone],
    [t.format, t.formatValue],
  ];
}

/** The account avatar: the first character of the trimmed name in Turkish upper case, else "K". */
export function avatarLetter(displayName: string): string {
  const first = Array.from(displayName.trim())[0];
  return first ? first.toLocaleUpperCase('tr-TR') : tb.account.avatarFallback;
}

export interface Component {
  name: string;
  version?: string;
  license: string;
  source: string;
}

/** The component list as served: a list of records; anything else (or a failed load) is no component. */
export function readComponents(data: unknown): Component[] {
  if (!Array.isArray(data)) return [];
  return data.flatMap((c) =>
    c && typeof c === 'object' && typeof c.name === 'string' && typeof c.license === 'string' && typeof c.source === 'string'
      ? [{ name: c.name, version: typeof c.version === 'string' && c.version ? c.version : undefined, license: c.license, source: c.source }]
      : [],
  );
}

/** The sources in tab order with their counts. */
export function sourceCounts(list: readonly Component[]): { source: string; count: number }[] {
  return Object.keys(tb.licences.sources).map((source) => ({ source, count: list.filter((c) => c.source === source).length }));
}

/** The rows of the licences page: one source (or all for null), names matched case-insensitively by the trimmed text. */
export function filterComponents(list: readonly Component[], source: string | null, query: string): Component[] {
  const q = fold(query.trim());
  return list.filter((c) => (!source || c.source === source) && (!q || fold(c.name).includes(q)));
}

/** Case folding for names that are mostly Latin: dotted and dotless i count as one letter either way. */
const fold = (s: string) => s.toLocaleLowerCase('tr-TR').replace(/ı/g, 'i');

/** The about page's key components, in order: the name shown, the name to find the version by, licence, description. */
export const KEY_COMPONENTS: { name: string; lookup: string; license: string; description: string }[] = [
  { name: 'Telvo tablo motoru', lookup: 'telvo-engine', license: 'Apache-2.0', description: tb.about.keyDescriptions.kit },
  { name: 'CPython', lookup: 'CPython', license: 'PSF-2.0', description: tb.about.keyDescriptions.python },
  { name: 'GTK 3 + WebKitGTK', lookup: 'WebKitGTK', license: 'LGPL-2.1-or-later', description: tb.about.keyDescriptions.desktop },
  { name: 'Preact', lookup: 'preact', license: 'MIT', description: tb.about.keyDescriptions.ui },
  { name: 'libzip + pugixml', lookup: 'libzip', license: 'BSD-3-Clause · MIT', description: tb.about.keyDescriptions.xlsx },
  { name: 'CodeMirror', lookup: 'codemirror', license: 'MIT', description: tb.about.keyDescriptions.editor },
];

export function versionOf(list: readonly Component[], name: string): string | undefined {
  return list.find((c) => c.name === name)?.version;
}
