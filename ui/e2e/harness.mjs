// A small test harness over playwright-core: one Chromium, one fresh engine per test.
import { chromium } from 'playwright-core';
import { startEngine } from './engine.mjs';

export const chromiumArgs = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

export function launchBrowser() {
  return chromium.launch({ executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium', args: chromiumArgs, timeout: 30000 });
}

export class AssertionError extends Error {}

export function expectEqual(actual, expected, what = 'value') {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new AssertionError(`${what}: expected ${e}, got ${a}`);
}

/** Waits until `probe()` returns `expected` (deep-equal), failing with the last value seen. */
export async function eventually(probe, expected, what = 'value', timeoutMs = 8000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await probe();
    if (JSON.stringify(last) === JSON.stringify(expected)) return last;
    if (Date.now() > deadline) throw new AssertionError(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(last)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * Opens the app of a fresh engine and waits until the grid is painted.
 * `init` runs in the page before its own scripts; `permissions` are granted to the engine's origin.
 */
export async function openApp(browser, { viewport = { width: 1280, height: 800 }, init = null, permissions = [] } = {}) {
  const engine = await startEngine();
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1, acceptDownloads: true });
  if (permissions.length) await context.grantPermissions(permissions, { origin: engine.origin });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (process.env.E2E_DEBUG) {
    page.on('websocket', (ws) => {
      ws.on('framesent', (f) => console.log('    >', String(f.payload).slice(0, 160)));
      ws.on('framereceived', (f) => console.log('    <', String(f.payload).slice(0, 160)));
      ws.on('close', () => console.log('    socket closed'));
    });
  }
  const load = async (url) => {
    await page.goto(url);
    await page.waitForSelector('[data-testid=app][data-ready=true]');
    await page.waitForFunction(() => Number(document.querySelector('[data-testid=grid]')?.dataset.painted ?? 0) > 0);
  };
  await load(engine.url);
  const app = { engine, page, errors };
  /** Stops the engine and starts a new one on the same home folder, as after closing the program; the page follows. */
  app.restartEngine = async () => {
    await app.engine.stop({ keepHome: true });
    app.engine = await startEngine({ home: app.engine.home });
    await load(app.engine.url);
    return app.engine;
  };
  app.close = async () => {
    await context.close().catch(() => {});
    await app.engine.stop();
  };
  return app;
}

export async function run(tests, { perTestMs = 60000 } = {}) {
  const only = process.env.E2E_ONLY;
  const browser = await launchBrowser();
  let passed = 0;
  let failed = 0;
  const flaky = [];
  try {
    for (const [name, fn, options] of tests) {
      if (only && !name.includes(only)) continue;
      // A test kept for a known engine bug names the bug and does not run.
      if (options?.skip) {
        console.log(`  - ${name} (skipped: ${options.skip})`);
        continue;
      }
      const attempt = async () => {
        let timer;
        try {
          await Promise.race([
            fn(browser),
            new Promise((_, rej) => (timer = setTimeout(() => rej(new Error(`timed out after ${perTestMs} ms`)), perTestMs))),
          ]);
          return null;
        } catch (e) {
          return e;
        } finally {
          clearTimeout(timer);
        }
      };
      const started = Date.now();
      // A test that fails runs once more in a fresh app: a failure of timing on a loaded machine shows
      // as "passed on the second try" (listed at the end), a real fault fails twice.
      const first = await attempt();
      const error = first && (await attempt());
      const trace = (e) => String(e?.stack ?? e).split('\n').slice(0, 6).join('\n      ');
      if (!error) {
        passed++;
        console.log(`  ✓ ${name} (${Date.now() - started} ms)`);
        if (first) {
          flaky.push(name);
          console.log(`      passed on the second try; the first failed with:\n      ${trace(first)}`);
        }
      } else {
        failed++;
        console.log(`  ✗ ${name}\n      ${trace(error)}`);
      }
    }
  } finally {
    await browser.close().catch(() => {});
  }
  if (flaky.length) console.log(`passed on the second try: ${flaky.join(' | ')}`);
  return { passed, failed };
}
