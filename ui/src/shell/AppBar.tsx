import { useEffect, useRef, useState } from 'preact/hooks';
import type { SessionState } from '../base/protocol';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import type { AppActions } from './actions';
import { isEnabled, qatCommand, runCommand, type CommandEnv } from './commands';
import { icons, Logo } from './icons';
import { QatMenu } from './QatCustomize';
import { RecordingBadge } from './Recorder';
import { RibbonIcon } from './ribbon-icons';
import { feedbackHref, qatTooltip, statusText } from './status';

function QuickAccess({ ws, session, env }: { ws: Workspace; session: SessionState; env: CommandEnv }) {
  if (!session.qatShow) return null;
  return (
    <>
    <div class="qat" role="toolbar" data-testid="qat">
      {session.qat.map((id) => {
        const tip = qatTooltip(id);
        const command = qatCommand(id);
        if (!tip || !command) return null;
        const Icon = icons[id];
        return (
          <button
            key={id}
            class="qat-button"
            title={tip}
            aria-label={tr.qat[id].label}
            data-qat={id}
            disabled={!isEnabled(command, env)}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => runCommand(env, command.id)}
          >
            {Icon ? <Icon /> : <RibbonIcon name={command.icon} />}
            {session.qatLabels && <span class="qat-label">{tr.qat[id].label}</span>}
          </button>
        );
      })}
    </div>
    {/* Beside the bar rather than on it: the bar holds the chosen commands only. */}
    <QatMenu ws={ws} draft={{ qat: session.qat, qatShow: session.qatShow, qatLabels: session.qatLabels }} />
    </>
  );
}

function DocumentName({ ws, name }: { ws: Workspace; name: string }) {
  const ref = useRef<HTMLInputElement>(null);
  const [focused, setFocused] = useState(false);
  useEffect(() => {
    // While the user types, the field is the truth; otherwise it shows the engine's name.
    if (!focused && ref.current && ref.current.value !== name) ref.current.value = name;
  }, [name, focused]);
  return (
    <input
      ref={ref}
      class="doc-name"
      data-testid="document-name"
      title={tr.documentNameTooltip}
      aria-label={tr.documentNameTooltip}
      spellcheck={false}
      autocomplete="off"
      defaultValue={name}
      size={Math.min(40, Math.max(8, name.length + 1))}
      onFocus={() => setFocused(true)}
      onInput={(e) => ws.setName((e.currentTarget as HTMLInputElement).value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          (e.currentTarget as HTMLInputElement).blur();
        }
      }}
      onBlur={(e) => {
        ws.commitName((e.currentTarget as HTMLInputElement).value);
        setFocused(false);
      }}
    />
  );
}

/** A determinate bar for long file work, with its label and a way out. */
function FileProgress({ ws, progress }: { ws: Workspace; progress: NonNullable<SessionState['progress']> }) {
  const percent = Math.round(Math.min(1, Math.max(0, progress.fraction)) * 100);
  return (
    <div class="file-progress" data-testid="file-progress">
      <span class="file-progress-label">{progress.label}</span>
      <div class="file-progress-bar" role="progressbar" aria-label={progress.label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <div class="file-progress-fill" style={{ width: `${percent}%` }} />
      </div>
      <span class="file-progress-percent">%{percent}</span>
      {progress.cancellable && (
        <button class="file-progress-cancel" data-testid="file-progress-cancel" onClick={() => ws.cancelOpen()}>
          {tr.cancel}
        </button>
      )}
    </div>
  );
}

export function AppBar({
  ws,
  session,
  connected,
  actions,
  env,
  historyOpen,
  aiOpen,
}: {
  ws: Workspace;
  session: SessionState;
  connected: boolean;
  actions: AppActions;
  env: CommandEnv;
  historyOpen: boolean;
  aiOpen: boolean;
}) {
  const status = connected ? statusText(session) : tr.connectionLost;
  return (
    <header class="app-bar">
      <div class="brand">
        <Logo />
        <span class="product">{tr.productName}</span>
        <span class="beta">{tr.beta}</span>
      </div>
      <QuickAccess ws={ws} session={session} env={env} />
      <DocumentName ws={ws} name={session.documentName} />
      <RecordingBadge env={env} />
      <button class="status-line" data-testid="status-line" title={tr.statusTooltip} aria-pressed={historyOpen} onClick={actions.toggleHistory}>
        {icons.history()}
        <span class="status-text">{status}</span>
      </button>
      {session.progress && <FileProgress ws={ws} progress={session.progress} />}
      <div class="spacer" />
      <button class="ai-toggle" title={tr.aiTooltip} aria-pressed={aiOpen} data-testid="ai-toggle" onClick={actions.toggleAi}>
        {icons.ai()}
        <span>{tr.aiToggle}</span>
      </button>
      <a class="feedback" href={feedbackHref(session.appVersion || '0.2.2')} title={tr.feedbackTooltip} aria-label={tr.feedbackName} data-testid="feedback">
        {icons.mail()}
      </a>
    </header>
  );
}
