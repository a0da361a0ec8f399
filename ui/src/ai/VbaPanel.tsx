import { useEffect, useRef, useState } from 'preact/hooks';
import type { VbaModule, VbaProjectReply } from '../base/protocol';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { chosenModule, hasCode, tokenizeVbaLine, visibleModules } from './vba';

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
export function VbaPanel({ ws, unitId, onClose }: { ws: Workspace; unitId: string; onClose: () => void }) {
  const t = tr.vbaPanel;
  const [project, setProject] = useState<VbaProjectReply | null>(null);
  const [picked, setPicked] = useState<string | null>(null);
  const [showEmpty, setShowEmpty] = useState(false);
  const [copied, setCopied] = useState(false);
  const [notice, setNotice] = useState('');
  const copyTimer = useRef<number | undefined>(undefined);

  useEffect(() => {
    let live = true;
    setProject(null);
    setPicked(null);
    setShowEmpty(false);
    setNotice('');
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
  // No AI provider can be built in this program yet, so a translation stops at the settings notice.
  const translate = () => {
    if (!chosen) return;
    setNotice(t.notConfigured);
  };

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
              <button class="btn small primary" title={t.translateTooltip} data-testid="vba-translate" onClick={translate}>
                {t.translate}
              </button>
              <button class="btn small" data-testid="vba-copy" onClick={() => copy(chosen)}>
                {copied ? t.copied : t.copy}
              </button>
            </div>
            {notice && <p class="vba-notice" role="status" data-testid="vba-notice">{notice}</p>}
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
