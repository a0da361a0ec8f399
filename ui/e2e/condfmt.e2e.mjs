// End-to-end cases of conditional formatting: a rule made from the ribbon
// changes what the engine gives the cells and what the grid paints.
import { cellPoint, clickCell, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { AssertionError, eventually, expectEqual } from './harness.mjs';

/** What the engine's viewport gives a cell: its conditional format (or null). */
async function condFormat(engine, row, col) {
  return withBridge(engine, async (b) => {
    const wb = await b.call('kit.workbook');
    const vp = await b.call('kit.viewport', { sheetId: wb.activeSheetId, r0: row, r1: row, c0: col, c1: col });
    return (vp.cf ?? []).find((c) => c[0] === row && c[1] === col)?.[2] ?? null;
  });
}

async function rules(engine) {
  return withBridge(engine, async (b) => b.call('kit.conditionalRules', { sheetId: (await b.call('kit.workbook')).activeSheetId }));
}

/** The colour of one pixel of a page screenshot, as [r, g, b], decoded by the page itself. */
async function screenshotPixel(page, x, y) {
  const png = await page.screenshot({ clip: { x: Math.round(x), y: Math.round(y), width: 1, height: 1 } });
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(1, 1);
    const ctx = canvas.getContext('2d');
    ctx.drawImage(bitmap, 0, 0);
    return Array.from(ctx.getImageData(0, 0, 1, 1).data.slice(0, 3));
  }, png.toString('base64'));
}

const control = (page, name) => page.locator(`.ribbon [data-control="${name}"]`).first();
const drop = (page) => page.locator('[data-testid=rb-drop]').last();
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 6);

export const tests = [
  ['condfmt: "Büyüktür" from the ribbon fills the cells above the value, and undo takes it away', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 0, '3');
      await typeInto(page, 1, 0, '12');
      await typeInto(page, 2, 0, '7');
      await clickCell(page, 0, 0);
      await page.keyboard.press('Shift+ArrowDown');
      await page.keyboard.press('Shift+ArrowDown');

      // A pixel near the cell's corner, away from its text: white before the rule.
      const at = await cellPoint(page, 1, 0);
      const probe = { x: at.x - 40, y: at.y - 8 };
      const before = await screenshotPixel(page, probe.x, probe.y);

      await control(page, 'Koşullu Biçimlendirme').click();
      await drop(page).getByText('Büyüktür…', { exact: true }).click();
      const dialog = page.locator('[data-testid=cond-rule-dialog]');
      await dialog.locator('[data-testid=cond-value-0]').fill('5');
      await dialog.locator('[data-testid=cond-ok]').click();
      await eventually(() => dialog.count(), 0, 'dialog closed');

      expectEqual((await rules(engine)).length, 1, 'one rule');
      // Light red fill and dark red text (the dialog's first format) on 12 and 7, nothing on 3.
      await eventually(async () => (await condFormat(engine, 1, 0))?.s?.bg?.rgb, '#FFC7CE', 'A2 filled');
      await eventually(async () => (await condFormat(engine, 2, 0))?.s?.bg?.rgb, '#FFC7CE', 'A3 filled');
      expectEqual(await condFormat(engine, 0, 0), null, 'A1 untouched');

      await page.mouse.click(400, 500); // the selection's tint off the probed cell
      await clickCell(page, 6, 4);
      await eventually(async () => near(await screenshotPixel(page, probe.x, probe.y), [0xff, 0xc7, 0xce]), true, 'painted fill');
      if (near(before, [0xff, 0xc7, 0xce])) throw new AssertionError(`the cell was already red before the rule: ${before}`);

      // Editing the cell below the value takes its fill away.
      await typeInto(page, 1, 0, '2');
      await eventually(() => condFormat(engine, 1, 0), null, 'A2 no longer above 5');
      await clickCell(page, 6, 4);
      await eventually(async () => near(await screenshotPixel(page, probe.x, probe.y), [0xff, 0xc7, 0xce]), false, 'fill gone when the value drops');

      // Undo twice: the value, then the rule.
      await page.keyboard.press('Control+z');
      await eventually(async () => (await condFormat(engine, 1, 0))?.s?.bg?.rgb, '#FFC7CE', 'value back');
      await page.keyboard.press('Control+z');
      await eventually(async () => (await rules(engine)).length, 0, 'rule undone');
      expectEqual(await condFormat(engine, 1, 0), null, 'no format after undo');
    })],

  ['condfmt: data bars and icon sets from the ribbon; the rules panel lists and deletes', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      for (let r = 0; r < 4; r++) await typeInto(page, r, 1, String((r + 1) * 10));
      await clickCell(page, 0, 1);
      for (let r = 0; r < 3; r++) await page.keyboard.press('Shift+ArrowDown');
      await control(page, 'Koşullu Biçimlendirme').click();
      await drop(page).getByText('Mavi Veri Çubuğu', { exact: true }).click();
      await control(page, 'Koşullu Biçimlendirme').click();
      await drop(page).getByText('3 Ok (Renkli)', { exact: true }).click();
      await eventually(async () => (await condFormat(engine, 3, 1))?.bar?.end, 1, 'longest bar on the largest value');
      const low = await condFormat(engine, 0, 1);
      expectEqual([low?.bar?.end, low?.icon], [0.25, ['3Arrows', 0]], 'smallest value: a quarter bar, the down arrow');

      await control(page, 'Koşullu Biçimlendirme').click();
      await drop(page).getByText('Kuralları Yönet…', { exact: true }).click();
      const panel = page.locator('[data-testid=cond-panel]');
      await eventually(() => panel.locator('[data-testid=cond-rule]').count(), 2, 'two rules listed');
      expectEqual((await panel.locator('[data-testid=cond-rule]').first().textContent()).includes('Simge kümesi'), true, 'newest first');
      await panel.locator('[data-testid=cond-delete]').first().click();
      await eventually(() => panel.locator('[data-testid=cond-rule]').count(), 1, 'one left');
      await eventually(async () => (await condFormat(engine, 0, 1))?.icon ?? null, null, 'icons gone');
    })],
];
