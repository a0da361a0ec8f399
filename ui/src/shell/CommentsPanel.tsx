import { useEffect, useState } from 'preact/hooks';
import type { CommentEntry, CommentThread } from '../base/protocol';
import type { GridController } from '../grid/controller';
import { selectCell } from '../grid/selection';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { commentsPanel, commentTime, stepThread } from './comments-model';
import { rangeRef } from './history';

const T = tr.comments;

const cellRef = (row: number, col: number) => rangeRef({ startRow: row, startColumn: col, endRow: row, endColumn: col });

/** The active sheet's threads, loaded again whenever cells change. */
function useThreads(ws: Workspace, sheetId: string | undefined): CommentThread[] {
  const [list, setList] = useState<CommentThread[]>([]);
  useEffect(() => {
    let live = true;
    const load = () => {
      if (!sheetId) return;
      void ws.bridge.request<CommentThread[]>('kit.comments', { sheetId }).then((r) => live && r.ok && setList(r.value));
    };
    load();
    const sub = ws.cellsChanged.on(() => load());
    return () => {
      live = false;
      sub.dispose();
    };
  }, [ws, sheetId]);
  return list;
}

function useActiveCell(grid: GridController): { row: number; col: number } {
  const [active, setActive] = useState(grid.selection.active);
  useEffect(() => {
    const sub = grid.changed.on((what) => {
      if (what === 'overlay') setActive(grid.selection.active);
    });
    return () => sub.dispose();
  }, [grid]);
  return active;
}

/** One comment: author, time, text; editing in place. */
function Entry({ entry, onEdit, onDelete, deleteLabel }: { entry: CommentEntry; onEdit: (text: string) => void; onDelete: () => void; deleteLabel: string }) {
  const [editing, setEditing] = useState<string | null>(null);
  const save = () => {
    if (editing !== null && editing.trim()) onEdit(editing.trim());
    setEditing(null);
  };
  return (
    <div class="comment-entry" data-testid="comment-entry">
      <div class="comment-meta">
        <b class="comment-author">{entry.author || T.me}</b>
        <span class="comment-time">{commentTime(entry.time)}</span>
      </div>
      {editing === null ? (
        <p class="comment-text" data-testid="comment-text">{entry.text}</p>
      ) : (
        <div class="compose-row">
          <input
            class="compose-input"
            data-testid="comment-edit-input"
            value={editing}
            onInput={(e) => setEditing((e.currentTarget as HTMLInputElement).value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') save();
              if (e.key === 'Escape') setEditing(null);
            }}
          />
          <button class="btn primary small" data-testid="comment-edit-save" onClick={save}>{T.save}</button>
        </div>
      )}
      {editing === null && (
        <div class="comment-actions">
          <button class="link-button" data-testid="comment-edit" onClick={() => setEditing(entry.text)}>{T.edit}</button>
          <button class="link-button" data-testid="comment-delete" onClick={onDelete}>{deleteLabel}</button>
        </div>
      )}
    </div>
  );
}

function Thread({ thread, current, run, onPick }: { thread: CommentThread; current: boolean; run: (id: string, p: Record<string, unknown>) => void; onPick: () => void }) {
  const [reply, setReply] = useState('');
  const at = { row: thread.row, col: thread.col };
  const send = () => {
    if (!reply.trim()) return;
    run('sheet.command.reply-comment', { ...at, text: reply.trim(), author: T.me });
    setReply('');
  };
  return (
    <li
      class={`comment-thread${current ? ' current' : ''}${thread.resolved ? ' resolved' : ''}`}
      data-testid="comment-thread"
      data-cell={cellRef(thread.row, thread.col)}
      data-resolved={thread.resolved ? 'true' : 'false'}
    >
      <div class="comment-head">
        <button class="link-button comment-cell" title={tr.historyPanel.goToCell} data-testid="comment-cell" onClick={onPick}>
          {cellRef(thread.row, thread.col)}
        </button>
        {thread.resolved && <span class="comment-badge">{T.resolved}</span>}
        <button class="link-button" data-testid="comment-resolve" onClick={() => run('sheet.command.resolve-comment', at)}>
          {thread.resolved ? T.reopen : T.resolve}
        </button>
      </div>
      <Entry
        entry={thread}
        deleteLabel={T.deleteThread}
        onEdit={(text) => run('sheet.command.edit-comment', { ...at, id: thread.id, text })}
        onDelete={() => run('sheet.command.delete-comment', at)}
      />
      {thread.replies.map((r) => (
        <div class="comment-reply" key={r.id}>
          <Entry
            entry={r}
            deleteLabel={T.delete}
            onEdit={(text) => run('sheet.command.edit-comment', { ...at, id: r.id, text })}
            onDelete={() => run('sheet.command.delete-comment', { ...at, id: r.id })}
          />
        </div>
      ))}
      {!thread.resolved && (
        <div class="compose-row">
          <input
            class="compose-input"
            data-testid="comment-reply-input"
            placeholder={T.replyPlaceholder}
            value={reply}
            onInput={(e) => setReply((e.currentTarget as HTMLInputElement).value)}
            onKeyDown={(e) => e.key === 'Enter' && send()}
          />
          <button class="btn small" data-testid="comment-reply" disabled={!reply.trim()} onClick={send}>{T.reply}</button>
        </div>
      )}
    </li>
  );
}

