// Opening a large workbook in the app, as a user does: headless Chromium
// against `telvo-diru --serve`, the file chosen in the open dialog. Prints
// the time from choosing the file to its first cell painted with its value,
// and the engine's resident memory above the empty program, per cell.
//
//   node bench/ui_open_bench.mjs FILE.xlsx [CELLS] [A1-TEXT]
//   (after `npm run build` in ui/; defaults fit W1.xlsx of bench/gen.py)
import { createRequire } from 'node:module';
import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startEngine } from '../ui/e2e/engine.mjs';

const root = resolve(fileURLToPath(new URL('.', import.meta.url)), '..');
const uiDir = join(root, 'ui');
const require = createRequire(join(uiDir, 'package.json'));
const { chromium } = require('playwright-core');

const file = process.argv[2];
const cells = Number(process.argv[3] || 2_000_000);
const firstText = process.argv[4] || '353021,62';
const REPEATS = Number(process.env.REPEATS || 3);
const LIMIT_S = 600;
if (!file || !existsSync(file)) throw new Error('usage: node bench/ui_open_bench.mjs FILE.xlsx [CELLS] [A1-TEXT]');
if (!existsSync(join(uiDir, 'dist/index.html'))) throw new Error('ui/dist is missing: run `npm run build` in ui/');
const watchdog = setTimeout(() => {
  console.error('bench: time limit reached');
  process.exit(2);
}, LIMIT_S * 1000);

/** Resident and peak resident memory of a process, in bytes. */
function memoryOf(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (key) => Number(status.match(new RegExp(`${key}:\\s+(\\d+)`))[1]) * 1024;
  return { rss: kb('VmRSS'), hwm: kb('VmHWM') };
}

async function openOnce(browser) {
  const engine = await startEngine({ lifetimeSeconds: LIMIT_S });
  try {
    const url = engine.url;
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(url);
    await page.waitForFunction(() => performance.getEntriesByName('telvo-grid-first-paint').length > 0, null, { timeout: 30000 });
    await page.waitForTimeout(500);
    const empty = memoryOf(engine.pid);

    await page.evaluate((text) => {
      window.__telvoPaintProbe = { row: 0, col: 0, text };
    }, firstText);
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Control+o')]);
    const chosenAt = await page.evaluate(() => performance.now());
    await chooser.setFiles(file);
    await page.waitForFunction(() => window.__telvoPaintProbe.at !== undefined, null, { timeout: 120000, polling: 10 });
    const painted = await page.evaluate(() => window.__telvoPaintProbe.at);
    // Settled: the status line no longer shows work under way.
    await page.waitForFunction(() => !document.querySelector('[data-testid=file-progress]'), null, { timeout: 60000 });
    await page.waitForTimeout(1000);
    const opened = memoryOf(engine.pid);
    await page.close();
    return { ms: painted - chosenAt, perCell: (opened.rss - empty.rss) / cells, empty, opened };
  } finally {
    await engine.stop();
  }
}

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  const runs = [];
  for (let i = 0; i < REPEATS; i++) runs.push(await openOnce(browser));
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const mb = (b) => (b / 1048576).toFixed(0);
  console.log(`open ${file} in the app (${REPEATS} runs, fresh engine each)`);
  console.log(`  choose file → A1 painted with "${firstText}": median ${median(runs.map((r) => r.ms)).toFixed(0)} ms` +
              `   (runs: ${runs.map((r) => r.ms.toFixed(0)).join(', ')})`);
  const last = runs[runs.length - 1];
  console.log(`  engine resident: empty ${mb(last.empty.rss)} MB, after open ${mb(last.opened.rss)} MB, peak ${mb(last.opened.hwm)} MB`);
  console.log(`  above the empty program: median ${median(runs.map((r) => r.perCell)).toFixed(1)} bytes per cell (${cells} cells)`);
} finally {
  await browser.close();
  clearTimeout(watchdog);
}
