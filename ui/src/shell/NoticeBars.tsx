import type { Notice } from '../base/protocol';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { draftTime, isRecovery, visibleNotices } from './notices';

function RecoveryBar({ ws, name, savedAt }: { ws: Workspace; name: string; savedAt: number }) {
  const t = tr.recovery;
  return (
    <div class="notice-bar" role="status" data-testid="recovery-bar">
      <span class="notice-icon" aria-hidden="true">{t.icon}</span>
      <span class="notice-text">
        <b>{name || t.unnamed}</b>
        {t.found}
        {t.separator}
        {draftTime(savedAt)}
      </span>
      <button class="btn primary small" data-testid="recovery-restore" onClick={() => ws.restoreDraft()}>{t.restore}</button>
      <button class="btn small" data-testid="recovery-dismiss" onClick={() => ws.dismissDraft()}>{t.dismiss}</button>
    </div>
  );
}

/** The notice bars over the grid, in their order of precedence. */
export function NoticeBars({ ws, notice }: { ws: Workspace; notice: Notice | null }) {
  return (
    <div class="notice-area" data-testid="notice-area" aria-live="polite">
      {visibleNotices([notice]).map((n) =>
        isRecovery(n) ? <RecoveryBar key="recovery" ws={ws} name={String(n.name ?? '')} savedAt={Number(n.savedAt)} /> : null,
      )}
    </div>
  );
}
