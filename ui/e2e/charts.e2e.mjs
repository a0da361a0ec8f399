// End-to-end cases of charts over the grid and of the page setup dialog.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cellPoint, clickCell, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { eventually, expectEqual } from './harness.mjs';

// The shared corpus sits beside the repository.
const CORPUS_CHART = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../../shared/corpus/03_slicer_timeline/SampleSlicerChart.xlsx');
const boxes = (page) => page.locator('[data-testid=chart-box]');
const seriesOf = (page) => boxes(page).first().getAttribute('data-series');

/** How many pixels of a chart's canvas are drawn (not blank). */
function drawnPixels(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector('[data-testid=chart-box] canvas');
    if (!canvas) return 0;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let n = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 0 && (data[i] < 240 || data[i + 1] < 240 || data[i + 2] < 240)) n++;
    return n;
  });
}

/** What openpyxl reads of a saved file's charts: one line per chart with its type and series references. */
function chartsByOpenpyxl(file) {
  const script = [
    'import sys, openpyxl',
    'wb = openpyxl.load_workbook(sys.argv[1])',
    'for ws in wb.worksheets:',
    '    for ch in ws._charts:',
    '        refs = [s.val.numRef.f for s in ch.series]',
    "        cats = [s.cat.strRef.f if s.cat and s.cat.strRef else '' for s in ch.series]",
    "        print(ws.title, type(ch).__name__, ';'.join(refs), ';'.join(cats))",
  ].join('\n');
  return execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }).trim();
}

async function budget(page) {
  const cells = [
    [0, 0, 'Ay'], [0, 1, 'Gelir'],
    [1, 0, 'Ocak'], [1, 1, '10'],
    [2, 0, 'Şubat'], [2, 1, '20'],
    [3, 0, 'Mart'], [3, 1, '30'],
  ];
  for (const [r, c, t] of cells) await typeInto(page, r, c, t);
  await clickCell(page, 0, 0);
  const p = await cellPoint(page, 3, 1);
  await page.keyboard.down('Shift');
  await page.mouse.click(p.x, p.y);
  await page.keyboard.up('Shift');
}

async function previewCount(page) {
  await page.keyboard.press('Control+p');
  await page.locator('[data-testid=print-dialog]').waitFor();
  await eventually(async () => ((await page.locator('[data-testid=print-count]').textContent()) ?? '').startsWith('/ '), true, 'plan ready');
  // The count settles after the first preview arrives.
  await page.waitForTimeout(300);
  const text = await page.locator('[data-testid=print-count]').textContent();
  await page.keyboard.press('Escape');
  await eventually(() => page.locator('[data-testid=print-dialog]').count(), 0, 'print dialog closed');
  return text;
}

