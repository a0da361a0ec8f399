import { useEffect, useState } from 'preact/hooks';
import type { CellFunctionState } from '../base/protocol';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { CodeEditor, loadApiMembers } from './CodeEditor';
import { codeLines, errorAddress, type CallErrorEntry } from './functions-logic';

export interface FunctionsPanelProps {
  ws: Workspace;
  state: CellFunctionState | null;
  /** A draft to edit (from the VBA panel); a new object on every request. */
  draft: { code: string } | null;
  onClose: () => void;
}

/** The Python functions panel: the open workbook's cell-function code, its state, errors and editing. */
export function FunctionsPanel({ ws, state, draft, onClose }: FunctionsPanelProps) {
  const t = tr.pyFunctions;
  const [edited, setEdited] = useState<string | null>(null);
  const [errors, setErrors] = useState<CallErrorEntry[] | null>(null);
  const [confirmRemove, setConfirmRemove] = useState(false);
  const [focusKey, setFocusKey] = useState(0);
  const status = state?.status ?? 'none';
  const code = state?.code ?? null;

  useEffect(() => void loadApiMembers(ws.bridge), [ws]);
  useEffect(() => {
    if (draft) {
      setEdited(draft.code);
      setFocusKey((k) => k + 1);
    }
  }, [draft]);

  const saveCode = async (text: string | null) => {
    await ws.bridge.request('python.cellFunctions.save', { code: text !== null && text.trim() !== '' ? text : null });
    setEdited(null);
    setErrors(null);
  };
  const save = () => {
    if (edited !== null) void saveCode(edited);
  };
  const fetchErrors = async () => {
    const r = await ws.bridge.request<CallErrorEntry[]>('python.cellFunctions.errors');
    if (r.ok) setErrors(r.value);
  };
  const startEdit = (text: string) => {
    setEdited(text);
    setFocusKey((k) => k + 1);
  };

  const foreign = code !== null && state && !state.trusted;
  let body;
  if (edited !== null) {
    const declared = state?.declared ?? [];
    body = (
      <div class="pyfn-edit" data-testid="pyfn-edit">
        <p class="pyfn-note">
          <code>{t.editNote[0]}</code>
          {t.editNote[1]}
          <code>{t.editNote[2]}</code>
          {t.editNote[3]}
          <code>{t.editNote[4]}</code>
          {t.editNote[5]}
        </p>
        {foreign && (
          <p class="pyfn-alert" role="alert" data-testid="pyfn-foreign">
            {t.foreign.lead}
            <b>{t.foreign.count(declared.length)}</b>
            {t.foreign.names(declared)}
            {t.foreign.middle}
            <b>{t.foreign.bold}</b>
            {t.foreign.tail}
          </p>
        )}
        <div class="pyfn-tools">
          <button class="btn small" data-testid="pyfn-cancel" onClick={() => setEdited(null)}>{t.cancel}</button>
          <button class="btn small primary" data-testid="pyfn-save" onClick={save}>{foreign ? t.saveAll : t.save}</button>
        </div>
        <CodeEditor value={edited} onChange={setEdited} onRun={save} onSave={save} label={t.editLabel} focusKey={focusKey} testId="pyfn-editor" />
      </div>
    );
  } else if (code === null) {
    body = (
      <div class="pyfn-view">
        <p class="pyfn-empty" data-testid="pyfn-empty">{t.empty}</p>
        <button class="btn small primary" data-testid="pyfn-new" onClick={() => startEdit(t.template)}>{t.writeNew}</button>
      </div>
    );
  } else {
    const functions = state?.functions ?? [];
    const declared = state?.declared ?? [];
    const skipped = state?.skipped ?? [];
    body = (
      <div class="pyfn-view">
        <p class="pyfn-note">
          {t.note[0]}
          <b>{t.note[1]}</b>
          {t.note[2]}
        </p>
        <p class="pyfn-status" role="status" data-testid="pyfn-status">
          <span data-testid="pyfn-status-label">{t.status[status] ?? ''}</span>{' '}
          {status === 'enabled' ? (
            <button class="btn small" data-testid="pyfn-disable" onClick={() => ws.disableCellFunctions()}>{t.disable}</button>
          ) : (
            <button class="btn small primary" data-testid="pyfn-enable" disabled={status === 'loading'} onClick={() => ws.enableCellFunctions()}>{t.enable}</button>
          )}
        </p>
        {state?.error && <p class="pyfn-alert" role="alert" data-testid="pyfn-error">{state.error}</p>}
        {status === 'enabled' ? (
          <ul class="pyfn-list" aria-label={t.enabledList} data-testid="pyfn-functions">
            {functions.map((f) => (
              <li key={f.name}>
                <code>{`=${f.name}(${f.params.join('; ')})`}</code>
                {f.doc && <span class="pyfn-doc"> {f.doc.split('\n')[0]}</span>}
              </li>
            ))}
          </ul>
        ) : (
          declared.length > 0 && <p data-testid="pyfn-declared">{t.declared(declared.length, declared)}</p>
        )}
        {skipped.length > 0 && (
          <p class="pyfn-alert" role="alert" data-testid="pyfn-skipped">
            <b>{skipped.join(', ')}</b>
            {t.skipped}
          </p>
        )}
        {status === 'enabled' && (
          <div class="pyfn-errors">
            <button class="link-button" data-testid="pyfn-show-errors" onClick={() => void fetchErrors()}>{errors ? t.refreshErrors : t.showErrors}</button>
            {errors && errors.length === 0 && <span data-testid="pyfn-no-errors">{t.noErrors}</span>}
            {errors && errors.length > 0 && (
              <ul aria-label={t.errorList} data-testid="pyfn-error-list">
                {errors.slice(-8).map((e, i) => (
                  <li key={i}>
                    <code>{`${errorAddress(e)} · ${e.name}`}</code> {e.message}
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
        <div class="pyfn-tools">
          {confirmRemove ? (
            <span class="pyfn-confirm" data-testid="pyfn-remove-confirm">
              {t.removeQuestion}{' '}
              <button class="btn small" data-testid="pyfn-remove-no" onClick={() => setConfirmRemove(false)}>{t.cancel}</button>
              <button
                class="btn small danger"
                data-testid="pyfn-remove-yes"
                onClick={() => {
                  setConfirmRemove(false);
                  void saveCode(null);
                }}
              >
                {t.removeYes}
              </button>
            </span>
          ) : (
            <button class="btn small" data-testid="pyfn-remove" onClick={() => setConfirmRemove(true)}>{t.remove}</button>
          )}
          <button class="btn small" data-testid="pyfn-edit-button" onClick={() => startEdit(code)}>{t.edit}</button>
        </div>
        <pre class="pyfn-code" aria-label={t.codeLabel} data-testid="pyfn-code">
          {codeLines(code).map((line, i) => (
            <div class="pyfn-line" key={i}>
              <span class="pyfn-line-no" aria-hidden="true">{i + 1}</span>
              <span>{line === '' ? ' ' : line}</span>
            </div>
          ))}
        </pre>
      </div>
    );
  }

  return (
    <aside class="side-panel pyfn-panel" data-testid="pyfn-panel" aria-label={t.title}>
      <header class="panel-head">
        <h2>{t.title}</h2>
        <button class="icon-button" title={t.closeTooltip} aria-label={t.closeTooltip} data-testid="pyfn-close" onClick={onClose}>
          {t.close}
        </button>
      </header>
      <div class="panel-body pyfn-body">{body}</div>
    </aside>
  );
}
