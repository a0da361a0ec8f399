// Threaded comment commands: add to the selection, the panel, walking the threads.
import type { CommentThread } from '../base/protocol';
import { selectCell } from '../grid/selection';
import { tr } from '../locale/tr';
import type { Command, CommandEnv } from './commands';
import { commentsPanel, stepThread } from './comments-model';

const T = tr.comments;

const command = (id: keyof typeof T.cmd, icon: string, perform: Command['perform'], extra: Partial<Command> = {}): Command => ({
  id,
  label: T.cmd[id],
  icon,
  group: 'edit',
  perform,
  ...extra,
});

/** Adds a thread to the active cell (a reply when it has one); the text is one paragraph. */
export async function addComment(env: CommandEnv, text: unknown): Promise<unknown> {
  const sheet = env.grid.sheet;
  const body = typeof text === 'string' ? text.replace(/\s*\n\s*/g, ' ').trim() : '';
  if (!sheet) return;
  if (!body) {
    // Without a text the panel opens to write one.
    commentsPanel.set(true);
    return;
  }
  const { row, col } = env.grid.selection.active;
  const r = await env.ws.command('sheet.command.add-comment', { subUnitId: sheet.id, row, col, text: body, author: T.me });
  if (!r.ok) env.ws.setStatus(T.addFailed);
  return r;
}

/** Opens the panel and selects the next or previous thread of the sheet. */
async function walk(env: CommandEnv, step: 1 | -1): Promise<void> {
  const sheet = env.grid.sheet;
  if (!sheet) return;
  commentsPanel.set(true);
  const r = await env.ws.bridge.request<CommentThread[]>('kit.comments', { sheetId: sheet.id });
  if (!r.ok) return;
  const { row, col } = env.grid.selection.active;
  const t = stepThread(r.value, row, col, step);
  if (t) env.grid.select(selectCell(t.row, t.col, sheet.merges));
}

export const COMMENT_COMMANDS: Command[] = [
  command('addComment', 'comment', addComment),
  command('toggleCommentsPanel', 'comment', () => commentsPanel.toggle()),
  command('previousComment', 'chevronLeft', (e) => walk(e, -1)),
  command('nextComment', 'chevronRight', (e) => walk(e, 1)),
  command('deleteComment', 'eraser', (e) => {
    const sheet = e.grid.sheet;
    if (sheet) return e.ws.command('sheet.command.delete-comment', { subUnitId: sheet.id, ranges: e.grid.selection.ranges });
  }),
];
