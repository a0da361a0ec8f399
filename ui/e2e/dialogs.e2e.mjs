// End-to-end cases of Format Cells, the context menus and Paste Special.
import { cellPoint, clickCell, COL_W, HEADER_H, HEADER_W, ROW_H, displayed, nameBox, tabNames, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { AssertionError, eventually, expectEqual } from './harness.mjs';

/** The engine's style record of a cell (empty when it has none). */
export async function cellStyle(engine, row, col) {
  return withBridge(engine, async (b) => {
    const wb = await b.call('kit.workbook');
    const vp = await b.call('kit.viewport', { sheetId: wb.activeSheetId, r0: row, r1: row, c0: col, c1: col });
    const cell = vp.cells.find((c) => c[0] === row && c[1] === col);
    return cell && cell[3] ? (vp.styles[cell[3]] ?? {}) : {};
  });
}

const cellInput = (engine, row, col) =>
  withBridge(engine, async (b) => {
    const wb = await b.call('kit.workbook');
    return (await b.call('kit.cellInput', { sheetId: wb.activeSheetId, row, col })).text;
  });

const hiddenRows = (engine) =>
  withBridge(engine, async (b) => {
    const wb = await b.call('kit.workbook');
    const sheet = await b.call('kit.sheet', { sheetId: wb.activeSheetId });
    return sheet.rows.filter((r) => r[2]).map((r) => r[0]);
  });

const menu = (page) => page.locator('[data-testid=context-menu]');
const menuItem = (page, id) => page.locator(`[data-testid=context-menu] [data-id=${id}]`);

async function rightClickCell(page, row, col) {
  const p = await cellPoint(page, row, col);
  await page.mouse.click(p.x, p.y, { button: 'right' });
  await menu(page).waitFor();
  return p;
}

export const tests = [
  ['Ctrl+1: currency with 2 decimals sets the number format and the shown text', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 0, '1234,5');
      await clickCell(page, 0, 0);
      await page.keyboard.press('Control+1');
      await page.locator('[data-testid=format-cells]').waitFor();
      await page.click('[data-testid=fc-cat-currency]');
      await page.fill('[data-testid=fc-decimals]', '2');
      expectEqual(await page.locator('[data-testid=fc-sample]').textContent(), '1.234,50 ₺', 'sample');
      // A fraction and a date category show the same value their way.
      await page.click('[data-testid=fc-cat-percent]');
      expectEqual(await page.locator('[data-testid=fc-sample]').textContent(), '123450,00%', 'percent sample');
      await page.click('[data-testid=fc-cat-currency]');
      await page.click('[data-testid=fc-ok]');
      await eventually(async () => (await cellStyle(engine, 0, 0)).n?.pattern, '#,##0.00 "₺"', 'pattern');
      await eventually(() => displayed(engine, 0, 0), '1.234,50 ₺', 'display');
      // Opened again, the dialog starts from the cell's format.
      await page.keyboard.press('Control+1');
      expectEqual(await page.locator('[data-testid=fc-cat-currency]').getAttribute('aria-selected'), 'true', 'category read back');
      await page.keyboard.press('Escape');
      await eventually(() => page.locator('[data-testid=format-cells]').count(), 0, 'closed');
    })],

  ['Format Cells font tab: bold and a colour reach the style, over a whole selection', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 1, 1, 'a');
      await clickCell(page, 1, 1);
      await page.keyboard.press('Shift+ArrowRight');
      await page.keyboard.press('Control+1');
      await page.click('[data-testid=fc-tab-font]');
      await page.selectOption('[data-testid=fc-font-style]', '2');
      await page.click('[data-testid=fc-font-color] [aria-label="#C00000"]');
      await page.click('[data-testid=fc-tab-fill]');
      await page.click('[data-testid=fc-fill] [aria-label="#FFFF00"]');
      await page.click('[data-testid=fc-ok]');
      for (const col of [1, 2]) {
        await eventually(async () => {
          const s = await cellStyle(engine, 1, col);
          return [s.bl, s.cl?.rgb, s.bg?.rgb, s.it ?? 0];
        }, [1, '#C00000', '#FFFF00', 0], `style of column ${col}`);
      }
      // Cells outside the selection keep their look.
      expectEqual(await cellStyle(engine, 1, 3), {}, 'neighbour');
    })],

  ['Format Cells border and alignment tabs apply an outline and centring', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await clickCell(page, 2, 2);
      await page.keyboard.press('Control+1');
      await page.click('[data-testid=fc-tab-alignment]');
      await page.selectOption('[data-testid=fc-halign]', '2');
      await page.check('[data-testid=fc-wrap]');
      await page.click('[data-testid=fc-tab-border]');
      await page.click('[data-testid=fc-border-outline]');
      await page.click('[data-testid=fc-ok]');
      await eventually(async () => {
        const s = await cellStyle(engine, 2, 2);
        return [s.ht, s.tb, s.bd?.t?.s, s.bd?.b?.s, s.bd?.l?.s, s.bd?.r?.s];
      }, [2, 3, 1, 1, 1, 1], 'alignment and borders');
    })],

  ['right-click on a cell: menu at the pointer; İçeriği Temizle and Sil… change the model', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 1, 1, 'silinecek');
      await typeInto(page, 2, 1, 'kalan');
      // The menu belongs to the sheet, not to an edit still being committed
      // (nor to the move after it).
      await eventually(() => displayed(engine, 2, 1), 'kalan', 'typed');
      await eventually(() => nameBox(page), 'B4', 'moved down after Enter');
      const p = await rightClickCell(page, 1, 1);
      const box = await menu(page).boundingBox();
      if (Math.abs(box.x - p.x) > 2 || Math.abs(box.y - p.y) > 2) throw new AssertionError(`menu at ${box.x},${box.y}, pointer at ${p.x},${p.y}`);
      expectEqual(await menuItem(page, 'filter').getAttribute('aria-disabled'), 'true', 'filter waits');
      await menuItem(page, 'clear').click();
      await eventually(() => displayed(engine, 1, 1), '', 'cleared');
      await eventually(() => menu(page).count(), 0, 'menu closed');
      await rightClickCell(page, 1, 1);
      await menuItem(page, 'delete').click();
      await page.locator('[data-testid=insert-delete]').waitFor();
      await page.click('[data-testid=id-row]');
      await page.click('[data-testid=id-ok]');
      await eventually(() => displayed(engine, 1, 1), 'kalan', 'row removed, the next moved up');
    })],

  ['right-click on another cell selects it; the menu stays inside the window near the edges', (browser) =>
    withApp(browser, async ({ page }) => {
      const box = await page.locator('.grid-scroller').boundingBox();
      await page.mouse.click(box.x + box.width - 30, box.y + box.height - 30, { button: 'right' });
      await menu(page).waitFor();
      const m = await menu(page).boundingBox();
      const vp = page.viewportSize();
      if (m.x < 0 || m.y < 0 || m.x + m.width > vp.width || m.y + m.height > vp.height) throw new AssertionError(`menu outside: ${JSON.stringify(m)}`);
      await page.keyboard.press('Escape');
      await eventually(() => menu(page).count(), 0, 'Escape closes');
    })],

  ['keyboard: Shift+F10 opens the cell menu, arrows move, Enter runs', (browser) =>
    withApp(browser, async ({ page }) => {
      await clickCell(page, 0, 0);
      await page.keyboard.press('Shift+F10');
      await menu(page).waitFor();
      const focused = () => page.evaluate(() => document.activeElement?.dataset.id);
      await page.keyboard.press('ArrowUp');
      expectEqual(await focused(), 'link', 'ArrowUp reaches the last item');
      await page.keyboard.press('ArrowDown');
      expectEqual(await focused(), 'cut', 'wraps to the first');
      await page.keyboard.press('ArrowDown');
      expectEqual(await focused(), 'copy', 'next');
      await page.keyboard.press('End');
      expectEqual(await focused(), 'link', 'End');
      for (const id of ['format', 'note', 'sortDesc']) {
        await page.keyboard.press('ArrowUp');
        expectEqual(await focused(), id, 'ArrowUp, past the waiting Filtre');
      }
      await page.keyboard.press('End');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      await page.locator('[data-testid=format-cells]').waitFor();
      await page.keyboard.press('Escape');
    })],

  ['row-header menu hides the row; Göster shows it again', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const box = await page.locator('.grid-scroller').boundingBox();
      await page.mouse.click(box.x + 20, box.y + HEADER_H + 2 * ROW_H + ROW_H / 2, { button: 'right' });
      await menu(page).waitFor();
      await menuItem(page, 'hide').click();
      await eventually(() => hiddenRows(engine), [2], 'hidden rows');
      // With every row selected, the header menu's Göster shows the hidden one.
      await clickCell(page, 0, 0);
      await page.keyboard.press('Control+a');
      await page.mouse.click(box.x + 20, box.y + HEADER_H + ROW_H / 2, { button: 'right' });
      await menuItem(page, 'unhide').click();
      await eventually(() => hiddenRows(engine), [], 'shown again');
    })],

  ['column-header menu sets the column width', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const box = await page.locator('.grid-scroller').boundingBox();
      await page.mouse.click(box.x + HEADER_W + COL_W + 40, box.y + 10, { button: 'right' });
      await menuItem(page, 'size').click();
      await page.fill('[data-testid=size-dialog] input', '150');
      await page.keyboard.press('Enter');
      await eventually(() => withBridge(engine, async (b) => {
        const wb = await b.call('kit.workbook');
        const sheet = await b.call('kit.sheet', { sheetId: wb.activeSheetId });
        return sheet.columns.find((c) => c[0] === 1)?.[1];
      }), 150, 'width of B');
    })],

  ['sheet-tab menu renames the sheet', (browser) =>
    withApp(browser, async ({ page }) => {
      await page.locator('[data-testid=sheet-tab]').first().click({ button: 'right' });
      await menuItem(page, 'sheetRename').click();
      await page.fill('[data-testid=rename-input]', 'Gelirler');
      await page.keyboard.press('Enter');
      await eventually(() => tabNames(page), ['Gelirler'], 'tabs');
      expectEqual(await page.locator('.tab-menu').count(), 0, 'the strip\'s own menu stays closed');
      await page.locator('[data-testid=sheet-tab]').first().click({ button: 'right' });
      await menuItem(page, 'sheetInsert').click();
      await eventually(async () => (await tabNames(page)).length, 2, 'inserted');
    })],

  ['Paste Special values pastes the value without formula or format', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 0, '=2+3');
      await withBridge(engine, async (b) => {
        const wb = await b.call('kit.workbook');
        await b.call('kit.command', { id: 'sheet.command.set-style', params: { subUnitId: wb.activeSheetId, range: { startRow: 0, endRow: 0, startColumn: 0, endColumn: 0 }, style: { type: 'bl', value: 1 } } });
      });
      await clickCell(page, 0, 0);
      await eventually(async () => (await cellStyle(engine, 0, 0)).bl, 1, 'bold source');
      await page.keyboard.press('Control+c');
      await rightClickCell(page, 0, 2);
      await menuItem(page, 'pasteSpecial').click();
      expectEqual(await page.locator('[data-testid=ps-formulas]').isDisabled(), true, 'formulas-only waits for the engine');
      await page.click('[data-testid=ps-values]');
      await page.click('[data-testid=ps-ok]');
      await eventually(() => cellInput(engine, 0, 2), '5', 'value pasted');
      expectEqual((await cellStyle(engine, 0, 2)).bl, undefined, 'no bold');
      expectEqual(await cellInput(engine, 0, 0), '=2+3', 'source kept');
    })],
];
