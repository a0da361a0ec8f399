// Scroll benchmark of the grid in headless Chromium against `telvo-diru --serve`:
// a sheet of 1,000,000 filled rows, filled through the bridge, scrolled
// programmatically; prints frame and paint times and the time to first paint.
//
//   node bench/ui_scroll_bench.mjs            (after `npm run build` in ui/)
//   TELVO_BIN=… ROWS=… FRAMES=… RULES=… node bench/ui_scroll_bench.mjs
import { createRequire } from 'node:module';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(fileURLToPath(new URL('.', import.meta.url)), '..');
const uiDir = join(root, 'ui');
const require = createRequire(join(uiDir, 'package.json'));
const { chromium } = require('playwright-core');
const WebSocket = require('ws');

const ROWS = Number(process.env.ROWS || 1_000_000);
const COLS = 6;
const BLOCK = 20_000;
const FRAMES = Number(process.env.FRAMES || 600);
const JUMPS = 60;
/** Conditional formats laid over the filled columns (RULES=20): the grid draws what they give. */
const RULES = Number(process.env.RULES || 0);
const bin = process.env.TELVO_BIN || join(root, 'build/desktop/telvo-diru');
const LIMIT_S = 900;

if (!existsSync(join(uiDir, 'dist/index.html'))) throw new Error('ui/dist is missing: run `npm run build` in ui/');
const watchdog = setTimeout(() => {
  console.error('bench: time limit reached');
  process.exit(2);
}, LIMIT_S * 1000);

const home = mkdtempSync(join(tmpdir(), 'telvo-bench-'));
const engine = spawn(bin, ['--serve', '--port', '0', '--ui-dir', join(uiDir, 'dist'), '--exit-after', String(LIMIT_S)], {
  env: { ...process.env, TELVO_HOME: home },
  stdio: ['ignore', 'pipe', 'inherit'],
});
const stopEngine = () => {
  if (engine.exitCode === null && engine.signalCode === null) engine.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
};

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : NaN;
};
const fmt = (x) => (Number.isFinite(x) ? x.toFixed(2) : 'n/a');

