import { Emitter, type Disposable } from '../base/events';
import { fail, ok, type Result } from '../base/result';
import type { IncomingFrame, MethodName, ParamsOf, ReplyFrame, ReplyOf, RequestArgs } from '../base/protocol';

declare const inferred: unique symbol;
/** Stands for "no reply type given": the method map decides. */
type Inferred = typeof inferred;

/**
 * The reply's value of a request: the type the caller names, else the
 * method map's for a known method, else unknown.
 */
export type RequestReply<T, M extends string> = [T] extends [Inferred] ? (M extends MethodName ? ReplyOf<M> : unknown) : T;

/** The part of a WebSocket the bridge uses; tests pass a fake. */
export interface SocketLike {
  send(data: string | Blob): void;
  close(): void;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
}

export type SocketFactory = (url: string) => SocketLike;

export type BridgeStatus = 'connecting' | 'open' | 'closed';

export interface BridgeOptions {
  url: string;
  token: string;
  createSocket: SocketFactory;
  /** Delays (ms) between reconnection attempts; the last one repeats. */
  retryDelays?: number[];
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

interface Pending {
  resolve: (r: Result<unknown>) => void;
}

interface Queued {
  method: string;
  params: unknown;
  pending: Pending;
  payload?: Blob;
}

const AUTH_ID = 0;

/**
 * The one connection to the engine. Requests are matched to replies by id
 * and settle as `Result`s; they wait while the socket is (re)connecting, and
 * fail with code `disconnected` when the connection drops before the reply.
 */
export class Bridge implements Disposable {
  readonly status = new Emitter<BridgeStatus>();
  /** Fires after every successful handshake but the first one. */
  readonly reconnected = new Emitter<void>();

  private socket: SocketLike | null = null;
  private authed = false;
  private everAuthed = false;
  private nextId = 1;
  private attempt = 0;
  private timer: unknown = null;
  private disposed = false;
  private readonly pending = new Map<number, Pending>();
  private readonly queue: Queued[] = [];
  private readonly events = new Map<string, Emitter<unknown>>();
  private readonly retryDelays: number[];
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;

  constructor(private readonly options: BridgeOptions) {
    this.retryDelays = options.retryDelays ?? [100, 250, 500, 1000, 2000];
    this.setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = options.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  }

  get isOpen(): boolean {
    return this.authed;
  }

  connect(): void {
    if (this.disposed || this.socket) return;
    this.status.fire('connecting');
    const socket = this.options.createSocket(this.options.url);
    this.socket = socket;
    socket.onopen = () => {
      socket.send(JSON.stringify({ id: AUTH_ID, m: 'auth', p: { token: this.options.token } }));
    };
    socket.onmessage = (ev) => this.receive(socket, ev.data);
    socket.onclose = () => this.lost(socket);
    socket.onerror = () => {
      // A close event follows an error; reconnection is handled there.
    };
  }

  /**
   * Sends `method` with `params`; never throws. For a method of
   * `BridgeMethods` the parameters are checked and the reply typed by the
   * map, unless the caller names the reply type. A failure carries the error
   * reply's code (`BridgeErrorCode`) and the user's message.
   */
  request<T = Inferred, M extends string = string>(method: M, ...args: RequestArgs<M>): Promise<Result<RequestReply<T, M>>>;
  request(method: string, params?: unknown): Promise<Result<unknown>> {
    if (this.disposed) return Promise.resolve(fail('disposed'));
    return new Promise<Result<unknown>>((resolve) => {
      const pending: Pending = { resolve };
      if (this.authed && this.socket) this.send(method, params, pending);
      else this.queue.push({ method, params, pending });
    });
  }

