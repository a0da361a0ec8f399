// Takes screenshots of the interface with some styled content (for looking at, not asserting).
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { connectBridge } from './engine.mjs';
import { launchBrowser, openApp } from './harness.mjs';

const outDir = resolve(process.argv[2] || 'e2e/artifacts');
mkdirSync(outDir, { recursive: true });
const browser = await launchBrowser();
const app = await openApp(browser);
try {
  const bridge = await connectBridge(app.engine);
  const wb = await bridge.call('kit.workbook');
  const s = wb.activeSheetId;
  const cmd = (id, params) => bridge.call('kit.command', { id, params: { subUnitId: s, ...params } });
  const r = (r0, c0, r1 = r0, c1 = c0) => ({ startRow: r0, startColumn: c0, endRow: r1, endColumn: c1 });
  const rows = [
    ['Bölge', 'Ocak', 'Şubat', 'Mart', 'Toplam'],
    ['İstanbul', 125000, 131500, 140250, '=TOPLA(C3:E3)'],
    ['Ankara', 84000, 79500, 91000, '=TOPLA(C4:E4)'],
    ['İzmir', 66250, 70100, 72800, '=TOPLA(C5:E5)'],
    ['Bursa', 41000, 43900, 45500, '=TOPLA(C6:E6)'],
  ];
  await cmd('sheet.command.set-range-values', { range: r(1, 1, 5, 5), value: rows.map((row) => row.map((v) => (typeof v === 'string' && v.startsWith('=') ? { f: v } : { v }))) });
  await cmd('sheet.command.set-range-values', { range: r(0, 1), value: [[{ v: 'Çeyrek satış raporu — bu satır birkaç sütuna taşan uzun bir başlık metnidir' }]] });
  await cmd('sheet.command.set-bold', { ranges: [r(0, 1), r(1, 1, 1, 5)] });
  await cmd('sheet.command.set-background-color', { ranges: [r(1, 1, 1, 5)], value: '#D9F0EC' });
  await cmd('sheet.command.set-border-position', { ranges: [r(1, 1, 5, 5)], value: 'all', style: 1, color: '#86CCC1' });
  await cmd('sheet.command.set-text-color', { ranges: [r(2, 5, 5, 5)], value: '#0D625C' });
  await cmd('sheet.command.set-range-values', { range: r(7, 1), value: [[{ v: 'Birleştirilmiş ve ortalanmış hücre' }]] });
  await cmd('sheet.command.add-worksheet-merge', { ranges: [r(7, 1, 8, 3)] });
  await cmd('sheet.command.set-horizontal-text-align', { ranges: [r(7, 1)], value: 2 });
  await cmd('sheet.command.set-vertical-text-align', { ranges: [r(7, 1)], value: 2 });
  await cmd('sheet.command.set-background-color', { ranges: [r(7, 1)], value: '#FFF4D6' });
  await cmd('sheet.command.set-range-values', { range: r(10, 1), value: [[{ v: 'Kaydırılan metin: uzun bir açıklama birkaç satıra bölünür.' }]] });
  await cmd('sheet.command.set-text-wrap', { ranges: [r(10, 1)], value: 3 });
  await cmd('sheet.command.set-worksheet-row-height', { ranges: [r(10, 0, 10, 199)], value: 60 });
  await cmd('sheet.command.set-worksheet-col-width', { ranges: [r(0, 0, 999, 0)], value: 110 });
  await cmd('sheet.command.set-range-values', { range: r(10, 0), value: [[{ v: 'Altı çizili' }]] });
  await cmd('sheet.command.set-underline', { ranges: [r(10, 0)] });
  bridge.close();
  const { page } = app;
  await page.waitForTimeout(400);
  // Select a block to show the selection.
  const grid = await page.locator('.grid-scroller').boundingBox();
  await page.mouse.click(grid.x + 46 + 110 + 88 + 40, grid.y + 20 + 24 * 2 + 12);
  await page.keyboard.down('Shift');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.up('Shift');
  await page.waitForTimeout(300);
  await page.screenshot({ path: resolve(outDir, 'light.png') });
  const b2 = await connectBridge(app.engine);
  await b2.call('settings.update', { patch: { theme: 'dark' } });
  b2.close();
  await page.waitForTimeout(500);
  await page.screenshot({ path: resolve(outDir, 'dark.png') });
  if (app.errors.length) console.log('page errors:', app.errors);
  console.log('screenshots in', outDir);
} finally {
  await app.close();
  await browser.close();
}