export function CommentsPanel({ ws, grid, onClose }: { ws: Workspace; grid: GridController; onClose: () => void }) {
  const sheet = grid.sheet;
  const threads = useThreads(ws, sheet?.id);
  const active = useActiveCell(grid);
  const [text, setText] = useState('');
  const run = (id: string, params: Record<string, unknown>) => sheet && void ws.command(id, { subUnitId: sheet.id, ...params });
  const go = (row: number, col: number) => sheet && grid.select(selectCell(row, col, sheet.merges));
  const step = (dir: 1 | -1) => {
    const t = stepThread(threads, active.row, active.col, dir);
    if (t) go(t.row, t.col);
  };
  const post = () => {
    if (!text.trim()) return;
    run('sheet.command.add-comment', { row: active.row, col: active.col, text: text.trim(), author: T.me });
    setText('');
  };
  return (
    <aside class="side-panel comments-panel" data-testid="comments-panel" aria-label={T.title}>
      <header class="panel-head">
        <h2>
          {T.title}
          <span class="panel-count" data-testid="comments-count">{threads.length}</span>
        </h2>
        <button class="icon-button" title={T.closeTooltip} aria-label={T.closeTooltip} data-testid="comments-close" onClick={onClose}>
          {T.close}
        </button>
      </header>
      <div class="comments-nav">
        <button class="btn small" data-testid="comments-previous" disabled={!threads.length} onClick={() => step(-1)}>{T.previous}</button>
        <button class="btn small" data-testid="comments-next" disabled={!threads.length} onClick={() => step(1)}>{T.next}</button>
      </div>
      <div class="panel-body">
        {threads.length === 0 ? (
          <p class="history-empty" data-testid="comments-empty">{T.empty}</p>
        ) : (
          <ol class="comment-list">
            {threads.map((t) => (
              <Thread
                key={`${t.row}:${t.col}`}
                thread={t}
                current={t.row === active.row && t.col === active.col}
                run={run}
                onPick={() => (t.row !== active.row || t.col !== active.col) && go(t.row, t.col)}
              />
            ))}
          </ol>
        )}
      </div>
      <footer class="compose">
        <label class="compose-label" for="comment-input">{T.forCell(cellRef(active.row, active.col))}</label>
        <div class="compose-row">
          <input
            id="comment-input"
            class="compose-input"
            data-testid="comment-input"
            placeholder={T.newPlaceholder}
            value={text}
            autocomplete="off"
            onInput={(e) => setText((e.currentTarget as HTMLInputElement).value)}
            onKeyDown={(e) => e.key === 'Enter' && post()}
          />
          <button class="btn primary small" data-testid="comment-post" disabled={!text.trim()} onClick={post}>{T.post}</button>
        </div>
      </footer>
    </aside>
  );
}

/** The panel where the commands open it. */
export function CommentsPanelHost({ ws, grid }: { ws: Workspace; grid: GridController }) {
  const [open, setOpen] = useState(commentsPanel.open);
  useEffect(() => {
    const sub = commentsPanel.changed.on(() => setOpen(commentsPanel.open));
    return () => sub.dispose();
  }, []);
  return open ? <CommentsPanel ws={ws} grid={grid} onClose={() => commentsPanel.set(false)} /> : null;
}
