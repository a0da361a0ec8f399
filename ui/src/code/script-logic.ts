// The script panel's rules that need no screen: names, dirtiness, the run's
// outcome, where an error points, and which API completions fit a line.
import { tr } from '../locale/tr';

export interface ScriptRecord {
  id: string;
  name: string;
  code: string;
  /** Milliseconds since the epoch of the last save; 0 for a script never saved. */
  updatedAt: number;
}

/** The end of a run (python.done). */
export interface RunDone {
  runId: number;
  ok: boolean;
  stdout: string;
  error?: string;
  ms?: number;
  stopped?: boolean;
}

export type OutputKind = 'info' | 'ok' | 'err';
export interface Output {
  kind: OutputKind;
  text: string;
  status: string;
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

export function newScriptId(now = Date.now(), random: () => number = Math.random): string {
  let tail = '';
  for (let i = 0; i < 5; i++) tail += BASE36[Math.floor(random() * 36) % 36];
  return `s-${now.toString(36)}-${tail}`;
}

/** "Betik N" for the smallest N from 1 that no saved script is called. */
export function firstFreeName(library: readonly ScriptRecord[]): string {
  const taken = new Set(library.map((r) => r.name));
  for (let n = 1; ; n++) if (!taken.has(tr.script.scriptName(n))) return tr.script.scriptName(n);
}

export function isDirty(current: ScriptRecord, saved: ScriptRecord | null): boolean {
  return !saved || saved.code !== current.code || saved.name !== current.name;
}

/** Whether leaving the current script needs the discard question. */
export function needsDiscardQuestion(current: ScriptRecord, saved: ScriptRecord | null): boolean {
  if (!isDirty(current, saved)) return false;
  return !(saved === null && current.code === tr.script.template);
}

/** What the output area shows once a run has ended. */
export function runOutput(done: RunDone): Output {
  const parts = [done.stdout.replace(/\s+$/, ''), (done.error ?? '').replace(/\s+$/, '')].filter((p) => p !== '');
  let text = parts.join('\n\n');
  if (!text && done.ok) text = tr.script.noOutput;
  let status: string;
  if (done.ok) status = tr.script.done + (done.ms !== undefined ? ` · ${done.ms} ms` : '');
  else status = done.stopped ? tr.script.stopped : tr.script.failed;
  return { kind: done.ok ? 'ok' : 'err', text, status };
}

/**
 * The script line (1-based) a run's error points at: the innermost frame of the script in a
 * cleaned traceback ("betik, satır N"), or the line a syntax error names. Null when none.
 */
export function errorLine(error: string | undefined): number | null {
  if (!error) return null;
  let line: number | null = null;
  for (const m of error.matchAll(/betik, satır (\d+)|File "<exec>", line (\d+)/g)) line = Number(m[1] ?? m[2]);
  return line;
}

/** The message to show beside an error's line: the traceback's last non-empty line. */
export function errorMessage(error: string): string {
  const lines = error.split('\n').filter((l) => l.trim() !== '');
  return lines[lines.length - 1]?.trim() ?? error;
}

// --- API completions ------------------------------------------------------------------

/** Modules whose members are the runtime's, not the workbook's. */
const FOREIGN_MODULES = new Set([
  'math', 'sys', 'os', 'json', 're', 'random', 'datetime', 'time', 'itertools', 'functools', 'collections', 'statistics', 'decimal', 'string',
  '_telvo_worker',
]);

export type ApiContext =
  | { kind: 'none' }
  | { kind: 'kwargs'; word: string }
  | { kind: 'module'; word: string }
  | { kind: 'members'; word: string }
  | { kind: 'telvo'; word: string };

/** Which API completions fit `before`, the current line's text up to the cursor. */
export function apiContext(before: string, explicit: boolean): ApiContext {
  if (before.replace(/"[^"]*"|'[^']*'/g, '').includes('#')) return { kind: 'none' };
  const kw = /bicimle\([^()]*,\s*([\p{L}\p{N}_]*)$/u.exec(before);
  if (kw) return { kind: 'kwargs', word: kw[1] };
  const member = /([\p{L}_][\p{L}\p{N}_]*)\.([\p{L}\p{N}_]*)$/u.exec(before);
  if (member) {
    if (FOREIGN_MODULES.has(member[1])) return { kind: 'none' };
    return member[1] === 'telvo' ? { kind: 'module', word: member[2] } : { kind: 'members', word: member[2] };
  }
  const word = /[\p{L}\p{N}_]*$/u.exec(before)?.[0] ?? '';
  if ((word.length >= 2 || explicit) && word !== 'telvo' && 'telvo'.startsWith(word)) return { kind: 'telvo', word };
  return { kind: 'none' };
}

/** A member of the module as the engine reads it: name, parameters, docstring. */
export interface ApiMember {
  name: string;
  params: string;
  doc: string;
}
export interface ApiMembers {
  module: ApiMember[];
  workbook: ApiMember[];
  sheet: ApiMember[];
}

interface Param {
  name: string;
  hasDefault: boolean;
}

function parseParams(params: string): Param[] {
  return params
    .split(',')
    .map((p) => p.trim())
    .filter((p) => p && p !== '*' && !p.startsWith('*'))
    .map((p) => ({ name: p.split('=')[0].trim(), hasDefault: p.includes('=') }));
}

/** Example values typed in for a parameter, by its name. */
const EXAMPLES: Record<string, string> = {
  adres: '"A1"', degerler: 'deger', satir: '3', sutun: '"C"', adet: '1',
  kalin: 'True', italik: 'True', alti_cizili: 'True', yazi_rengi: '"#000000"', dolgu: '"#fff2cc"', boyut: '11',
  sayi_bicimi: '"#,##0.00"', hizala: '"orta"', dikey_hizala: '"orta"',
};

/** A snippet field around the example value (inside the quotes when it is a text). */
function field(value: string): string {
  const quoted = /^"(.*)"$/.exec(value);
  return quoted ? `"\${${quoted[1]}}"` : `\${${value}}`;
}

/**
 * The snippet a member inserts: its required parameters as fields; a member with only optional
 * parameters gets one empty field; a decorator (its first parameter is the decorated function) is
 * inserted bare.
 */
export function memberSnippet(m: ApiMember): string {
  const params = parseParams(m.params);
  if (params[0]?.name === 'f' && params[0].hasDefault) return m.name;
  const required = params.filter((p) => !p.hasDefault);
  if (required.length) return `${m.name}(${required.map((p) => field(EXAMPLES[p.name] ?? p.name)).join(', ')})`;
  return params.length ? `${m.name}(\${})` : `${m.name}()`;
}

/** The keyword arguments of `bicimle`, read from its parameters. */
export function keywordArguments(members: ApiMembers): { label: string; snippet: string }[] {
  const bicimle = members.sheet.find((m) => m.name === 'bicimle');
  if (!bicimle) return [];
  return parseParams(bicimle.params)
    .filter((p) => p.hasDefault)
    .map((p) => ({ label: `${p.name}=`, snippet: `${p.name}=${field(EXAMPLES[p.name] ?? 'None')}` }));
}
