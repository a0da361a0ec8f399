import type { CellFunctionState, Notice, PivotNotice } from '../base/protocol';
import { codeRequests } from '../code/requests';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { draftTime, isRecovery, pythonNoticeNames, visibleNotices } from './notices';

/** The workbook's Python cell functions wait for the user's consent. */
function PythonBar({ ws, declared }: { ws: Workspace; declared: string[] }) {
  const t = tr.pythonNotice;
  return (
    <div class="notice-bar" role="status" data-testid="python-notice">
      <span class="notice-icon" aria-hidden="true">{t.icon}</span>
      <span class="notice-text">
        {t.lead}
        <b>{t.functions(declared.length)}</b>
        {t.contains}
        {pythonNoticeNames(declared)}
        {t.tail}
      </span>
      <button class="btn small" data-testid="python-notice-show" onClick={() => codeRequests.fire({ kind: 'functions' })}>{t.showCode}</button>
      <button class="btn primary small" data-testid="python-notice-enable" onClick={() => ws.enableCellFunctions()}>{t.enable}</button>
      <button class="btn small" data-testid="python-notice-decline" onClick={() => ws.disableCellFunctions()}>{t.decline}</button>
    </div>
  );
}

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

function PivotBar({ ws, counts }: { ws: Workspace; counts: PivotNotice }) {
  const t = tr.pivotNotice;
  return (
    <div class="notice-bar" role="status" data-testid="pivot-notice">
      <span class="notice-icon" aria-hidden="true">{t.icon}</span>
      <span class="notice-text">
        {counts.pivots > 0 && (
          <>
            {t.lead}
            <b>{t.pivots(counts.pivots)}</b>
            {t.present}
            {counts.slicers > 0 && t.slicers(counts.slicers)}
            {t.kept}
          </>
        )}
        {counts.dropped > 0 && (
          <>
            <b>{t.dropped(counts.dropped)}</b>
            {t.droppedTail}
          </>
        )}
      </span>
      <button class="btn small" data-testid="pivot-notice-ok" onClick={() => ws.dismissPivotNotice()}>{t.ok}</button>
    </div>
  );
}

/** The workbook carries VBA macros, which are kept but never run. */
function MacroBar({ ws, onShowCode }: { ws: Workspace; onShowCode: () => void }) {
  const t = tr.macroNotice;
  return (
    <div class="notice-bar" role="status" data-testid="macro-notice">
      <span class="notice-icon" aria-hidden="true">{t.icon}</span>
      <span class="notice-text">
        {t.lead}
        <b>{t.macros}</b>
        {t.tail}
      </span>
      <button
        class="btn small"
        data-testid="macro-notice-show"
        onClick={() => {
          onShowCode();
          ws.dismissMacroNotice();
        }}
      >
        {t.showCode}
      </button>
      <button class="btn small" data-testid="macro-notice-ok" onClick={() => ws.dismissMacroNotice()}>{t.ok}</button>
    </div>
  );
}

/** The notice bars over the grid, in their order of precedence. */
export function NoticeBars({
  ws,
  notice,
  pivots,
  cellFunctions,
  macros = false,
  onShowMacros = () => {},
}: {
  ws: Workspace;
  notice: Notice | null;
  pivots?: PivotNotice | null;
  cellFunctions?: CellFunctionState | null;
  macros?: boolean;
  onShowMacros?: () => void;
}) {
  const shown = visibleNotices([notice]);
  return (
    <div class="notice-area" data-testid="notice-area" aria-live="polite">
      {shown.map((n) =>
        isRecovery(n) ? <RecoveryBar key="recovery" ws={ws} name={String(n.name ?? '')} savedAt={Number(n.savedAt)} /> : null,
      )}
      {/* The recovery question comes first; the pivot notice waits behind it. */}
      {cellFunctions?.status === 'ask' && !shown.some(isRecovery) && (
        <PythonBar key="python" ws={ws} declared={cellFunctions.declared} />
      )}
      {pivots && !shown.some(isRecovery) && <PivotBar key="pivot" ws={ws} counts={pivots} />}
      {/* The macro notice waits while the Python functions ask for consent; below the pivot notice when both show. */}
      {macros && !shown.some(isRecovery) && cellFunctions?.status !== 'ask' && <MacroBar key="macro" ws={ws} onShowCode={onShowMacros} />}
    </div>
  );
}
