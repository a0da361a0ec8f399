// End-to-end cases of the data tools on the Veri tab: data validation (drop-down
// and refused entry), remove duplicates, text to columns and subtotals.
import { clickCell, displayed, statusText, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { eventually, expectEqual } from './harness.mjs';

async function fill(engine, rows) {
  await withBridge(engine, async (b) => {
    const wb = await b.call('kit.workbook');
    const value = {};
    let widest = 1;
    rows.forEach((row, r) => {
      value[r] = {};
      widest = Math.max(widest, row.length);
      row.forEach((v, c) => {
        if (v !== null) value[r][c] = { v };
      });
    });
    await b.call('kit.command', {
      id: 'sheet.command.set-range-values',
      params: { subUnitId: wb.activeSheetId, range: { startRow: 0, startColumn: 0, endRow: rows.length - 1, endColumn: widest - 1 }, value },
    });
  });
}

/** Shown texts of a block, row by row. */
async function texts(engine, rows, cols) {
  const out = [];
  for (let r = 0; r < rows; r++) {
    const line = [];
    for (let c = 0; c < cols; c++) line.push(await displayed(engine, r, c));
    out.push(line);
  }
  return JSON.stringify(out);
}

async function formulaAt(engine, row, col) {
  return withBridge(engine, async (b) => {
    const wb = await b.call('kit.workbook');
    const r = await b.call('kit.cellInput', { sheetId: wb.activeSheetId, row, col });
    return r.text;
  });
}

/** Wide enough for every Veri group to show open. */
const WIDE = { viewport: { width: 1700, height: 800 } };

const control = (page, name) => page.locator(`.ribbon [data-control="${name}"], .ribbon [aria-label="${name}"], .ribbon [title^="${name}"]`).first();

async function veri(page, name) {
  await page.click('[data-ribbon-tab=veri]');
  // A group the width could not hold opens from its own button first.
  if (!(await control(page, name).isVisible())) {
    const group = page.locator('.ribbon .rb-group.collapsed[data-group="Ana Hat"] button');
    if (await group.count()) await group.click();
  }
  await control(page, name).click();
}

/** Selects from (r0, c0) to (r1, c1) with the keyboard. */
async function select(page, r0, c0, r1, c1) {
  await clickCell(page, r0, c0);
  for (let i = r0; i < r1; i++) await page.keyboard.press('Shift+ArrowDown');
  for (let i = c0; i < c1; i++) await page.keyboard.press('Shift+ArrowRight');
}

export const tests = [
  ['data: a list validation from the dialog gives a drop-down and refuses a value not on the list', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await select(page, 0, 1, 2, 1);
      await veri(page, 'Veri Doğrulama');
      const dialog = page.locator('[data-testid=dv-dialog]');
      await dialog.waitFor();
      await page.selectOption('[data-testid=dv-type]', 'list');
      await page.fill('[data-testid=dv-source]', 'Evet;Hayır');
      await page.click('[data-testid=dv-tab-error]');
      await page.fill('[data-testid=dv-error]', 'Yalnızca Evet ya da Hayır');
      await page.click('[data-testid=dv-ok]');
      await dialog.waitFor({ state: 'detached' });

      // The arrow of the active cell opens the list; a choice is written.
      await clickCell(page, 1, 1);
      await page.locator('[data-testid=dv-arrow]').click();
      const items = await page.locator('[data-testid=dv-list] li').allTextContents();
      expectEqual(JSON.stringify(items), JSON.stringify(['Evet', 'Hayır']), 'drop-down items');
      await page.locator('[data-testid=dv-list] li', { hasText: 'Hayır' }).click();
      await eventually(() => displayed(engine, 1, 1), 'Hayır', 'chosen value');

      // A value off the list is refused with the rule's Turkish message; İptal keeps the cell as it was.
      await typeInto(page, 2, 1, 'Belki');
      const alert = page.locator('[data-testid=dv-alert]');
      await alert.waitFor();
      expectEqual(await page.locator('[data-testid=dv-alert-message]').textContent(), 'Yalnızca Evet ya da Hayır', 'alert text');
      await page.click('[data-testid=dv-alert-cancel]');
      await alert.waitFor({ state: 'detached' });
      expectEqual(await displayed(engine, 2, 1), '', 'refused value not written');
      // A listed value in other letter case passes.
      await typeInto(page, 2, 1, 'evet');
      await eventually(() => displayed(engine, 2, 1), 'evet', 'accepted value');
      // Outside the rule anything goes.
      await typeInto(page, 5, 1, 'Belki');
      await eventually(() => displayed(engine, 5, 1), 'Belki', 'cell without a rule');
    }, WIDE)],

  ['data: a warning rule asks, and Evet keeps the value', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await clickCell(page, 0, 0);
      await veri(page, 'Veri Doğrulama');
      await page.locator('[data-testid=dv-dialog]').waitFor();
      await page.selectOption('[data-testid=dv-type]', 'whole');
      await page.selectOption('[data-testid=dv-operator]', 'between');
      await page.fill('[data-testid=dv-formula1]', '1');
      await page.fill('[data-testid=dv-formula2]', '10');
      await page.click('[data-testid=dv-tab-error]');
      await page.selectOption('[data-testid=dv-style]', 'warning');
      await page.click('[data-testid=dv-ok]');
      // The rule must be in place before the value is typed.
      await eventually(() => page.locator('[data-testid=dv-dialog]').count(), 0, 'dialog closed');
      await eventually(() => withBridge(engine, (b) => b.call('validation.cell', { row: 0, col: 0 })).then((r) => !!r?.rule, () => false), true, 'rule in place');
      await typeInto(page, 0, 0, '50');
      await page.locator('[data-testid=dv-alert]').waitFor();
      await page.click('[data-testid=dv-alert-yes]');
      await eventually(() => displayed(engine, 0, 0), '50', 'value kept after Evet');
      // Circling finds it.
      await veri(page, 'Veri Doğrulama');
      await page.click('[data-testid=dv-circle]');
      await eventually(() => page.locator('[data-testid=dv-circle]').count(), 1, 'one circle');
    }, WIDE)],

  ['data: Yinelenenleri Kaldır drops repeated rows and reports the count', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await fill(engine, [['No', 'Ad'], [1, 'a'], [1, 'a'], [2, 'b']]);
      await select(page, 0, 0, 3, 1);
      await veri(page, 'Yinelenenleri Kaldır');
      await page.locator('[data-testid=dup-dialog]').waitFor();
      await page.click('[data-testid=dup-ok]');
      await eventually(() => texts(engine, 4, 2), JSON.stringify([['No', 'Ad'], ['1', 'a'], ['2', 'b'], ['', '']]), 'rows after removal');
      await eventually(async () => (await statusText(page)).startsWith('1 yinelenen satır kaldırıldı'), true, 'status');
      await page.keyboard.press('Control+Z');
      await eventually(() => texts(engine, 4, 2), JSON.stringify([['No', 'Ad'], ['1', 'a'], ['1', 'a'], ['2', 'b']]), 'one undo step');
    }, WIDE)],

  ['data: Metni Sütunlara Dönüştür splits at semicolons and reads Turkish numbers', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await fill(engine, [['Ali;1.234,5'], ['Ayşe;12,25']]);
      await select(page, 0, 0, 1, 0);
      await veri(page, 'Metni Sütunlara Dönüştür');
      await page.locator('[data-testid=split-dialog]').waitFor();
      await page.click('[data-testid=split-ok]');
      await eventually(() => texts(engine, 2, 2), JSON.stringify([['Ali', '1234,5'], ['Ayşe', '12,25']]), 'split cells');
      await eventually(async () => (await statusText(page)).startsWith('Metin sütunlara dönüştürüldü'), true, 'status');
    }, WIDE)],

  ['data: Alt Toplam adds a total under each group and a grand total', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await fill(engine, [['Bölge', 'Tutar'], ['Ege', 10], ['Ege', 20], ['Marmara', 5]]);
      await select(page, 0, 0, 3, 1);
      await veri(page, 'Alt Toplam');
      await page.locator('[data-testid=subtotal-dialog]').waitFor();
      await page.click('[data-testid=subtotal-ok]');
      await eventually(() => displayed(engine, 6, 0), 'Genel Toplam', 'grand total label');
      await eventually(() => texts(engine, 7, 2), JSON.stringify([['Bölge', 'Tutar'], ['Ege', '10'], ['Ege', '20'], ['Ege Toplam', '30'],
        ['Marmara', '5'], ['Marmara Toplam', '5'], ['Genel Toplam', '35']]), 'totals');
      // The group total is a formula over the group's rows, not a fixed number.
      expectEqual(/^=(SUBTOTAL|ALTTOPLAM)\(9[;,]B2:B3\)$/.test(await formulaAt(engine, 3, 1)), true, 'group formula');
      await page.keyboard.press('Control+Z');
      await eventually(() => texts(engine, 5, 2), JSON.stringify([['Bölge', 'Tutar'], ['Ege', '10'], ['Ege', '20'], ['Marmara', '5'], ['', '']]), 'one undo step');
    }, WIDE)],
];
