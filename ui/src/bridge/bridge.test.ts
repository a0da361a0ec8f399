import { describe, expect, it } from 'vitest';
import type { BridgeErrorCode, CellAddress } from '../base/protocol';
import { Bridge, bridgeUrl, tokenFromHash, type SocketLike } from './bridge';

class FakeSocket implements SocketLike {
  sent: unknown[] = [];
  closed = false;
  onopen: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  onclose: ((ev: unknown) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;
  send(data: string) {
    this.sent.push(JSON.parse(data));
  }
  close() {
    this.closed = true;
  }
  open() {
    this.onopen?.({});
  }
  reply(frame: unknown) {
    this.onmessage?.({ data: JSON.stringify(frame) });
  }
  drop() {
    this.onclose?.({});
  }
}

function setup() {
  const sockets: FakeSocket[] = [];
  const timers: (() => void)[] = [];
  const bridge = new Bridge({
    url: 'ws://x/bridge',
    token: 'abc',
    createSocket: () => {
      const s = new FakeSocket();
      sockets.push(s);
      return s;
    },
    setTimer: (fn) => timers.push(fn),
    clearTimer: () => {},
  });
  bridge.connect();
  return { bridge, sockets, timers };
}

function authed() {
  const t = setup();
  t.sockets[0].open();
  t.sockets[0].reply({ id: 0, r: { version: '0.2.2' } });
  return t;
}

describe('Bridge', () => {
  it('sends the token first and holds requests until the handshake succeeds', async () => {
    const { bridge, sockets } = setup();
    const reply = bridge.request('session.state');
    sockets[0].open();
    expect(sockets[0].sent).toEqual([{ id: 0, m: 'auth', p: { token: 'abc' } }]);
    sockets[0].reply({ id: 0, r: { version: '0.2.2' } });
    expect(sockets[0].sent[1]).toEqual({ id: 1, m: 'session.state' });
    sockets[0].reply({ id: 1, r: { documentName: 'X' } });
    expect(await reply).toEqual({ ok: true, value: { documentName: 'X' } });
  });

  it('matches replies by id, whatever their order', async () => {
    const { bridge, sockets } = authed();
    const a = bridge.request('a', { n: 1 });
    const b = bridge.request('b');
    sockets[0].reply({ id: 2, r: 'B' });
    sockets[0].reply({ id: 1, r: 'A' });
    expect(await a).toEqual({ ok: true, value: 'A' });
    expect(await b).toEqual({ ok: true, value: 'B' });
    expect(sockets[0].sent[1]).toEqual({ id: 1, m: 'a', p: { n: 1 } });
  });

  it('turns an error reply into a failure with code and message', async () => {
    const { bridge, sockets } = authed();
    const r = bridge.request('kit.command', { id: 'x' });
    sockets[0].reply({ id: 1, e: { code: 'refused', message: 'Olmaz' } });
    expect(await r).toEqual({ ok: false, error: { code: 'refused', message: 'Olmaz' } });
  });

  it('maps every error reply to its code and message', async () => {
    const cases: { e: unknown; code: BridgeErrorCode; message: string }[] = [
      { e: { code: 'no-sheet', message: 'Sayfa bulunamadı.' }, code: 'no-sheet', message: 'Sayfa bulunamadı.' },
      { e: { code: 'invalid-params', message: 'İstek eksik ya da hatalı bilgi taşıyor.' }, code: 'invalid-params', message: 'İstek eksik ya da hatalı bilgi taşıyor.' },
      { e: { code: 'unknown-method', message: '' }, code: 'unknown-method', message: '' },
      { e: { code: 'internal' }, code: 'internal', message: '' },
      { e: { message: 'Kodsuz' }, code: 'error', message: 'Kodsuz' },
      { e: {}, code: 'error', message: '' },
    ];
    const { bridge, sockets } = authed();
    let id = 1;
    for (const c of cases) {
      const r = bridge.request('kit.sheet', { sheetId: 'yok' });
      sockets[0].reply({ id: id++, e: c.e });
      const got = await r;
      expect(got.ok).toBe(false);
      if (!got.ok) expect(got.error).toEqual({ code: c.code, message: c.message });
    }
  });

  it('types requests and replies by the method map', async () => {
    const { bridge, sockets } = authed();
    const r = bridge.request('kit.jump', { row: 1, col: 2, direction: 'down' });
    sockets[0].reply({ id: 1, r: { row: 9, col: 2 } });
    const got = await r;
    expect(got.ok).toBe(true);
    // The reply's type comes from the map: a CellAddress, without naming it.
    const to: CellAddress | null = got.ok ? got.value : null;
    expect(to).toEqual({ row: 9, col: 2 });
    // @ts-expect-error not a direction
    void bridge.request('kit.jump', { row: 1, col: 2, direction: 'aşağı' });
    // @ts-expect-error the text is missing
    void bridge.request('kit.commitEdit', { row: 1, col: 2 });
    // @ts-expect-error undo takes no parameters
    void bridge.request('kit.undo', { steps: 2 });
    // @ts-expect-error session.state answers a SessionState, not a number
    const wrong: Promise<{ ok: true; value: number }> = bridge.request('session.state');
    void wrong;
    // A caller naming the reply type, and methods other subsystems serve, are not checked.
    void bridge.request<{ text: string }>('kit.cellInput', { sheetId: 's', row: 0, col: 0 });
    void bridge.request('python.run', { code: 'print(1)' });
    expect(sockets[0].sent.slice(2).map((f) => (f as { m: string }).m)).toEqual([
      'kit.jump',
      'kit.commitEdit',
      'kit.undo',
      'session.state',
      'kit.cellInput',
      'python.run',
    ]);
  });

  it('delivers events to subscribers only after the handshake', () => {
    const { bridge, sockets } = setup();
    const seen: unknown[] = [];
    const sub = bridge.on('kit.changed', (d) => seen.push(d));
    sockets[0].open();
    sockets[0].reply({ ev: 'kit.changed', d: 1 });
    sockets[0].reply({ id: 0, r: {} });
    sockets[0].reply({ ev: 'kit.changed', d: 2 });
    sockets[0].reply({ ev: 'other', d: 3 });
    sub.dispose();
    sockets[0].reply({ ev: 'kit.changed', d: 4 });
    expect(seen).toEqual([2]);
  });

  it('fails requests in flight when the connection drops, then reconnects and re-authenticates', async () => {
    const { bridge, sockets, timers } = authed();
    let reconnects = 0;
    bridge.reconnected.on(() => reconnects++);
    const lost = bridge.request('session.state');
    sockets[0].drop();
    expect(await lost).toEqual({ ok: false, error: { code: 'disconnected', message: '' } });
    const later = bridge.request('kit.workbook');
    expect(timers).toHaveLength(1);
    timers[0]();
    expect(sockets).toHaveLength(2);
    sockets[1].open();
    sockets[1].reply({ id: 0, r: {} });
    expect(reconnects).toBe(1);
    const sent = sockets[1].sent as { id: number; m: string }[];
    expect(sent.map((f) => f.m)).toEqual(['auth', 'kit.workbook']);
    sockets[1].reply({ id: sent[1].id, r: 'wb' });
    expect(await later).toEqual({ ok: true, value: 'wb' });
  });

  it('ignores frames from a socket it has replaced and replies nobody asked for', () => {
    const { bridge, sockets, timers } = authed();
    const seen: unknown[] = [];
    bridge.on('e', (d) => seen.push(d));
    sockets[0].reply({ id: 42, r: 'stray' });
    sockets[0].drop();
    timers[0]();
    sockets[0].reply({ ev: 'e', d: 'old' });
    expect(seen).toEqual([]);
  });

  it('settles everything as disposed on dispose', async () => {
    const { bridge, sockets } = authed();
    const r = bridge.request('x');
    bridge.dispose();
    expect(sockets[0].closed).toBe(true);
    expect((await r).ok).toBe(false);
    expect((await bridge.request('y')).ok).toBe(false);
  });
});

describe('tokenFromHash and bridgeUrl', () => {
  it.each([
    ['#token=ab12', 'ab12'],
    ['#x=1&token=ff', 'ff'],
    ['token=cd', 'cd'],
    ['#token=', null],
    ['', null],
    ['#tokens=1', null],
  ])('%s → %s', (hash, token) => {
    expect(tokenFromHash(hash)).toBe(token);
  });

  it('points at /bridge on the serving host', () => {
    expect(bridgeUrl({ protocol: 'http:', host: '127.0.0.1:4000' })).toBe('ws://127.0.0.1:4000/bridge');
  });
});
