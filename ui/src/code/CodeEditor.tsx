// The Python code editor of the script panel and the Python functions panel.
import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap, snippetCompletion, type Completion, type CompletionContext, type CompletionResult } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { python, pythonLanguage } from '@codemirror/lang-python';
import { bracketMatching, HighlightStyle, indentOnInput, indentUnit, syntaxHighlighting } from '@codemirror/language';
import { lintGutter, setDiagnostics, type Diagnostic } from '@codemirror/lint';
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search';
import { EditorState, Prec } from '@codemirror/state';
import { drawSelection, EditorView, highlightActiveLine, highlightActiveLineGutter, keymap, lineNumbers } from '@codemirror/view';
import { tags as t } from '@lezer/highlight';
import { useEffect, useRef } from 'preact/hooks';
import type { Bridge } from '../bridge/bridge';
import { tr } from '../locale/tr';
import { apiContext, keywordArguments, memberSnippet, type ApiMember, type ApiMembers } from './script-logic';

// --- the module's members, read once from the engine ---------------------------------------

let members: ApiMembers | null = null;
let loading: Promise<void> | null = null;

/** Asks the engine for the `telvo` module's members (once per window). */
export function loadApiMembers(bridge: Bridge): Promise<void> {
  loading ??= bridge.request<ApiMembers>('python.completions').then((r) => {
    if (r.ok) members = r.value;
    else loading = null;
  });
  return loading;
}

function memberCompletion(m: ApiMember, boost: number): Completion {
  return snippetCompletion(memberSnippet(m), {
    label: m.name,
    detail: m.params ? `(${m.params})` : '()',
    info: m.doc || undefined,
    type: 'function',
    boost,
  });
}

function apiCompletions(context: CompletionContext): CompletionResult | null {
  const line = context.state.doc.lineAt(context.pos);
  const before = line.text.slice(0, context.pos - line.from);
  const c = apiContext(before, context.explicit);
  if (c.kind === 'none') return null;
  const from = context.pos - c.word.length;
  if (c.kind === 'telvo') {
    return { from, options: [{ label: 'telvo', type: 'namespace', detail: tr.script.telvoDetail, boost: 5 }], validFor: /^[\p{L}\p{N}_]*$/u };
  }
  if (!members) return null;
  let options: Completion[];
  if (c.kind === 'kwargs') {
    options = keywordArguments(members).map((k) => snippetCompletion(k.snippet, { label: k.label, type: 'property', boost: 20 }));
  } else if (c.kind === 'module') {
    options = members.module.map((m) => memberCompletion(m, 10));
  } else {
    options = [...members.workbook, ...members.sheet].map((m) => memberCompletion(m, 10));
  }
  return { from, options, validFor: /^[\p{L}\p{N}_]*$/u };
}

// --- look ---------------------------------------------------------------------------------

const highlight = HighlightStyle.define([
  { tag: [t.keyword, t.controlKeyword, t.definitionKeyword, t.moduleKeyword, t.operatorKeyword], color: 'var(--code-keyword)' },
  { tag: [t.string, t.special(t.string)], color: 'var(--code-string)' },
  { tag: t.comment, color: 'var(--code-comment)', fontStyle: 'italic' },
  { tag: [t.number, t.bool, t.null], color: 'var(--code-number)' },
  { tag: t.function(t.variableName), color: 'var(--code-function)' },
  { tag: t.function(t.definition(t.variableName)), color: 'var(--code-function)', fontWeight: 'bold' },
  { tag: t.propertyName, color: 'var(--code-property)' },
  { tag: [t.self, t.className, t.definition(t.className)], color: 'var(--code-class)' },
]);

const look = EditorView.theme({
  '&': { height: '100%', fontSize: '12.5px' },
  '.cm-scroller': { fontFamily: "Consolas, 'Cascadia Mono', monospace", lineHeight: '1.5' },
  '.cm-tooltip-autocomplete ul li': { fontFamily: "Consolas, 'Cascadia Mono', monospace" },
});

export interface CodeError {
  /** 1-based line. */
  line: number;
  message: string;
}

export interface CodeEditorProps {
  value: string;
  onChange?: (value: string) => void;
  onRun?: () => void;
  onSave?: () => void;
  /** The accessible name. */
  label: string;
  /** The editor takes the focus whenever this changes. */
  focusKey?: unknown;
  /** Lines to mark as failing (a run's error). */
  errors?: readonly CodeError[];
  readOnly?: boolean;
  testId?: string;
}

/** A CodeMirror editor with Python highlighting, indentation help and the `telvo` completions. */
export function CodeEditor(props: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  // The callbacks change on every render; the editor reads the latest.
  const latest = useRef(props);
  latest.current = props;
  // Texts the editor has handed to onChange that the host may still echo back.
  const echoes = useRef<string[]>([]);

  useEffect(() => {
    const run = () => {
      latest.current.onRun?.();
      return true;
    };
    const save = () => {
      latest.current.onSave?.();
      return true;
    };
    const state = EditorState.create({
      doc: props.value,
      extensions: [
        lineNumbers(),
        highlightActiveLineGutter(),
        highlightActiveLine(),
        history(),
        drawSelection(),
        indentOnInput(),
        bracketMatching(),
        closeBrackets(),
        highlightSelectionMatches(),
        indentUnit.of('    '),
        EditorState.tabSize.of(4),
        python(),
        pythonLanguage.data.of({ autocomplete: apiCompletions }),
        autocompletion({ icons: false }),
        syntaxHighlighting(highlight),
        lintGutter(),
        look,
        Prec.highest(keymap.of([{ key: 'Mod-Enter', run }, { key: 'Mod-s', run: save, preventDefault: true }])),
        keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...searchKeymap, ...historyKeymap, ...completionKeymap, indentWithTab]),
        EditorState.readOnly.of(!!props.readOnly),
        EditorView.editable.of(!props.readOnly),
        EditorView.contentAttributes.of({ spellcheck: 'false', autocapitalize: 'off', autocorrect: 'off', 'aria-label': props.label }),
        EditorView.updateListener.of((u) => {
          if (!u.docChanged) return;
          const text = u.state.doc.toString();
          echoes.current.push(text);
          if (echoes.current.length > 200) echoes.current.shift();
          latest.current.onChange?.(text);
        }),
      ],
    });
    view.current = new EditorView({ state, parent: host.current! });
    return () => {
      view.current?.destroy();
      view.current = null;
    };
    // The editor is made once; later values arrive through the effects below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const v = view.current;
    if (!v) return;
    const doc = v.state.doc.toString();
    if (doc === props.value) {
      echoes.current = [];
      return;
    }
    // A value the editor itself reported, arriving after later keystrokes, is not a new text.
    if (echoes.current.includes(props.value)) return;
    echoes.current = [];
    v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: props.value } });
  }, [props.value]);

  useEffect(() => {
    if (props.focusKey !== undefined) view.current?.focus();
  }, [props.focusKey]);

  useEffect(() => {
    const v = view.current;
    if (!v) return;
    const diagnostics: Diagnostic[] = [];
    for (const e of props.errors ?? []) {
      if (e.line < 1 || e.line > v.state.doc.lines) continue;
      const line = v.state.doc.line(e.line);
      diagnostics.push({ from: line.from, to: Math.max(line.from, line.to), severity: 'error', message: e.message });
    }
    v.dispatch(setDiagnostics(v.state, diagnostics));
  }, [props.errors]);

  return (
    <div
      ref={host}
      class="code-editor"
      data-testid={props.testId}
      // No key press in the editor reaches the grid or the window's shortcuts.
      onKeyDown={(e) => e.stopPropagation()}
    />
  );
}
