// The VBA panel's pure parts: which modules show, which one is chosen, and
// how a line of VBA source is coloured.
import type { VbaModule } from '../base/protocol';

export const hasCode = (m: VbaModule) => m.code.trim() !== '';

/** The module tabs: those with code, or every module while the empty ones are shown. */
export function visibleModules(modules: readonly VbaModule[], showEmpty: boolean): VbaModule[] {
  return showEmpty ? [...modules] : modules.filter(hasCode);
}

/** The module picked by name when it is shown, else the first module with code, else the first shown. */
export function chosenModule(modules: readonly VbaModule[], showEmpty: boolean, picked: string | null): VbaModule | null {
  const shown = visibleModules(modules, showEmpty);
  return shown.find((m) => m.name === picked) ?? shown.find(hasCode) ?? shown[0] ?? null;
}

// prettier-ignore
export const VBA_KEYWORDS: ReadonlySet<string> = new Set([
  'and', 'as', 'boolean', 'byref', 'byval', 'call', 'case', 'const', 'date', 'dim', 'do', 'double', 'each', 'else',
  'elseif', 'end', 'enum', 'exit', 'explicit', 'false', 'for', 'function', 'get', 'goto', 'if', 'in', 'integer', 'is',
  'let', 'long', 'loop', 'me', 'mod', 'new', 'next', 'not', 'nothing', 'object', 'of', 'on', 'option', 'optional', 'or',
  'private', 'property', 'public', 'redim', 'resume', 'select', 'set', 'single', 'static', 'step', 'string', 'sub',
  'then', 'to', 'true', 'type', 'until', 'variant', 'wend', 'while', 'with', 'xor',
]);

export type VbaTokenKind = 'comment' | 'string' | 'keyword' | 'text';
export interface VbaToken {
  kind: VbaTokenKind;
  text: string;
}

const WORD = /[\p{L}\p{N}_]/u;

/** Splits one source line into coloured pieces; joined again they give the line unchanged. */
export function tokenizeVbaLine(line: string): VbaToken[] {
  const out: VbaToken[] = [];
  const push = (kind: VbaTokenKind, text: string) => {
    if (!text) return;
    const last = out[out.length - 1];
    if (last && last.kind === kind && kind === 'text') last.text += text;
    else out.push({ kind, text });
  };
  // "Rem" as the line's first word makes the whole line a comment.
  const rem = /^(\s*)(rem)(?![\p{L}\p{N}_])/iu.exec(line);
  if (rem) {
    push('text', rem[1]);
    push('comment', line.slice(rem[1].length));
    return out;
  }
  let i = 0;
  while (i < line.length) {
    const c = line[i];
    if (c === "'") {
      push('comment', line.slice(i));
      break;
    }
    if (c === '"') {
      let j = i + 1;
      while (j < line.length) {
        if (line[j] === '"') {
          if (line[j + 1] === '"') j += 2;
          else break;
        } else j++;
      }
      push('string', line.slice(i, Math.min(j + 1, line.length)));
      i = j + 1;
      continue;
    }
    if (WORD.test(c)) {
      let j = i + 1;
      while (j < line.length && WORD.test(line[j])) j++;
      const word = line.slice(i, j);
      push(VBA_KEYWORDS.has(word.toLowerCase()) ? 'keyword' : 'text', word);
      i = j;
      continue;
    }
    push('text', c);
    i++;
  }
  return out;
}
