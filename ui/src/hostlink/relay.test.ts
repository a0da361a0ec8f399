import { describe, expect, it } from 'vitest';
import { Emitter, type Disposable } from '../base/events';
import { detectHostChannel, startHostLinkRelay, type HostChannel } from './relay';

class FakeChannel implements HostChannel {
  posted: unknown[] = [];
  private listeners = new Set<(ev: { data: unknown }) => void>();
  postMessage(message: unknown) {
    this.posted.push(message);
  }
  addEventListener(_: 'message', fn: (ev: { data: unknown }) => void) {
    this.listeners.add(fn);
  }
  removeEventListener(_: 'message', fn: (ev: { data: unknown }) => void) {
    this.listeners.delete(fn);
  }
  fromHost(data: unknown) {
    for (const fn of this.listeners) fn({ data });
  }
  get listening() {
    return this.listeners.size;
  }
}

class FakeBridge {
  requests: Array<[string, unknown]> = [];
  private readonly events = new Emitter<unknown>();
  request(method: string, params?: unknown) {
    this.requests.push([method, params]);
    return Promise.resolve(null);
  }
  on<T>(name: string, fn: (d: T) => void): Disposable {
    expect(name).toBe('hostlink.post');
    return this.events.on(fn as (d: unknown) => void);
  }
  post(message: unknown) {
    this.events.fire({ message });
  }
}

describe('host link relay', () => {
  it('needs both the marker and the channel', () => {
    const webview = new FakeChannel();
    expect(detectHostChannel({ chrome: { webview } })).toBeNull();
    expect(detectHostChannel({ __TELVO_HOST__: true })).toBeNull();
    expect(detectHostChannel({ __TELVO_HOST__: 0, chrome: { webview } })).toBeNull();
    expect(detectHostChannel({ __TELVO_HOST__: 'ZelkCAD', chrome: { webview } })).toBe(webview);
  });

  it('installs nothing in our own window', () => {
    const webview = new FakeChannel();
    const bridge = new FakeBridge();
    expect(startHostLinkRelay(bridge, { chrome: { webview } })).toBeNull();
    bridge.post({ type: 'hello.ack' });
    expect(webview.listening).toBe(0);
    expect(webview.posted).toEqual([]);
  });

  it('relays both ways in order until disposed', () => {
    const webview = new FakeChannel();
    const bridge = new FakeBridge();
    const relay = startHostLinkRelay(bridge, { __TELVO_HOST__: true, chrome: { webview } })!;
    webview.fromHost({ proto: 'telvo-link', id: '1', type: 'hello' });
    webview.fromHost({ proto: 'telvo-link', id: '2', type: 'grid.sheets' });
    expect(bridge.requests.map(([m, p]) => [m, (p as { message: { id: string } }).message.id])).toEqual([
      ['hostlink.message', '1'],
      ['hostlink.message', '2'],
    ]);
    bridge.post({ proto: 'telvo-link', id: 'g-000001', type: 'hello.ack' });
    expect(webview.posted).toEqual([{ proto: 'telvo-link', id: 'g-000001', type: 'hello.ack' }]);
    relay.dispose();
    webview.fromHost({ proto: 'telvo-link', id: '3' });
    bridge.post({ id: 'g-000002' });
    expect(bridge.requests).toHaveLength(2);
    expect(webview.posted).toHaveLength(1);
  });
});
