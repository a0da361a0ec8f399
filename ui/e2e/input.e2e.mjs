// End-to-end cases of text that arrives without key presses (input methods, compose keys) and of the sheet tab bar.
import { clickCell, displayed, withApp, withBridge } from './app.e2e.mjs';
import { AssertionError, eventually, expectEqual } from './harness.mjs';

/** Commits `text` through an input method: a composition shown in steps, then the committed text. */
async function compose(cdp, page, text) {
  for (let i = 1; i <= text.length; i++) {
    await cdp.send('Input.imeSetComposition', { text: text.slice(0, i), selectionStart: i, selectionEnd: i });
  }
  await page.keyboard.insertText(text);
}

const sheetOrder = (engine) => withBridge(engine, async (b) => (await b.call('kit.workbook')).sheets.map((s) => s.name));

export const tests = [
  ['text from input methods lands in the active cell, in order, and Enter commits it there', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const cdp = await page.context().newCDPSession(page);
      await clickCell(page, 0, 0);
      // "Ç" composed, the rest inserted as text without key presses; no waiting between entries.
      await compose(cdp, page, 'Ç');
      await page.keyboard.insertText('ay');
      await page.keyboard.press('Enter');
      await compose(cdp, page, 'Ş');
      await page.keyboard.insertText('eker');
      await page.keyboard.press('Enter');
      await page.keyboard.insertText('₺');
      await compose(cdp, page, '45');
      await page.keyboard.insertText(',90');
      await page.keyboard.press('Enter');
      // A whole word composed at once right after Enter.
      await compose(cdp, page, 'Ağaç');
      await page.keyboard.press('Enter');
      // "₺45,90" is read as an amount in lira and shown in the currency's format.
      for (const [row, text] of [[0, 'Çay'], [1, 'Şeker'], [2, '45,90 ₺'], [3, 'Ağaç']]) {
        await eventually(() => displayed(engine, row, 0), text, `A${row + 1}`);
      }
      expectEqual(await displayed(engine, 1, 1), '', 'B2 stays empty');
      expectEqual(await displayed(engine, 4, 0), '', 'A5 stays empty');
    })],
];
