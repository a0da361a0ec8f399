import { toDisposable, type Disposable } from '../base/events';

/** The web view's script message channel as the relay uses it. */
export interface HostChannel {
  postMessage(message: unknown): void;
  addEventListener(type: 'message', listener: (ev: { data: unknown }) => void): void;
  removeEventListener(type: 'message', listener: (ev: { data: unknown }) => void): void;
}

/** Where the page looks for a host: the marker and the web view channel. */
export interface HostScope {
  __TELVO_HOST__?: unknown;
  chrome?: { webview?: HostChannel };
}

/** The part of the bridge the relay needs. */
export interface RelayBridge {
  request(method: string, params?: unknown): Promise<unknown>;
  on<T = unknown>(name: string, fn: (data: T) => void): Disposable;
}

/** The host's channel when a host marker and the channel both exist, else null. */
export function detectHostChannel(scope: HostScope): HostChannel | null {
  if (!scope.__TELVO_HOST__) return null;
  return scope.chrome?.webview ?? null;
}

/**
 * Relays the host link: messages from the host's channel go to the engine
 * (`hostlink.message`), the engine's answers (`hostlink.post`) go back on the
 * channel as structured objects. The protocol itself lives in the engine.
 * Without a host nothing is installed and nothing is ever posted.
 */
export function startHostLinkRelay(bridge: RelayBridge, scope: HostScope = globalThis as HostScope): Disposable | null {
  const channel = detectHostChannel(scope);
  if (!channel) return null;
  const answers = bridge.on<{ message: unknown }>('hostlink.post', (d) => channel.postMessage(d.message));
  // Requests wait in the bridge until it is connected, so early messages keep their order.
  const listener = (ev: { data: unknown }) => void bridge.request('hostlink.message', { message: ev.data });
  channel.addEventListener('message', listener);
  return toDisposable(() => {
    channel.removeEventListener('message', listener);
    answers.dispose();
  });
}