  /**
   * Sends `method` with `params` and raw bytes in one binary message (the
   * request's JSON, a NUL byte, then the bytes): a file travels as it is,
   * without Base64 or JSON around it.
   */
  requestWithBytes<T = Inferred, M extends string = string>(
    method: M,
    params: M extends MethodName ? ParamsOf<M> : unknown,
    payload: Blob,
  ): Promise<Result<RequestReply<T, M>>>;
  requestWithBytes(method: string, params: unknown, payload: Blob): Promise<Result<unknown>> {
    if (this.disposed) return Promise.resolve(fail('disposed'));
    return new Promise<Result<unknown>>((resolve) => {
      const pending: Pending = { resolve };
      if (this.authed && this.socket) this.send(method, params, pending, payload);
      else this.queue.push({ method, params, pending, payload });
    });
  }

  /** Subscribes to the engine event `name`. */
  on<T = unknown>(name: string, fn: (data: T) => void): Disposable {
    let emitter = this.events.get(name);
    if (!emitter) {
      emitter = new Emitter<unknown>();
      this.events.set(name, emitter);
    }
    return emitter.on(fn as (d: unknown) => void);
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) this.clearTimer(this.timer);
    const socket = this.socket;
    this.socket = null;
    this.authed = false;
    if (socket) {
      socket.onclose = null;
      socket.onmessage = null;
      socket.close();
    }
    this.failPending('disposed');
    for (const q of this.queue.splice(0)) q.pending.resolve(fail('disposed'));
  }

  private send(method: string, params: unknown, pending: Pending, payload?: Blob): void {
    const id = this.nextId++;
    this.pending.set(id, pending);
    const frame = params === undefined ? { id, m: method } : { id, m: method, p: params };
    const text = JSON.stringify(frame);
    this.socket!.send(payload ? new Blob([text, '\0', payload]) : text);
  }

  private receive(socket: SocketLike, data: unknown): void {
    if (socket !== this.socket || typeof data !== 'string') return;
    let frame: IncomingFrame;
    try {
      frame = JSON.parse(data) as IncomingFrame;
    } catch {
      return;
    }
    if ('ev' in frame) {
      if (this.authed) this.events.get(frame.ev)?.fire(frame.d);
      return;
    }
    const reply = frame as ReplyFrame;
    if (reply.id === AUTH_ID && !this.authed) {
      if (reply.e) return;
      this.authed = true;
      this.attempt = 0;
      const again = this.everAuthed;
      this.everAuthed = true;
      this.status.fire('open');
      for (const q of this.queue.splice(0)) this.send(q.method, q.params, q.pending, q.payload);
      if (again) this.reconnected.fire();
      return;
    }
    const pending = this.pending.get(reply.id);
    if (!pending) return;
    this.pending.delete(reply.id);
    if (reply.e) pending.resolve(fail(reply.e.code || 'error', reply.e.message || ''));
    else pending.resolve(ok(reply.r ?? null));
  }

  private lost(socket: SocketLike): void {
    if (socket !== this.socket) return;
    this.socket = null;
    this.authed = false;
    this.failPending('disconnected');
    this.status.fire('closed');
    if (this.disposed) return;
    const delay = this.retryDelays[Math.min(this.attempt, this.retryDelays.length - 1)];
    this.attempt++;
    this.timer = this.setTimer(() => {
      this.timer = null;
      this.connect();
    }, delay);
  }

  private failPending(code: string): void {
    const all = [...this.pending.values()];
    this.pending.clear();
    for (const p of all) p.resolve(fail(code));
  }
}

/** The token from a URL fragment such as `#token=ab12…`, or null. */
export function tokenFromHash(hash: string): string | null {
  const body = hash.startsWith('#') ? hash.slice(1) : hash;
  for (const part of body.split('&')) {
    const eq = part.indexOf('=');
    if (eq > 0 && part.slice(0, eq) === 'token') {
      const value = decodeURIComponent(part.slice(eq + 1));
      return value.length > 0 ? value : null;
    }
  }
  return null;
}

/** The bridge address on the host that served the page. */
export function bridgeUrl(loc: { protocol: string; host: string }): string {
  return `${loc.protocol === 'https:' ? 'wss' : 'ws'}://${loc.host}/bridge`;
}
