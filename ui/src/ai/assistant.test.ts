import { describe, expect, it } from 'vitest';
import type { AiAnswerEvent } from '../base/protocol';
import type { Bridge } from '../bridge/bridge';
import { AiClient, answerLast, answerText, conversation, pushEntry, withSelection, type CommandEntry } from './assistant';

describe('withSelection', () => {
  it.each([
    ['', '1\t2\n3\t4', 'Seçili veri:\n1\t2\n3\t4\n\n'],
    ['topla', '1\t2', 'topla\n\n1\t2'],
    ['soru', '', 'soru'],
    ['', '', ''],
  ])('input %j with data %j', (input, data, expected) => {
    expect(withSelection(input, data, 'Seçili veri:')).toBe(expected);
  });
});

describe('conversation', () => {
  it('sends every turn so far, errors included, then the question', () => {
    const turns = [
      { role: 'user' as const, content: 'merhaba' },
      { role: 'assistant' as const, content: 'Sağlayıcıya ulaşılamadı', error: true },
    ];
    expect(conversation(turns, 'tekrar')).toEqual([
      { role: 'user', content: 'merhaba' },
      { role: 'assistant', content: 'Sağlayıcıya ulaşılamadı' },
      { role: 'user', content: 'tekrar' },
    ]);
  });
});

describe('answerText', () => {
  it.each([
    [{ ok: true as const, text: '  42 ' }, { content: '42', error: false }],
    [{ ok: true as const, text: '   ' }, { content: '(boş yanıt)', error: false }],
    [{ ok: false as const, code: 'auth', message: 'API anahtarı geçersiz' }, { content: 'API anahtarı geçersiz', error: true }],
  ])('%j', (reply, expected) => {
    expect(answerText(reply, '(boş yanıt)')).toEqual(expected);
  });
});

/** A bridge answering requests from a table and delivering ai.answer events by hand. */
function fakeBridge(replies: Record<string, unknown>) {
  let listener: ((d: AiAnswerEvent) => void) | null = null;
  const requests: { method: string; params: unknown }[] = [];
  const bridge = {
    on: (name: string, fn: (d: AiAnswerEvent) => void) => {
      expect(name).toBe('ai.answer');
      listener = fn;
      return { dispose: () => (listener = null) };
    },
    request: async (method: string, params?: unknown) => {
      requests.push({ method, params });
      return { ok: true, value: replies[method] };
    },
  } as unknown as Bridge;
  return { bridge, requests, answer: (d: AiAnswerEvent) => listener?.(d) };
}

describe('AiClient', () => {
  it('matches answers to their requests, also when the answer comes first', async () => {
    const f = fakeBridge({ 'ai.chat': { requestId: 7 }, 'ai.command': { requestId: 8 } });
    const client = new AiClient(f.bridge);
    const chat = client.chat([{ role: 'user', content: 'selam' }]);
    await Promise.resolve();
    f.answer({ requestId: 8, error: { code: 'rate-limit', message: 'Hız sınırı; birazdan tekrar deneyin' } });
    await Promise.resolve();
    f.answer({ requestId: 7, text: 'Merhaba' });
    expect(await chat).toEqual({ ok: true, text: 'Merhaba' });
    expect(await client.command('özetle')).toEqual({ ok: false, code: 'rate-limit', message: 'Hız sınırı; birazdan tekrar deneyin' });
    expect(f.requests).toEqual([
      { method: 'ai.chat', params: { messages: [{ role: 'user', content: 'selam' }] } },
      { method: 'ai.command', params: { input: 'özetle' } },
    ]);
  });

  it('explains nothing without a selection', async () => {
    const f = fakeBridge({ 'ai.explain': { requestId: 0 } });
    expect(await new AiClient(f.bridge).explain()).toBeNull();
  });
});

describe('command-line entries', () => {
  it('keeps the last six; the seventh question pushes out the first', () => {
    let entries: CommandEntry[] = [];
    for (let i = 1; i <= 7; i++) entries = pushEntry(entries, { question: `s${i}`, answer: '…' });
    expect(entries.map((e) => e.question)).toEqual(['s2', 's3', 's4', 's5', 's6', 's7']);
  });
  it('answers the last entry only', () => {
    const entries = answerLast([{ question: 'a', answer: 'x' }, { question: 'b', answer: '…' }], 'Hız sınırı', true);
    expect(entries).toEqual([{ question: 'a', answer: 'x' }, { question: 'b', answer: 'Hız sınırı', error: true }]);
    expect(answerLast([], 'y', false)).toEqual([]);
  });
});
