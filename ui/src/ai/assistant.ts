// The interface side of the assistant: a client for the engine's ai.*
// methods (answers arrive as ai.answer events) and the pure rules of the AI
// panel's conversation.
import type { Disposable } from '../base/events';
import type { AiAnswerEvent, AiMessage } from '../base/protocol';
import type { Bridge } from '../bridge/bridge';

/** One turn of the AI panel's conversation. */
export interface AiTurn {
  role: 'user' | 'assistant';
  content: string;
  error?: boolean;
}

/** What a request ended with: the answer's text or the failure's code and Turkish text. */
export type AiReply = { ok: true; text: string } | { ok: false; code: string; message: string };

/** The input after "+ Seçili veriyi ekle": the data under a heading when empty, else appended. */
export function withSelection(input: string, data: string, heading: string): string {
  if (!data) return input;
  if (input === '') return `${heading}\n${data}\n\n`;
  return `${input}\n\n${data}`;
}

/** The messages of a send: every turn so far (errors included), then the new question. */
export function conversation(turns: AiTurn[], question: string): AiMessage[] {
  return [...turns.map((t) => ({ role: t.role, content: t.content })), { role: 'user' as const, content: question }];
}

/** The answer's text for the conversation: "(boş yanıt)" when empty. */
export function answerText(reply: AiReply, empty: string): { content: string; error: boolean } {
  if (reply.ok) return { content: reply.text.trim() || empty, error: false };
  return { content: reply.message, error: true };
}

/** How many answers without a waiting request a client keeps. */
const EARLY_KEPT = 16;

/** Talks to the engine's ai.* methods; answers are matched to requests by id. */
export class AiClient implements Disposable {
  private readonly waiting = new Map<number, (reply: AiReply) => void>();
  private readonly early = new Map<number, AiReply>();
  private readonly sub: Disposable;

  constructor(private readonly bridge: Bridge) {
    this.sub = bridge.on<AiAnswerEvent>('ai.answer', (d) => {
      const reply: AiReply = d.error ? { ok: false, code: d.error.code, message: d.error.message } : { ok: true, text: d.text ?? '' };
      const done = this.waiting.get(d.requestId);
      if (done) {
        this.waiting.delete(d.requestId);
        done(reply);
      } else {
        // An answer ahead of its request's reply, or another client's: kept briefly.
        this.early.set(d.requestId, reply);
        if (this.early.size > EARLY_KEPT) this.early.delete(this.early.keys().next().value as number);
      }
    });
  }

  dispose(): void {
    this.sub.dispose();
    this.waiting.clear();
  }

  async configured(): Promise<boolean> {
    const r = await this.bridge.request('ai.status');
    return r.ok && !!(r.value as { configured?: boolean }).configured;
  }

  async selectionText(): Promise<string> {
    const r = await this.bridge.request('ai.selection');
    return r.ok ? ((r.value as { text?: string }).text ?? '') : '';
  }

  /** The panel's conversation; resolves with the answer or the failure. */
  chat(messages: AiMessage[]): Promise<AiReply> {
    return this.start('ai.chat', { messages }).then((s) => s.reply);
  }

  /** Explains the active cell from its history; null when there is no selection. */
  async explain(): Promise<{ display: string; reply: Promise<AiReply> } | null> {
    const s = await this.start('ai.explain', {});
    return s.requestId === 0 ? null : { display: s.display ?? '', reply: s.reply };
  }

  /** One command-line question (the selection's data goes along). */
  command(input: string): Promise<AiReply> {
    return this.start('ai.command', { input }).then((s) => s.reply);
  }

  private async start(method: string, params: unknown): Promise<{ requestId: number; display?: string; reply: Promise<AiReply> }> {
    const r = await this.bridge.request(method, params);
    if (!r.ok) return { requestId: -1, reply: Promise.resolve({ ok: false, code: r.error.code, message: r.error.message }) };
    const v = r.value as { requestId: number; display?: string };
    if (v.requestId === 0) return { requestId: 0, reply: Promise.resolve({ ok: false, code: 'none', message: '' }) };
    const reply = new Promise<AiReply>((resolve) => {
      const early = this.early.get(v.requestId);
      if (early) {
        this.early.delete(v.requestId);
        resolve(early);
      } else {
        this.waiting.set(v.requestId, resolve);
      }
    });
    return { requestId: v.requestId, display: v.display, reply };
  }
}

/** One question of the command line and its answer ("…" while it runs). */
export interface CommandEntry {
  question: string;
  answer: string;
  error?: boolean;
}

/** How many entries the command line keeps. */
export const COMMAND_ENTRIES = 6;

/** The entries with `entry` added last; the oldest go beyond six. */
export function pushEntry(entries: CommandEntry[], entry: CommandEntry): CommandEntry[] {
  return [...entries, entry].slice(-COMMAND_ENTRIES);
}

/** The entries with the last one's answer replaced. */
export function answerLast(entries: CommandEntry[], answer: string, error: boolean): CommandEntry[] {
  if (!entries.length) return entries;
  return [...entries.slice(0, -1), { ...entries[entries.length - 1], answer, error }];
}
