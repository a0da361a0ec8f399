// Reading a formula being typed: which function name the caret is in, and
// which argument of which call. No DOM; the engine owns the function list.

import type { FunctionInfo } from '../base/protocol';

export type { FunctionInfo };

/** The function-name token around the caret: text[start, end), of which text[start, caret) is typed so far. */
export interface NameToken {
  start: number;
  end: number;
  prefix: string;
}

/** The call whose parentheses hold the caret and the 0-based argument the caret is in. */
export interface CallAtCaret {
  name: string;
  argIndex: number;
}

const NAME_CHAR = /[A-Za-z0-9_.ÇĞİÖŞÜçğıöşü]/;
const NAME_START = /[A-Za-z_ÇĞİÖŞÜçğıöşü]/;

/**
 * Walks the formula up to `end` and reports, for every position, whether it
 * lies in a literal: a double-quoted string, a quoted sheet name or an array
 * constant. Separators and parentheses inside literals mean nothing.
 */
function scan(text: string, end: number, visit: (ch: string, i: number) => void): { inLiteral: boolean } {
  let quote: '"' | "'" | '{' | null = null;
  for (let i = 1; i < end; i++) {
    const ch = text[i];
    if (quote === '{') {
      if (ch === '}') quote = null;
      continue;
    }
    if (quote) {
      if (ch === quote) {
        // A doubled quote is an escaped quote.
        if (text[i + 1] === quote && i + 1 < end) i++;
        else quote = null;
      }
      continue;
    }
    if (ch === '"' || ch === "'" || ch === '{') {
      quote = ch as '"' | "'" | '{';
      continue;
    }
    visit(ch, i);
  }
  return { inLiteral: quote !== null };
}

/** The function-name token the caret is in, when the text is a formula; null elsewhere. */
export function nameTokenAt(text: string, caret: number): NameToken | null {
  if (!text.startsWith('=') || caret < 2) return null;
  if (scan(text, caret, () => {}).inLiteral) return null;
  let start = caret;
  while (start > 1 && NAME_CHAR.test(text[start - 1])) start--;
  if (start === caret || !NAME_START.test(text[start])) return null;
  // A reference into a sheet or an absolute reference is no function name.
  const before = text[start - 1];
  if (before === '!' || before === '$' || before === ':') return null;
  let end = caret;
  while (end < text.length && NAME_CHAR.test(text[end])) end++;
  return { start, end, prefix: text.slice(start, caret) };
}

/** The innermost named call around the caret and the argument index, counting ";" and "," outside literals and nested parentheses. */
export function callAt(text: string, caret: number): CallAtCaret | null {
  if (!text.startsWith('=')) return null;
  const stack: { name: string; arg: number }[] = [];
  // Inside a string argument the hint still names the call around it.
  scan(text, caret, (ch, i) => {
    if (ch === '(') {
      let s = i;
      while (s > 1 && NAME_CHAR.test(text[s - 1])) s--;
      const name = s < i && NAME_START.test(text[s]) ? text.slice(s, i) : '';
      stack.push({ name, arg: 0 });
    } else if (ch === ')') stack.pop();
    else if ((ch === ';' || ch === ',') && stack.length) stack[stack.length - 1].arg++;
  });
  for (let k = stack.length - 1; k >= 0; k--) if (stack[k].name) return { name: stack[k].name, argIndex: stack[k].arg };
  return null;
}

const FOLD: Record<string, string> = { İ: 'I', Ğ: 'G', Ş: 'S', Ü: 'U', Ö: 'O', Ç: 'C' };
const trUpper = (s: string) => s.toLocaleUpperCase('tr-TR');
const fold = (s: string) => s.toUpperCase().replace(/[İĞŞÜÖÇ]/g, (c) => FOLD[c]);

/** Names offered for a typed prefix, Turkish alphabetical order; case and Turkish letters typed without dots match. */
export function matchFunctions(list: readonly FunctionInfo[], prefix: string): FunctionInfo[] {
  if (!prefix) return [];
  const up = trUpper(prefix);
  const plain = prefix.toUpperCase();
  const folded = fold(prefix);
  return list
    .filter((f) => f.name.startsWith(up) || f.name.startsWith(plain) || fold(f.name).startsWith(folded))
    .sort((a, b) => a.name.localeCompare(b.name, 'tr'));
}

/** The function a typed call name means, whatever its case or spelling without Turkish letters. */
export function findFunction(list: readonly FunctionInfo[], typed: string): FunctionInfo | null {
  const up = trUpper(typed);
  const plain = typed.toUpperCase();
  const folded = fold(typed);
  return list.find((f) => f.name === up) ?? list.find((f) => f.name === plain) ?? list.find((f) => fold(f.name) === folded) ?? null;
}

/** Category of the defined names listed beside the functions. */
export const NAME_CATEGORY = '__name';

/** Replaces the token with a defined name (no parenthesis) and gives the caret after it. */
export function insertName(text: string, token: NameToken, name: string): { text: string; caret: number } {
  const head = text.slice(0, token.start) + name;
  return { text: head + text.slice(token.end), caret: head.length };
}

/** Replaces the token with "NAME(" (an opening parenthesis already there is kept) and gives the caret after it. */
export function insertFunction(text: string, token: NameToken, name: string): { text: string; caret: number } {
  const hasParen = text[token.end] === '(';
  const head = text.slice(0, token.start) + name + '(';
  return { text: head + text.slice(hasParen ? token.end + 1 : token.end), caret: head.length };
}

/** The hint's parts: the parameter names and which one is current (−1: none). */
export function hintParts(fn: FunctionInfo, argIndex: number): { params: string[]; current: number; more: boolean } {
  const params = fn.params.map((p) => p.name);
  const last = fn.params[fn.params.length - 1];
  const more = !!last?.repeating;
  let current = argIndex < params.length ? argIndex : more ? params.length - 1 : -1;
  if (!params.length) current = -1;
  return { params, current, more };
}