let browser;
try {
  const url = await new Promise((res, rej) => {
    let out = '';
    const t = setTimeout(() => rej(new Error('engine printed no URL')), 15000);
    engine.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+/);
      if (m) {
        clearTimeout(t);
        res(m[0]);
      }
    });
    engine.once('exit', (c) => rej(new Error(`engine exited ${c}`)));
  });
  const origin = new URL(url).origin;
  const token = new URL(url).hash.replace('#token=', '');

  // Fill the sheet through the bridge.
  const ws = new WebSocket(`${origin.replace('http', 'ws')}/bridge`, { origin });
  await new Promise((r, j) => (ws.once('open', r), ws.once('error', j)));
  let id = 0;
  const pending = new Map();
  ws.on('message', (d) => {
    const f = JSON.parse(String(d));
    if (f.ev === undefined && pending.has(f.id)) pending.get(f.id)(f), pending.delete(f.id);
  });
  const call = (m, p) => new Promise((r) => {
    const i = id++;
    pending.set(i, r);
    ws.send(JSON.stringify({ id: i, m, p }));
  });
  await call('auth', { token });
  const wb = (await call('kit.workbook')).r;
  const sheetId = wb.activeSheetId;
  const sheet = (await call('kit.sheet', { sheetId })).r;
  if (sheet.rowCount < ROWS) {
    const grow = await call('kit.command', { id: 'sheet.command.insert-row', params: { subUnitId: sheetId, range: { startRow: sheet.rowCount, endRow: ROWS - 1, startColumn: 0, endColumn: sheet.columnCount - 1 } } });
    if (!grow.r?.ok) throw new Error(`could not grow the sheet to ${ROWS} rows: ${JSON.stringify(grow)}`);
  }
  const fillStart = performance.now();
  for (let r0 = 0; r0 < ROWS; r0 += BLOCK) {
    const n = Math.min(BLOCK, ROWS - r0);
    const value = Array.from({ length: n }, (_, i) => {
      const r = r0 + i;
      return [{ v: r + 1 }, { v: `Satır ${r + 1}` }, { v: (r * 37) % 1000 }, { v: r % 2 === 0 ? 'çift' : 'tek' }, { v: (r % 97) / 4 }, { v: `Ürün-${r % 1000}` }];
    });
    const reply = await call('kit.command', { id: 'sheet.command.set-range-values', params: { subUnitId: sheetId, range: { startRow: r0, startColumn: 0, endRow: r0 + n - 1, endColumn: COLS - 1 }, value } });
    if (!reply.r?.ok) throw new Error(`fill failed at row ${r0}: ${JSON.stringify(reply).slice(0, 300)}`);
  }
  const fillMs = performance.now() - fillStart;
  const col = (c) => [{ startRow: 0, startColumn: c, endRow: ROWS - 1, endColumn: c }];
  const red = { bg: { rgb: '#FFC7CE' }, cl: { rgb: '#9C0006' } };
  const ruleKinds = [
    [col(2), { type: 'highlightCell', subType: 'number', operator: 'greaterThan', value: [900], style: red }],
    [col(2), { type: 'rank', value: 10, isPercent: true, style: { bl: 1 } }],
    [col(0), { type: 'dataBar', config: { min: { type: 'min' }, max: { type: 'max' }, positiveColor: '#638EC6', isGradient: true } }],
    [col(4), { type: 'colorScale', config: [{ value: { type: 'min' }, color: '#F8696B' }, { value: { type: 'percentile', value: 50 }, color: '#FFEB84' }, { value: { type: 'max' }, color: '#63BE7B' }] }],
    [col(4), { type: 'iconSet', iconSet: '3Arrows' }],
    [col(3), { type: 'highlightCell', subType: 'containsText', text: 'çift', style: { it: 1 } }],
    [col(1), { type: 'formula', formula: '=MOD(ROW(),7)=0', style: { bg: { rgb: '#C6EFCE' } } }],
    [col(5), { type: 'duplicateValues', style: { cl: { rgb: '#9C5700' } } }],
    [col(2), { type: 'average', operator: 'lessThan', style: { it: 1 } }],
    [col(0), { type: 'highlightCell', subType: 'number', operator: 'between', value: [100, 200], style: red }],
  ];
  for (let i = 0; i < RULES; i++) {
    const [ranges, rule] = ruleKinds[i % ruleKinds.length];
    const reply = await call('kit.command', { id: 'sheet.command.add-conditional-rule', params: { subUnitId: sheetId, ranges, rule } });
    if (!reply.r?.ok) throw new Error(`rule ${i} refused: ${JSON.stringify(reply).slice(0, 300)}`);
  }
  const rowCount = (await call('kit.sheet', { sheetId })).r.rowCount;
  ws.close();

  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });
  await page.goto(url);
  await page.waitForFunction(() => performance.getEntriesByName('telvo-grid-first-data-paint').length > 0, null, { timeout: 30000 });
  const load = await page.evaluate(() => ({
    firstPaint: performance.getEntriesByName('telvo-grid-first-paint')[0].startTime,
    firstDataPaint: performance.getEntriesByName('telvo-grid-first-data-paint')[0].startTime,
    domContentLoaded: performance.getEntriesByType('navigation')[0]?.domContentLoadedEventEnd ?? NaN,
  }));

  // Smooth scrolling: a steady step per frame, then random far jumps.
  const result = await page.evaluate(async ({ frames, jumps }) => {
    const scroller = document.querySelector('.grid-scroller');
    const log = (window.__telvoPaintLog = []);
    const frameTimes = [];
    let last = performance.now();
    await new Promise((done) => {
      let n = 0;
      const step = (t) => {
        frameTimes.push(t - last);
        last = t;
        scroller.scrollTop += 72; // three rows a frame, a brisk wheel
        if (++n < frames) requestAnimationFrame(step);
        else done();
      };
      requestAnimationFrame((t) => {
        last = t;
        requestAnimationFrame(step);
      });
    });
    const smoothPaints = log.splice(0);
    const jumpFrames = [];
    const max = scroller.scrollHeight - scroller.clientHeight;
    let seed = 12345;
    for (let j = 0; j < jumps; j++) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      const before = performance.now();
      scroller.scrollTop = (seed / 2147483648) * max;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      jumpFrames.push(performance.now() - before);
    }
    return { frameTimes: frameTimes.slice(1), smoothPaints, jumpPaints: log.splice(0), jumpFrames, scrolledTo: scroller.scrollTop };
  }, { frames: FRAMES, jumps: JUMPS });

  console.log(`ui_scroll_bench: ${rowCount.toLocaleString('en')} rows × ${COLS} columns filled through the bridge in ${(fillMs / 1000).toFixed(1)} s, ${RULES} conditional formats`);
  console.log(`  page load → first grid paint:        ${fmt(load.firstPaint)} ms`);
  console.log(`  page load → first paint with data:   ${fmt(load.firstDataPaint)} ms   (DOMContentLoaded ${fmt(load.domContentLoaded)} ms)`);
  console.log(`  smooth scroll, ${result.frameTimes.length} frames:        frame median ${fmt(pct(result.frameTimes, 50))} ms, p95 ${fmt(pct(result.frameTimes, 95))} ms, max ${fmt(Math.max(...result.frameTimes))} ms`);
  console.log(`                                       cell paint median ${fmt(pct(result.smoothPaints, 50))} ms, p95 ${fmt(pct(result.smoothPaints, 95))} ms (${result.smoothPaints.length} paints)`);
  console.log(`  random jumps over the sheet, ${JUMPS}:    two-frame time median ${fmt(pct(result.jumpFrames, 50))} ms, p95 ${fmt(pct(result.jumpFrames, 95))} ms`);
  console.log(`                                       cell paint median ${fmt(pct(result.jumpPaints, 50))} ms, p95 ${fmt(pct(result.jumpPaints, 95))} ms`);
} finally {
  clearTimeout(watchdog);
  if (browser) await browser.close().catch(() => {});
  stopEngine();
}
