// End-to-end cases of the AutoFilter and the custom sort through the ribbon's Veri tab.
import { clickCell, withApp, withBridge, HEADER_W, HEADER_H, COL_W, ROW_H } from './app.e2e.mjs';
import { eventually, expectEqual } from './harness.mjs';

const DATA = [
  ['Ad', 'Tutar'],
  ['şeker', 30],
  ['cam', 20],
  ['çay', 10],
  ['ılık', 40],
  ['çay', 50],
];

async function fill(engine) {
  await withBridge(engine, async (b) => {
    const wb = await b.call('kit.workbook');
    const value = {};
    DATA.forEach((row, r) => {
      value[r] = {};
      row.forEach((v, c) => (value[r][c] = { v }));
    });
    await b.call('kit.command', {
      id: 'sheet.command.set-range-values',
      params: { subUnitId: wb.activeSheetId, range: { startRow: 0, startColumn: 0, endRow: DATA.length - 1, endColumn: 1 }, value },
    });
  });
}

/** Rows the engine reports hidden (by hand or by the filter), 0-based. */
async function hiddenRows(engine) {
  return withBridge(engine, async (b) => {
    const info = await b.call('kit.sheet', { sheetId: (await b.call('kit.workbook')).activeSheetId });
    return info.rows.filter((r) => r[2]).map((r) => r[0]);
  });
}

async function sheetFilter(engine) {
  return withBridge(engine, async (b) => (await b.call('kit.sheet', { sheetId: (await b.call('kit.workbook')).activeSheetId })).filter ?? null);
}

async function columnTexts(engine, col) {
  return withBridge(engine, async (b) => {
    const wb = await b.call('kit.workbook');
    const vp = await b.call('kit.viewport', { sheetId: wb.activeSheetId, r0: 0, r1: DATA.length - 1, c0: col, c1: col });
    return vp.cells.map((c) => c[2]);
  });
}

const control = (page, name) => page.locator(`.ribbon [data-control="${name}"]`).first();

/** Presses the filter button of header column `col` (row 0). */
async function openDropDown(page, col) {
  const box = await page.locator('.grid-scroller').boundingBox();
  const menu = page.locator('[data-testid=filter-menu]');
  // The buttons appear once the window has the sheet's new record: press again until the menu opens.
  for (let i = 0; i < 20 && !(await menu.isVisible()); i++) {
    await page.mouse.click(box.x + HEADER_W + (col + 1) * COL_W - 10, box.y + HEADER_H + ROW_H / 2);
    await menu.waitFor({ timeout: 500 }).catch(() => undefined);
  }
  await menu.waitFor();
}

export const tests = [
  ['filter: the ribbon turns it on, a value unticked hides its rows, Temizle shows them, Filtre turns it off', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await fill(engine);
      await clickCell(page, 1, 0);
      await page.click('[data-ribbon-tab=veri]');
      await control(page, 'Filtre').click();
      await eventually(async () => JSON.stringify((await sheetFilter(engine))?.range ?? null),
        JSON.stringify({ startRow: 0, startColumn: 0, endRow: 5, endColumn: 1 }), 'filter range');

      await openDropDown(page, 0);
      // The list is in Turkish order, duplicates once.
      const texts = await page.locator('[data-testid=filter-item]').evaluateAll((els) => els.map((e) => e.dataset.text));
      expectEqual(JSON.stringify(texts), JSON.stringify(['cam', 'çay', 'ılık', 'şeker']), 'value list');
      await page.locator('[data-testid=filter-item][data-text="çay"]').uncheck();
      await page.click('[data-testid=filter-ok]');
      await eventually(async () => JSON.stringify(await hiddenRows(engine)), JSON.stringify([3, 5]), 'hidden rows');
      await eventually(async () => JSON.stringify((await sheetFilter(engine)).filtered), JSON.stringify([0]), 'filtered columns');

      // A number condition on the second column narrows further.
      await openDropDown(page, 1);
      await page.selectOption('[data-testid=filter-condition]', 'greaterThan');
      await page.fill('[data-testid=filter-value]', '25');
      await page.click('[data-testid=filter-apply]');
      await eventually(async () => JSON.stringify(await hiddenRows(engine)), JSON.stringify([2, 3, 5]), 'hidden rows after the condition');

      await control(page, 'Temizle').click();
      await eventually(async () => JSON.stringify(await hiddenRows(engine)), '[]', 'rows after Temizle');
      expectEqual(JSON.stringify((await sheetFilter(engine)).filtered), '[]', 'no filtered column');

      await page.keyboard.press('Control+Shift+L');
      await eventually(async () => await sheetFilter(engine), null, 'filter after Ctrl+Shift+L');
    })],

  ['filter: the drop-down sorts, and the custom sort dialog sorts by two levels', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await fill(engine);
      await clickCell(page, 0, 0);
      await page.keyboard.press('Control+Shift+L');
      await eventually(async () => !!(await sheetFilter(engine)), true, 'filter on');
      await openDropDown(page, 0);
      await page.click('[data-testid=filter-sort-asc]');
      await eventually(async () => JSON.stringify(await columnTexts(engine, 0)), JSON.stringify(['Ad', 'cam', 'çay', 'çay', 'ılık', 'şeker']), 'sorted A→Z');

      await clickCell(page, 2, 1);
      await page.click('[data-ribbon-tab=veri]');
      await control(page, 'Sırala').click();
      const dialog = page.locator('[data-testid=sort-dialog]');
      await dialog.waitFor();
      await page.selectOption('[data-testid=sort-column] >> nth=0', '0');
      await page.selectOption('[data-testid=sort-order] >> nth=0', 'desc');
      await page.click('[data-testid=sort-add]');
      await page.selectOption('[data-testid=sort-column] >> nth=1', '1');
      await page.selectOption('[data-testid=sort-order] >> nth=1', 'desc');
      await page.click('[data-testid=sort-ok]');
      await eventually(async () => JSON.stringify(await columnTexts(engine, 1)), JSON.stringify(['Tutar', '30', '40', '50', '10', '20']), 'sorted by name Z→A, then amount');
    })],
];
