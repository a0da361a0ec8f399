// Starts `telvo-diru --serve` for tests and talks to its bridge from Node.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';

const here = fileURLToPath(new URL('.', import.meta.url));
export const uiDir = resolve(here, '..');
export const engineBin = process.env.TELVO_BIN || resolve(uiDir, '../build/desktop/telvo-diru');

const running = new Set();
// Whatever ends this process, no engine outlives it.
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(130));

/**
 * Starts the engine on a free loopback port with a private home folder (or
 * the given one, to start again on the same files) and resolves with
 * {url, origin, port, token, home, stop}. `stop({keepHome: true})` leaves
 * the folder for the next engine. The engine is bounded twice: by its own
 * --exit-after and by a kill timer here.
 */
export function startEngine({ lifetimeSeconds = 240, home = mkdtempSync(join(tmpdir(), 'telvo-e2e-')) } = {}) {
  const child = spawn(engineBin, ['--serve', '--port', '0', '--ui-dir', resolve(uiDir, 'dist'), '--exit-after', String(lifetimeSeconds)], {
    cwd: uiDir,
    env: { ...process.env, TELVO_HOME: home },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  running.add(child);
  child.once('exit', () => running.delete(child));
  const killTimer = setTimeout(() => child.kill('SIGKILL'), (lifetimeSeconds + 5) * 1000);
  killTimer.unref();
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((r) => child.once('exit', r));
  const stop = async ({ keepHome = false } = {}) => {
    clearTimeout(killTimer);
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      const t = setTimeout(() => child.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(t);
    }
    if (!keepHome) rmSync(home, { recursive: true, force: true });
  };
  return new Promise((resolvePromise, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      void stop();
      reject(new Error(`engine printed no URL within 15 s\n${stderr}`));
    }, 15000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]+)/);
      if (!m) return;
      clearTimeout(timer);
      child.stdout.removeAllListeners('data');
      child.stdout.resume();
      const port = Number(m[1]);
      resolvePromise({ url: m[0], origin: `http://127.0.0.1:${port}`, port, token: m[2], pid: child.pid, home, stop });
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`engine exited (${code}) before printing its URL\n${stderr}`));
    });
    // A binary that cannot be started (missing, being rebuilt) fails the test, not the run.
    child.once('error', (e) => {
      clearTimeout(timer);
      running.delete(child);
      reject(e);
    });
  });
}

/** An authenticated bridge client for checking the engine's state from the test. */
export async function connectBridge(engine) {
  const ws = new WebSocket(`ws://127.0.0.1:${engine.port}/bridge`, { origin: engine.origin });
  await new Promise((res, rej) => {
    ws.once('open', res);
    ws.once('error', rej);
  });
  let id = 0;
  const pending = new Map();
  ws.on('message', (data) => {
    const f = JSON.parse(String(data));
    if (f.ev === undefined && pending.has(f.id)) {
      pending.get(f.id)(f);
      pending.delete(f.id);
    }
  });
  const call = (m, p) =>
    new Promise((res, rej) => {
      const i = id++;
      const t = setTimeout(() => rej(new Error(`no reply to ${m}`)), 10000);
      pending.set(i, (f) => {
        clearTimeout(t);
        if (f.e) rej(new Error(`${m}: ${f.e.code} ${f.e.message}`));
        else res(f.r);
      });
      ws.send(JSON.stringify(p === undefined ? { id: i, m } : { id: i, m, p }));
    });
  await call('auth', { token: engine.token });
  return { call, close: () => ws.close() };
}
