import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { AiClient, answerText, conversation, withSelection, type AiReply, type AiTurn } from './assistant';

/** The "Telvo AI" side panel: a conversation kept while the panel is open. */
export function AiPanel({ ws, onClose }: { ws: Workspace; onClose: () => void }) {
  const t = tr.aiPanel;
  const client = useMemo(() => new AiClient(ws.bridge), [ws]);
  useEffect(() => () => client.dispose(), [client]);
  const [turns, setTurns] = useState<AiTurn[]>([]);
  const [input, setInput] = useState('');
  const [busy, setBusy] = useState(false);
  const [configured, setConfigured] = useState<boolean | null>(null);
  const log = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    void client.configured().then((c) => live && setConfigured(c));
    return () => {
      live = false;
    };
  }, [client]);
  useEffect(() => {
    const el = log.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [turns, busy]);

  // The shared steps of sending and explaining: show the question, wait, show the answer.
  const ask = async (display: string, start: () => Promise<AiReply | null>) => {
    if (busy) return;
    setTurns((ts) => [...ts, { role: 'user', content: display }]);
    setBusy(true);
    let reply: AiReply | null = null;
    try {
      reply = await start();
    } catch {
      reply = { ok: false, code: 'unknown', message: t.unexpected };
    }
    setBusy(false);
    if (!reply) return;
    const notConfigured = !reply.ok && reply.code === 'not-configured';
    const shown = notConfigured ? { content: t.notConfigured, error: true } : answerText(reply, t.emptyAnswer);
    if (!reply.ok && !reply.message && !notConfigured) shown.content = t.unexpected;
    setTurns((ts) => [...ts, { role: 'assistant', ...shown }]);
  };

  const send = () => {
    const question = input.trim();
    if (!question || busy) return;
    setInput('');
    const messages = conversation(turns, question);
    void ask(question, () => client.chat(messages));
  };

  const explain = async () => {
    if (busy) return;
    const started = await client.explain();
    if (!started) return;
    void ask(started.display, () => started.reply);
  };

  const addSelection = async () => {
    const data = await client.selectionText();
    setInput((current) => withSelection(current, data, t.selectionHeading));
  };

  return (
    <aside class="side-panel ai-panel" data-testid="ai-panel" aria-label={t.title}>
      <header class="panel-head">
        <h2>{t.title}</h2>
        <button class="icon-button" title={t.closeTooltip} aria-label={t.closeTooltip} data-testid="ai-close" onClick={onClose}>
          {t.close}
        </button>
      </header>
      <div class="panel-body ai-log" ref={log} data-testid="ai-log">
        {turns.length === 0 ? (
          <p class="history-empty" data-testid="ai-hint">
            {t.hintLead}
            <br />
            {configured ? t.hintConfigured : configured === false ? t.hintNotConfigured : ''}
          </p>
        ) : (
          <ol class="ai-turns">
            {turns.map((turn, i) => (
              <li key={i} class={`ai-turn ${turn.role}${turn.error ? ' error' : ''}`} data-testid="ai-turn" data-role={turn.role} data-error={turn.error ? 'true' : 'false'}>
                <span class="ai-role">{turn.role === 'user' ? t.you : t.assistant}</span>
                <div class="ai-content">{turn.content}</div>
              </li>
            ))}
            {busy && (
              <li class="ai-turn assistant typing" data-testid="ai-typing">
                <span class="ai-role">{t.assistant}</span>
                <div class="ai-content">{t.typing}</div>
              </li>
            )}
          </ol>
        )}
      </div>
      <div class="compose ai-compose">
        <div class="ai-tools">
          <button class="ai-tool" title={t.addSelectionTooltip} data-testid="ai-add-selection" onClick={() => void addSelection()}>
            {t.addSelection}
          </button>
          <button class="ai-tool" title={t.explainTooltip} data-testid="ai-explain" disabled={busy} onClick={() => void explain()}>
            {t.explain}
          </button>
        </div>
        <div class="compose-row">
          <textarea
            class="compose-input ai-input"
            rows={2}
            placeholder={t.placeholder}
            value={input}
            data-testid="ai-input"
            onInput={(e) => setInput((e.currentTarget as HTMLTextAreaElement).value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey) {
                e.preventDefault();
                send();
              }
            }}
          />
          <button class="ai-send" title={t.sendTooltip} data-testid="ai-send" disabled={busy || input.trim() === ''} onClick={send}>
            {t.send}
          </button>
        </div>
      </div>
    </aside>
  );
}
