// End-to-end cases of the print dialog: the preview, paging, and the document handed to printing.
import { cellPoint, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { eventually, expectEqual } from './harness.mjs';

const dialog = (page) => page.locator('[data-testid=print-dialog]');

/** Records, instead of printing, how many pages each print document held. */
async function catchPrints(page) {
  await page.evaluate(() => {
    window.__printed = [];
    new MutationObserver((changes) => {
      for (const c of changes) {
        for (const node of c.addedNodes) {
          if (node.id !== 'telvo-print-frame') continue;
          node.addEventListener('load', () => {
            node.contentWindow.print = () => window.__printed.push(node.contentDocument.querySelectorAll('section.pp').length);
          });
        }
      }
    }).observe(document.body, { childList: true });
  });
}

/** The page-break overlay's alpha at a cell's centre (0 where nothing is drawn). */
async function overlayAlpha(page, row, col) {
  const p = await cellPoint(page, row, col);
  return page.evaluate(({ x, y }) => {
    const canvas = document.querySelector('canvas.grid-overlay');
    const box = canvas.getBoundingClientRect();
    const scale = canvas.width / box.width;
    return canvas.getContext('2d').getImageData(Math.round((x - box.left) * scale), Math.round((y - box.top) * scale), 1, 1).data[3];
  }, p);
}

export const tests = [
  ['Sayfa Sonu Önizlemesi greys what lies outside the printed area and follows edits', (browser) =>
    withApp(browser, async ({ page }) => {
      await typeInto(page, 0, 0, 'a');
      await typeInto(page, 2, 1, 'b');
      await page.click('[data-ribbon-tab=gorunum]');
      await page.locator('.ribbon [data-control="Sayfa Sonu Önizlemesi"]').first().click();
      // A1:B3 prints; D6 lies outside it.
      await eventually(async () => (await overlayAlpha(page, 5, 3)) > 0, true, 'outside greyed');
      expectEqual(await overlayAlpha(page, 1, 0), 0, 'inside the area left clear');
      // An edit further out widens the area a moment later.
      await typeInto(page, 5, 3, 'c');
      await eventually(async () => overlayAlpha(page, 4, 2), 0, 'C5 inside the grown area');
      // Normal turns the display off.
      await page.locator('.ribbon [data-control="Normal"]').first().click();
      await eventually(async () => overlayAlpha(page, 8, 6), 0, 'display off');
    })],

  ['Ctrl+P on an empty sheet: nothing to print, the print button disabled', (browser) =>
    withApp(browser, async ({ page }) => {
      await page.keyboard.press('Control+p');
      await dialog(page).waitFor();
      await eventually(() => page.locator('[data-testid=print-empty]').textContent(), 'Yazdıracak bir şey bulamadık.', 'empty stage');
      expectEqual(await page.locator('[data-testid=print-go]').isDisabled(), true, 'print disabled');
      await page.keyboard.press('Escape');
      await eventually(() => dialog(page).count(), 0, 'closed');
    })],

  ['Print preview pages through the plan and prints the chosen pages', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 0, '1234,5');
      // Row 100 makes three A4 pages of 40 rows.
      await withBridge(engine, (b) => b.call('kit.commitEdit', { row: 99, col: 0, text: 'son' }));
      await page.keyboard.press('Control+p');
      await dialog(page).waitFor();
      await eventually(() => page.locator('[data-testid=print-count]').textContent(), '/ 3', 'page count');
      // The preview shows the value as the sheet does.
      await eventually(
        async () => (await page.locator('[data-testid=print-preview]').getAttribute('srcdoc'))?.includes('>1234,5<'),
        true,
        'displayed value on page 1',
      );
      await page.click('[aria-label="Sonraki Sayfa"]');
      await page.click('[aria-label="Sonraki Sayfa"]');
      await eventually(() => page.locator('[data-testid=print-page]').inputValue(), '3', 'last page');
      await eventually(
        async () => (await page.locator('[data-testid=print-preview]').getAttribute('srcdoc'))?.includes('>son<'),
        true,
        'page 3 holds row 100',
      );
      expectEqual(await page.locator('[aria-label="Sonraki Sayfa"]').isDisabled(), true, 'no page after the last');
      // Pages 2–3, two copies, not collated: four pages go to the printer.
      await catchPrints(page);
      await page.fill('[data-testid=print-from]', '2');
      await page.fill('[data-testid=print-to]', '3');
      await page.fill('[data-testid=print-copies]', '2');
      await page.selectOption('[data-testid=print-collate]', 'no');
      await page.click('[data-testid=print-go]');
      await eventually(() => page.evaluate(() => window.__printed), [4], 'printed pages');
      await eventually(() => dialog(page).count(), 0, 'closed after printing');
    })],
];
