import { useEffect, useMemo, useState } from 'preact/hooks';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { AiClient, answerLast, answerText, pushEntry, type AiReply, type CommandEntry } from './assistant';

/** The one-line question box under the grid, answered in a short list above it. */
export function CommandLine({ ws }: { ws: Workspace }) {
  const t = tr.commandLine;
  const client = useMemo(() => new AiClient(ws.bridge), [ws]);
  useEffect(() => () => client.dispose(), [client]);
  const [entries, setEntries] = useState<CommandEntry[]>([]);
  const [input, setInput] = useState('');
  const [busy, setBusy] = useState(false);
  const [expanded, setExpanded] = useState(true);

  const send = async () => {
    const question = input.trim();
    if (!question || busy) return;
    setInput('');
    setExpanded(true);
    setEntries((es) => pushEntry(es, { question, answer: t.waiting }));
    setBusy(true);
    let reply: AiReply;
    try {
      reply = await client.command(question);
    } catch {
      reply = { ok: false, code: 'unknown', message: '' };
    }
    setBusy(false);
    let shown = answerText(reply, t.emptyAnswer);
    if (!reply.ok && reply.code === 'not-configured') shown = { content: t.notConfigured, error: true };
    else if (!reply.ok && !reply.message) shown = { content: t.unexpected, error: true };
    setEntries((es) => answerLast(es, shown.content, shown.error));
  };

  return (
    <div class="command-line" data-testid="command-line">
      {expanded && entries.length > 0 && (
        <ol class="command-entries" data-testid="command-entries">
          {entries.map((e, i) => (
            <li key={i} class={e.error ? 'error' : ''} data-testid="command-entry" data-error={e.error ? 'true' : 'false'}>
              <span class="command-question">
                {t.questionMark}
                {e.question}
              </span>
              <span class="command-answer">{e.answer}</span>
            </li>
          ))}
        </ol>
      )}
      <div class="command-row">
        <span class="command-prompt">{t.prompt}</span>
        <input
          class="command-input"
          data-testid="command-input"
          placeholder={t.placeholder}
          value={input}
          disabled={busy}
          spellcheck={false}
          onInput={(e) => setInput((e.currentTarget as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void send();
            }
          }}
        />
        {busy && <span class="command-busy">{t.running}</span>}
        {entries.length > 0 && (
          <button
            class="icon-button"
            data-testid="command-toggle"
            title={expanded ? t.hideTooltip : t.showTooltip}
            onClick={() => setExpanded((v) => !v)}
          >
            {expanded ? t.hide : t.show}
          </button>
        )}
      </div>
    </div>
  );
}
