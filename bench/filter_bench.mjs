// The AutoFilter on a large workbook, as a user meets it: headless Chromium
// against `telvo-diru --serve`, the file opened through the open dialog, the
// filter turned on with Ctrl+Shift+L. Prints the time from pressing a filter
// button to its drop-down showing the value list, and from OK to the engine
// having hidden the rows (read back over a second bridge connection).
//
//   node bench/filter_bench.mjs W1.xlsx     (after `npm run build` in ui/; W1 from the shared gen.py)
import { createRequire } from 'node:module';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { connectBridge, startEngine } from '../ui/e2e/engine.mjs';

const root = resolve(fileURLToPath(new URL('.', import.meta.url)), '..');
const uiDir = join(root, 'ui');
const require = createRequire(join(uiDir, 'package.json'));
const { chromium } = require('playwright-core');

const file = process.argv[2];
const REPEATS = Number(process.env.REPEATS || 3);
const LIMIT_S = 900;
if (!file || !existsSync(file)) throw new Error('usage: node bench/filter_bench.mjs W1.xlsx');
if (!existsSync(join(uiDir, 'dist/index.html'))) throw new Error('ui/dist is missing: run `npm run build` in ui/');
const watchdog = setTimeout(() => {
  console.error('bench: time limit reached');
  process.exit(2);
}, LIMIT_S * 1000);

// Default geometry of the grid (see ui/e2e/app.e2e.mjs).
const HEADER_W = 46, HEADER_H = 20, COL_W = 88, ROW_H = 24;

async function sheetInfo(bridge) {
  const wb = await bridge.call('kit.workbook');
  return bridge.call('kit.sheet', { sheetId: wb.activeSheetId });
}

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium', args: ['--no-sandbox'] });
const engine = await startEngine({ lifetimeSeconds: LIMIT_S });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(engine.url);
  await page.waitForFunction(() => performance.getEntriesByName('telvo-grid-first-paint').length > 0, null, { timeout: 30000 });
  // Opened: A1 painted with the file's first value (the default fits W1 of gen.py).
  await page.evaluate((text) => {
    window.__telvoPaintProbe = { row: 0, col: 0, text };
  }, process.env.A1_TEXT || '353021,62');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Control+o')]);
  await chooser.setFiles(file);
  await page.waitForFunction(() => window.__telvoPaintProbe.at !== undefined, null, { timeout: 180000, polling: 50 });
  await page.waitForFunction(() => !document.querySelector('[data-testid=file-progress]'), null, { timeout: 180000 });
  await page.waitForTimeout(1000);
  const bridge = await connectBridge(engine);
  const box = await page.locator('.grid-scroller').boundingBox();
  await page.mouse.click(box.x + HEADER_W + COL_W / 2, box.y + HEADER_H + ROW_H / 2);
  const t = Date.now();
  await page.keyboard.press('Control+Shift+L');
  for (let i = 0; i < 600 && !(await sheetInfo(bridge)).filter; i++) await page.waitForTimeout(50);
  const info = await sheetInfo(bridge);
  if (!info.filter) {
    const status = await page.locator('[data-testid=status-line]').textContent();
    throw new Error(`the filter did not turn on (status: ${status})`);
  }
  console.log(`  Ctrl+Shift+L → filter on: ${Date.now() - t} ms`);
  const rows = info.filter.range.endRow - info.filter.range.startRow;
  await page.waitForTimeout(500);

  const button = (col) => ({ x: box.x + HEADER_W + (col + 1) * COL_W - 10, y: box.y + HEADER_H + ROW_H / 2 });
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const results = [];
  for (const [col, what] of [[1, 'text column (word pool)'], [0, 'number column (distinct values)']]) {
    const opens = [], applies = [];
    for (let i = 0; i < REPEATS; i++) {
      const b = button(col);
      const t0 = Date.now();
      await page.mouse.click(b.x, b.y);
      await page.locator('[data-testid=filter-item]').first().waitFor({ timeout: 60000 });
      opens.push(Date.now() - t0);
      if (process.env.VERBOSE) console.log(`    open ${col}: ${opens[opens.length - 1]} ms`);
      const count = await page.locator('[data-testid=filter-item]').count();
      // Untick the first value and apply; then wait until the engine hid rows.
      await page.locator('[data-testid=filter-item]').first().uncheck();
      const t1 = Date.now();
      await page.click('[data-testid=filter-ok]');
      for (;;) {
        const s = await sheetInfo(bridge);
        if (s.filter?.filtered.includes(col) && s.rows.some((r) => r[2])) break;
        if (Date.now() - t1 > 120000) throw new Error('rows were not hidden');
      }
      applies.push(Date.now() - t1);
      if (process.env.VERBOSE) console.log(`    apply ${col}: ${applies[applies.length - 1]} ms`);
      if (i === 0) results.push(`  ${what}: ${count} entries drawn first`);
      // Back to no criterion for the next run.
      const t2 = Date.now();
      await bridge.call('kit.command', { id: 'sheet.command.clear-filter-criteria', params: { subUnitId: info.id } });
      if (process.env.VERBOSE) console.log(`    clear: ${Date.now() - t2} ms`);
      await page.waitForTimeout(300);
    }
    results.push(`  ${what}: drop-down open median ${median(opens)} ms (runs ${opens.join(', ')}); ` +
                 `apply median ${median(applies)} ms (runs ${applies.join(', ')})`);
  }
  bridge.close();
  console.log(`AutoFilter on ${file} (${rows} data rows), ${REPEATS} runs each`);
  for (const r of results) console.log(r);
} finally {
  await engine.stop();
  await browser.close();
  clearTimeout(watchdog);
}
