import { useEffect, useRef, useState } from 'preact/hooks';
import { DisposableStore, Emitter, type Disposable } from '../base/events';
import type { DefinedNameInfo, FunctionInfo } from '../base/protocol';
import { tr } from '../locale/tr';
import type { GridController } from './controller';
import { callAt, findFunction, hintParts, insertFunction, insertName, matchFunctions, nameTokenAt, NAME_CATEGORY, type NameToken } from './formula-assist';
import type { KeyInput } from './keys';

/** Puts a changed text and caret into the editor the user types in. */
type Apply = (text: string, caret: number) => void;

/**
 * Function autocomplete and the argument hint for whichever editor (cell or
 * formula bar) last reported its text and caret.
 */
export class FormulaAssist implements Disposable {
  readonly changed = new Emitter<void>();
  list: FunctionInfo[] = [];
  selected = 0;
  hint: { fn: FunctionInfo; argIndex: number } | null = null;
  anchor: HTMLElement | null = null;
  private functions: FunctionInfo[] | null = null;
  /** The workbook's defined names, read once per edit; offered beside the functions. */
  private names: FunctionInfo[] = [];
  private namesAsked = false;
  private asked = false;
  private token: NameToken | null = null;
  /** The token whose list Escape closed; it stays closed until the user types on. */
  private dismissed: string | null = null;
  private last: { text: string; caret: number; anchor: HTMLElement; apply: Apply } | null = null;
  private readonly subs = new DisposableStore();

  constructor(private readonly grid: GridController) {
    this.subs.add(
      grid.changed.on((what) => {
        if (what === 'edit' && !grid.edit) this.clear();
      }),
    );
  }

  dispose(): void {
    this.subs.dispose();
  }

  get open(): boolean {
    return this.list.length > 0;
  }

  /** The editor's text or caret changed. */
  update(text: string, caret: number, anchor: HTMLElement, apply: Apply): void {
    this.last = { text, caret, anchor, apply };
    if (!this.grid.edit || !text.startsWith('=')) {
      this.reset();
      return;
    }
    const fns = this.functions;
    if (!fns) {
      if (!this.asked) {
        this.asked = true;
        void this.grid.ws.formulaFunctions().then((list) => {
          if (!list.length) return;
          this.functions = list;
          const l = this.last;
          if (l) this.update(l.text, l.caret, l.anchor, l.apply);
        });
      }
      return;
    }
    if (!this.namesAsked) {
      this.namesAsked = true;
      void this.grid.ws.bridge.request<{ names: DefinedNameInfo[] }>('names.list').then((r) => {
        if (!r.ok || !r.value.names.length) return;
        this.names = r.value.names.map((n) => ({ name: n.name, abstract: `=${n.ref}`, description: '', category: NAME_CATEGORY, params: [] }));
        const l = this.last;
        if (l) this.update(l.text, l.caret, l.anchor, l.apply);
      });
    }
    const token = nameTokenAt(text, caret);
    const key = token ? `${token.start}:${token.prefix}` : null;
    if (key !== this.dismissed) this.dismissed = null;
    const list = token && !this.dismissed ? matchFunctions([...fns, ...this.names], token.prefix) : [];
    const before = this.list[this.selected]?.name;
    this.selected = Math.max(0, list.findIndex((f) => f.name === before));
    this.list = list;
    this.token = token;
    const call = callAt(text, caret);
    const fn = call ? findFunction(fns, call.name) : null;
    this.hint = fn && call ? { fn, argIndex: call.argIndex } : null;
    this.anchor = anchor;
    this.changed.fire();
  }

  /** Handles a key of the editor; true when the assist used it. */
  key(k: KeyInput): boolean {
    if (!this.open || k.ctrl || k.meta || k.alt) return false;
    switch (k.key) {
      case 'ArrowDown':
      case 'ArrowUp':
        this.selected = (this.selected + (k.key === 'ArrowDown' ? 1 : -1) + this.list.length) % this.list.length;
        this.changed.fire();
        return true;
      case 'Tab':
      case 'Enter':
        if (k.shift) return false;
        this.choose(this.selected);
        return true;
      case 'Escape':
        this.dismissed = this.token ? `${this.token.start}:${this.token.prefix}` : null;
        this.list = [];
        this.changed.fire();
        return true;
    }
    return false;
  }

  /** Inserts the listed function `index` as "NAME(". */
  choose(index: number): void {
    const fn = this.list[index];
    const l = this.last;
    if (!fn || !l || !this.token) return;
    const next = fn.category === NAME_CATEGORY ? insertName(l.text, this.token, fn.name) : insertFunction(l.text, this.token, fn.name);
    l.apply(next.text, next.caret);
    this.update(next.text, next.caret, l.anchor, l.apply);
  }

  private reset(): void {
    if (!this.list.length && !this.hint && !this.anchor) return;
    this.list = [];
    this.hint = null;
    this.token = null;
    this.anchor = null;
    this.changed.fire();
  }

  clear(): void {
    this.last = null;
    this.dismissed = null;
    this.names = [];
    this.namesAsked = false;
    // A failed list is asked again in the next edit.
    if (!this.functions) this.asked = false;
    this.reset();
  }
}

/** The autocomplete list and the argument hint, under the editor they belong to. */
export function FormulaAssistView({ assist }: { assist: FormulaAssist }) {
  const [, setTick] = useState(0);
  const listRef = useRef<HTMLUListElement>(null);
  useEffect(() => {
    const sub = assist.changed.on(() => setTick((t) => t + 1));
    return () => sub.dispose();
  }, [assist]);
  useEffect(() => {
    listRef.current?.querySelector('[aria-selected=true]')?.scrollIntoView({ block: 'nearest' });
  });
  const anchor = assist.anchor;
  if (!anchor || (!assist.open && !assist.hint)) return null;
  const rect = anchor.getBoundingClientRect();
  const hint = assist.hint ? hintParts(assist.hint.fn, assist.hint.argIndex) : null;
  return (
    <div class="fn-assist" style={{ left: `${Math.round(rect.left)}px`, top: `${Math.round(rect.bottom + 3)}px` }}>
      {assist.hint && hint && (
        <div class="fn-hint" data-testid="fn-hint" role="tooltip">
          <span class="fn-hint-name">{assist.hint.fn.name}</span>(
          {hint.params.map((p, i) => (
            <>
              {i > 0 && tr.argumentSeparator}
              {i === hint.current ? <b>{p}</b> : <span class={assist.hint!.fn.params[i]?.optional ? 'optional' : undefined}>{p}</span>}
            </>
          ))}
          {hint.more && `${tr.argumentSeparator}${tr.moreArguments}`})
        </div>
      )}
      {assist.open && (
        <ul class="fn-list" role="listbox" aria-label={tr.functionList} data-testid="fn-list" ref={listRef}>
          {assist.list.map((f, i) => (
            <li
              role="option"
              aria-selected={i === assist.selected}
              key={f.name}
              onMouseDown={(e) => {
                // The editor keeps the focus and the caret.
                e.preventDefault();
                assist.choose(i);
              }}
            >
              <span class="fn-name">{f.name}</span>
              <span class="fn-abstract">{f.abstract}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
