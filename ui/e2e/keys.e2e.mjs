// End-to-end cases of Excel keyboard and mouse habits: F4, F9, autofit, dragging cells by their border, Alt key tips.
import { COL_W, HEADER_H, HEADER_W, ROW_H, cellPoint, clickCell, displayed, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { eventually, expectEqual } from './harness.mjs';

async function sheetInfo(engine) {
  return withBridge(engine, async (b) => b.call('kit.sheet', { sheetId: (await b.call('kit.workbook')).activeSheetId }));
}

async function cellInput(engine, row, col) {
  return withBridge(engine, async (b) => (await b.call('kit.cellInput', { sheetId: (await b.call('kit.workbook')).activeSheetId, row, col })).text);
}

const widthOf = (info, col) => info.columns.find((c) => c[0] === col)?.[1];

export const tests = [
  ['F4 steps a reference through its $ forms while typing a formula; F9 recalculates', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await clickCell(page, 0, 0);
      await page.keyboard.type('=B1');
      await page.keyboard.press('F4');
      await eventually(() => page.locator('[data-testid=cell-editor]').inputValue(), '=$B$1', 'first F4');
      await page.keyboard.press('F4');
      await page.keyboard.press('F4');
      await page.keyboard.press('End');
      await page.keyboard.type('*2');
      await page.keyboard.press('Enter');
      await eventually(() => cellInput(engine, 0, 0), '=$B1*2', 'formula after three F4');

      // S_SAYI_ÜRET changes only when something recalculates: F9 does.
      await typeInto(page, 2, 0, '=S_SAYI_ÜRET()');
      const before = await displayed(engine, 2, 0);
      await clickCell(page, 5, 5);
      await page.keyboard.press('F9');
      await eventually(async () => (await displayed(engine, 2, 0)) !== before, true, 'recalculated by F9');
    })],

  ['double-click on a column border fits the column to its longest text', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 1, 'Kısa');
      await typeInto(page, 1, 1, 'Bu hücrede oldukça uzun bir metin var');
      const box = await page.locator('.grid-scroller').boundingBox();
      // The border between B and C in the column header.
      await page.mouse.dblclick(box.x + HEADER_W + 2 * COL_W, box.y + HEADER_H / 2);
      await eventually(async () => (widthOf(await sheetInfo(engine), 1) ?? COL_W) > 200, true, 'column B widened');
      const wide = widthOf(await sheetInfo(engine), 1);
      // Undo gives the default width back in one step.
      await clickCell(page, 4, 4);
      await page.keyboard.press('Control+z');
      await eventually(async () => widthOf(await sheetInfo(engine), 1) ?? COL_W, COL_W, 'undone');
      if (wide > 400) throw new Error(`column B too wide: ${wide}`);
    })],

  ['dragging a selection by its border moves the cells; onto filled cells it asks first', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 0, '5');
      await typeInto(page, 1, 0, '=A1*2');
      await typeInto(page, 3, 3, 'dolu');
      await clickCell(page, 0, 0);
      await page.keyboard.press('Shift+ArrowDown');
      // Grab A1:A2 at its right border and drop it one column over (B1:B2, empty).
      const a1 = await cellPoint(page, 0, 0);
      const grabX = a1.x + COL_W / 2 - 1;
      await page.mouse.move(grabX, a1.y);
      await page.mouse.down();
      await page.mouse.move(grabX + COL_W / 2, a1.y, { steps: 3 });
      await page.mouse.move(grabX + COL_W, a1.y, { steps: 3 });
      await page.mouse.up();
      await eventually(async () => [await displayed(engine, 0, 0), await displayed(engine, 0, 1), await displayed(engine, 1, 1)], ['', '5', '10'], 'moved to B');
      expectEqual(await cellInput(engine, 1, 1), '=B1*2', 'a moved formula follows the cell it uses, moved with it');
      await eventually(() => page.locator('[data-testid=name-box]').textContent(), 'B1:B2', 'the moved cells are selected');

      // Now onto D3:D4, where D4 holds data: the question comes; "İptal" leaves everything.
      const b1 = await cellPoint(page, 0, 1);
      const gx = b1.x + COL_W / 2 - 1;
      const drag = async () => {
        await page.mouse.move(gx, b1.y);
        await page.mouse.down();
        await page.mouse.move(gx + COL_W, b1.y + ROW_H, { steps: 4 });
        await page.mouse.move(gx + 2 * COL_W, b1.y + 2 * ROW_H, { steps: 4 });
        await page.mouse.up();
      };
      await drag();
      const dialog = page.locator('[data-testid=question-dialog]');
      await dialog.waitFor();
      expectEqual((await dialog.textContent()).includes('Burada zaten veri var. Değiştirmek istiyor musunuz?'), true, 'the question');
      expectEqual(await dialog.getAttribute('aria-label'), 'Hücrelerin üzerine yazılsın mı', 'accessible name');
      expectEqual(await dialog.locator('button').allTextContents(), ['İptal', 'Tamam'], 'buttons');
      expectEqual(await dialog.locator('[data-testid=dialog-confirm]').evaluate((b) => b === document.activeElement), true, 'Tamam has the focus');
      await dialog.locator('[data-testid=dialog-cancel]').click();
      await eventually(async () => [await displayed(engine, 0, 1), await displayed(engine, 3, 3)], ['5', 'dolu'], 'no leaves all');
      await drag();
      await dialog.locator('[data-testid=dialog-confirm]').click();
      await eventually(async () => [await displayed(engine, 0, 1), await displayed(engine, 2, 3), await displayed(engine, 3, 3)], ['', '5', '10'], 'yes moves');
    })],

  ['Alt shows key tips: a letter opens its tab, a tip presses its control, Escape steps back', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await clickCell(page, 0, 0);
      await page.keyboard.press('Alt');
      const tips = page.locator('[data-testid=keytips]');
      await eventually(() => tips.getAttribute('data-level'), 'tabs', 'tab tips shown');
      expectEqual((await tips.locator('.keytip').allTextContents()).join(''), 'DGESMVRWO', 'a letter per tab');
      await page.keyboard.press('v');
      await eventually(() => page.locator('[data-testid=ribbon]').getAttribute('data-tab'), 'veri', 'Veri opened');
      await eventually(() => tips.getAttribute('data-level'), 'controls', 'control tips shown');
      await page.keyboard.press('Escape');
      await eventually(() => tips.getAttribute('data-level'), 'tabs', 'back to the tabs');
      await page.keyboard.press('Escape');
      await eventually(() => tips.count(), 0, 'tips gone');
      // Typing afterwards goes to the grid again.
      await page.keyboard.type('7');
      await page.keyboard.press('Enter');
      await eventually(() => displayed(engine, 0, 0), '7', 'typed into A1');
    })],
];
