import { useEffect, useRef, useState } from 'preact/hooks';
import type { CellFunctionState, VbaModule, VbaProjectReply } from '../base/protocol';
import { codeRequests } from '../code/requests';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { chosenModule, hasCode, tokenizeVbaLine, visibleModules } from './vba';
import { translateModule, type RunningTranslation, type VbaScript } from './vba-translate';


function CodeView({ module }: { module: VbaModule }) {
  const lines = module.code.split('\n');
  return (
    <pre class="vba-code" data-testid="vba-code" aria-label={tr.vbaPanel.codeLabel(module.name)}>
      {lines.map((line, i) => (
        <div class="vba-line" key={i}>
          <span class="vba-line-no" aria-hidden="true">{i + 1}</span>
          <span class="vba-line-text">
            {tokenizeVbaLine(line).map((t, j) => (t.kind === 'text' ? t.text : <span key={j} class={`vba-${t.kind}`}>{t.text}</span>))}
          </span>
        </div>
      ))}
    </pre>
  );
}

/**
 * The VBA panel: the modules of the open workbook's VBA project (read by the engine, never run),
 * one tab per module and its code with line numbers. `unitId` names the workbook, so that a new
 * one is read again.
 */
export function VbaPanel({ ws, unitId, onClose, cellFunctions }: { ws: Workspace; unitId: string; onClose: () => void; cellFunctions?: CellFunctionState | null }) {
  const t = tr.vbaPanel;
  const [project, setProject] = useState<VbaProjectReply | null>(null);
  const [picked, setPicked] = useState<string | null>(null);
  const [showEmpty, setShowEmpty] = useState(false);
  const [copied, setCopied] = useState(false);
  const [notice, setNotice] = useState('');
  const [busy, setBusy] = useState(false);
  const [offer, setOffer] = useState<VbaScript['offer'] | null>(null);
  const running = useRef<RunningTranslation | null>(null);
  const copyTimer = useRef<number | undefined>(undefined);

  useEffect(() => {
    let live = true;
    setProject(null);
    setPicked(null);
    setShowEmpty(false);
    setNotice('');
    setOffer(null);
    void ws.vbaModules().then((p) => live && setProject(p ?? { present: false }));
    return () => {
      live = false;
    };
  }, [ws, unitId]);
  useEffect(() => () => window.clearTimeout(copyTimer.current), []);

  const modules = project?.modules ?? [];
  const shown = visibleModules(modules, showEmpty);
  const chosen = chosenModule(modules, showEmpty, picked);
  const withCode = modules.filter(hasCode).length;
  const empty = modules.length - withCode;

  const copy = (m: VbaModule) => {
    void navigator.clipboard
      ?.writeText(m.code)
      .then(() => {
        setCopied(true);
        window.clearTimeout(copyTimer.current);
        copyTimer.current = window.setTimeout(() => setCopied(false), 1500);
      })
      .catch(() => {});
  };
  // The AI provider translates the module; the script opens in the script panel, and the
  // functions cells can call are offered to the workbook.
  const translate = async () => {
    if (!chosen) return;
    if (running.current) {
      // The busy button reads "Çevriliyor… İptal": a press cancels.
      running.current.cancel();
      return;
    }
    setNotice('');
    setOffer(null);
    const job = translateModule(ws.bridge, chosen.name);
    running.current = job;
    setBusy(true);
    const outcome = await job.done;
    if (running.current === job) running.current = null;
    setBusy(false);
    if (outcome.kind === 'cancelled') return;
    if (outcome.kind === 'notConfigured') return setNotice(t.notConfigured);
    if (outcome.kind === 'failed') return setNotice(`${t.failedPrefix}${outcome.message}`);
    const r = outcome.result;
    if (!r.script.trim()) return setNotice(r.warning ?? tr.pyFunctions.translateFailed);
    codeRequests.fire({ kind: 'script', mode: 'edit', name: tr.script.fromVba(chosen.name), code: r.script });
    if (r.warning) setNotice(r.warning);
    if (r.offer && r.offer.names.length) setOffer(r.offer);
  };
  const foreign = cellFunctions && cellFunctions.code !== null && !cellFunctions.trusted ? Math.max(1, cellFunctions.declared.length) : 0;

  let body;
  if (!project) body = <p class="vba-message">{t.loading}</p>;
  else if (!project.present) body = <p class="vba-message" data-testid="vba-none">{t.none}</p>;
  else if (project.error !== undefined) body = <p class="vba-message" data-testid="vba-error">{t.unreadable(project.error)}</p>;
  else
    body = (
      <>
        <p class="vba-note" data-testid="vba-note">
          {t.note[0]}
          <b>{t.note[1]}</b>
          {t.note[2]}
        </p>
        <p class="vba-count" data-testid="vba-count">
          {t.withCode(withCode)}
          {empty > 0 && (
            <>
              {t.separator}
              <button class="link-button" data-testid="vba-toggle-empty" onClick={() => setShowEmpty((v) => !v)}>
                {showEmpty ? t.hideEmpty : t.showEmpty(empty)}
              </button>
            </>
          )}
        </p>
        <div class="vba-tabs" role="tablist" data-testid="vba-tabs">
          {shown.map((m) => (
            <button
              key={m.name}
              role="tab"
              aria-selected={m === chosen}
              class={`vba-tab${m === chosen ? ' active' : ''}${hasCode(m) ? '' : ' empty'}`}
              data-testid="vba-tab"
              onClick={() => setPicked(m.name)}
            >
              <span class="vba-tab-name">{m.name}</span>
              <span class="vba-tab-kind">{t.kinds[m.kind] ?? m.kind}</span>
            </button>
          ))}
        </div>
        {chosen && !hasCode(chosen) && <p class="vba-message" data-testid="vba-no-code">{t.noCode}</p>}
        {chosen && hasCode(chosen) && (
          <>
            <div class="vba-tools">
              <button class="btn small primary" title={t.translateTooltip} data-testid="vba-translate" onClick={() => void translate()}>
                {busy ? t.translating : t.translate}
              </button>
              <button class="btn small" data-testid="vba-copy" onClick={() => copy(chosen)}>
                {copied ? t.copied : t.copy}
              </button>
            </div>
            {notice && <p class="vba-notice" role="status" data-testid="vba-notice">{notice}</p>}
            {offer && (
              <p class="vba-notice" role="status" data-testid="vba-offer">
                {tr.pyFunctions.offer(offer.names.length, offer.names)}{' '}
                <button
                  class="link-button"
                  data-testid="vba-offer-add"
                  onClick={() => {
                    codeRequests.fire({ kind: 'functions', draft: offer.merged });
                    setOffer(null);
                  }}
                >
                  {tr.pyFunctions.offerAdd}
                </button>
                {foreign > 0 && ` ${tr.pyFunctions.offerForeign(foreign)}`}
              </p>
            )}
            <CodeView module={chosen} />
          </>
        )}
      </>
    );

  return (
    <aside class="side-panel vba-panel" data-testid="vba-panel" aria-label={t.title}>
      <header class="panel-head">
        <h2>{t.title}</h2>
        <button class="icon-button" title={t.closeTooltip} aria-label={t.closeTooltip} data-testid="vba-close" onClick={onClose}>
          {t.close}
        </button>
      </header>
      <div class="panel-body vba-body">{body}</div>
    </aside>
  );
}
