// End-to-end cases of tables: Ekle > Tablo over a selection, then formulas with structured references.
import { cellPoint, clickCell, displayed, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { eventually, expectEqual } from './harness.mjs';

const DATA = [
  ['Ürün', 'Fiyat', 'Adet', 'Tutar'],
  ['Elma', 2, 10, null],
  ['Armut', 3, 5, null],
];

async function fill(engine) {
  await withBridge(engine, async (b) => {
    const wb = await b.call('kit.workbook');
    const value = {};
    DATA.forEach((row, r) => {
      value[r] = {};
      row.forEach((v, c) => {
        if (v !== null) value[r][c] = { v };
      });
    });
    await b.call('kit.command', {
      id: 'sheet.command.set-range-values',
      params: { subUnitId: wb.activeSheetId, range: { startRow: 0, startColumn: 0, endRow: DATA.length - 1, endColumn: 3 }, value },
    });
  });
}

async function sheetTables(engine) {
  return withBridge(engine, async (b) => (await b.call('kit.sheet', { sheetId: (await b.call('kit.workbook')).activeSheetId })).tables ?? []);
}

export const tests = [
  ['tables: Ekle > Tablo makes a table of the selection, structured references compute', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await fill(engine);
      await clickCell(page, 0, 0);
      const to = await cellPoint(page, 2, 3);
      await page.keyboard.down('Shift');
      await page.mouse.click(to.x, to.y);
      await page.keyboard.up('Shift');
      await page.click('[data-ribbon-tab=ekle]');
      await page.locator('.ribbon [data-control="Tablo"]').first().click();
      await eventually(async () => JSON.stringify((await sheetTables(engine)).map((t) => t.range)),
        JSON.stringify([{ startRow: 0, startColumn: 0, endRow: 2, endColumn: 3 }]), 'table range');
      const [table] = await sheetTables(engine);
      expectEqual(/^Tablo\d{4}$/.test(table.name), true, `table name ${table.name}`);

      await typeInto(page, 0, 5, `=TOPLA(${table.name}[Adet])`);
      await eventually(() => displayed(engine, 0, 5), '15', 'sum of a column');
      await typeInto(page, 1, 3, '=[@Fiyat]*[@Adet]');
      await eventually(() => displayed(engine, 1, 3), '20', 'this row');
      await typeInto(page, 1, 5, `=${table.name}[[#Başlıklar];[Fiyat]]`);
      await eventually(() => displayed(engine, 1, 5), 'Fiyat', 'header item');
    })],
];