export const tests = [
  ['a chart inserted from Ekle draws its cells, follows an edit, and comes back from a saved .xlsx', (browser) =>
    withApp(browser, async ({ page }) => {
      await budget(page);
      await page.click('[data-ribbon-tab=ekle]');
      await page.locator('.ribbon [data-control="Sütun Grafiği"]').first().click();
      await eventually(() => boxes(page).count(), 1, 'one chart');
      expectEqual(await boxes(page).first().getAttribute('data-chart-type'), 'column', 'type');
      await eventually(() => seriesOf(page), '10;20;30', 'values of B2:B4');
      await eventually(async () => (await drawnPixels(page)) > 500, true, 'chart drawn');
      await eventually(() => page.locator('[data-testid=chart-range]').textContent(), 'Sayfa1!A1:B4 · canlı', 'panel names the cells');
      // The chart reads its cells again after an edit.
      await typeInto(page, 2, 1, '25');
      await eventually(() => seriesOf(page), '10;25;30', 'after the edit');
      // Saved as .xlsx: a real chart part that openpyxl reads with its references.
      const dir = mkdtempSync(join(tmpdir(), 'telvo-charts-'));
      try {
        const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Control+s')]);
        const file = join(dir, 'grafik.xlsx');
        await download.saveAs(file);
        expectEqual(chartsByOpenpyxl(file), 'Sayfa1 BarChart Sayfa1!$B$2:$B$4 Sayfa1!$A$2:$A$4', 'openpyxl sees the chart');
        // Opened again, the chart is drawn from the file.
        await page.locator('[data-testid=open-input]').setInputFiles(file);
        await eventually(async () => (await boxes(page).count()) === 1 && (await seriesOf(page)), '10;25;30', 'reopened chart');
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    })],

  ['a chart is moved with the mouse and deleted with Delete, and undo brings it back', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await budget(page);
      await page.click('[data-ribbon-tab=ekle]');
      await page.locator('.ribbon [data-control="Önerilen Grafikler"]').first().click();
      await eventually(() => boxes(page).count(), 1, 'one chart');
      const fromCol = async () =>
        withBridge(engine, async (b) => {
          const wb = await b.call('kit.workbook');
          const list = await b.call('charts.list', { sheetId: wb.activeSheetId });
          return list.charts[0]?.from.col ?? -1;
        });
      const before = await fromCol();
      const box = await boxes(page).first().boundingBox();
      await page.mouse.move(box.x + 40, box.y + 40);
      await page.mouse.down();
      await page.mouse.move(box.x + 140, box.y + 60, { steps: 5 });
      await page.mouse.move(box.x + 240, box.y + 80, { steps: 5 });
      await page.mouse.up();
      await eventually(fromCol, before + 2, 'moved two columns right');
      await page.keyboard.press('Delete');
      await eventually(() => boxes(page).count(), 0, 'deleted');
      await page.keyboard.press('Control+z');
      await eventually(() => boxes(page).count(), 1, 'back after undo');
    })],

  ['a chart that a corpus workbook carries is drawn', (browser) =>
    withApp(browser, async ({ page }) => {
      await page.locator('[data-testid=open-input]').setInputFiles(CORPUS_CHART);
      await eventually(() => boxes(page).count(), 1, 'chart from the file');
      expectEqual(await boxes(page).first().getAttribute('data-chart-type'), 'pie', 'type');
      await eventually(async () => (await drawnPixels(page)) > 500, true, 'pie drawn');
    })],

  ['the page setup dialog from Sayfa Düzeni changes orientation and scaling, and the preview follows', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 0, 'ilk');
      await withBridge(engine, (b) => b.call('kit.commitEdit', { row: 99, col: 0, text: 'son' }));
      expectEqual(await previewCount(page), '/ 3', 'portrait A4');
      const dialog = page.locator('[data-testid=page-setup-dialog]');
      await page.click('[data-ribbon-tab=sayfaDuzeni]');
      // The dialog opens from Yazdırma Başlıkları on its sheet tab; its Sayfa tab has the orientation.
      const openOnPage = async () => {
        await page.locator('.ribbon [data-control="Yazdırma Başlıkları"]').first().click();
        await dialog.waitFor();
        await dialog.getByRole('tab', { name: 'Sayfa', exact: true }).click();
      };
      await openOnPage();
      await dialog.getByLabel('Yatay').check();
      await dialog.getByRole('button', { name: 'Tamam' }).click();
      await eventually(() => dialog.count(), 0, 'applied and closed');
      const landscape = await previewCount(page);
      expectEqual(landscape !== '/ 3', true, `landscape changes the count (${landscape})`);
      // Fit to one page wide and tall.
      await openOnPage();
      await dialog.getByLabel('Sığdır:').check();
      await dialog.getByLabel('Sayfa genişliği').fill('1');
      await dialog.getByLabel('Sayfa yüksekliği').fill('1');
      await dialog.getByRole('button', { name: 'Tamam' }).click();
      await eventually(() => dialog.count(), 0, 'closed');
      expectEqual(await previewCount(page), '/ 1', 'fitted to one page');
      // A bad print area keeps the dialog open on the sheet tab.
      await page.locator('.ribbon [data-control="Yazdırma Başlıkları"]').first().click();
      await dialog.waitFor();
      await dialog.getByPlaceholder('ör. A1:K50;M1:P20').fill('A1:K50;XYZ');
      await dialog.getByRole('button', { name: 'Tamam' }).click();
      await eventually(() => dialog.getByRole('alert').textContent(), 'Yazdırma alanı geçersiz (ör. A1:K50; birden çok alan için A1:K50;M1:P20).', 'error shown');
      await page.keyboard.press('Escape');
      await eventually(() => dialog.count(), 0, 'Escape closes');
      // One undo step takes the fit back.
      await clickCell(page, 5, 5);
      await page.keyboard.press('Control+z');
      expectEqual(await previewCount(page), landscape, 'undo restores the landscape plan');
    })],
];
