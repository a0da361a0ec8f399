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

async function addSheets(page, n) {
  const before = await page.locator('[data-testid=sheet-tab]').count();
  for (let i = 0; i < n; i++) {
    await page.locator('[data-testid=add-sheet]').click();
    await eventually(() => page.locator('[data-testid=sheet-tab]').count(), before + i + 1, 'tabs');
  }
}

const activeTab = (page) => page.locator('[data-testid=sheet-tab].active').textContent();
const activeSheetName = (engine) => withBridge(engine, async (b) => {
  const wb = await b.call('kit.workbook');
  return wb.sheets.find((s) => s.id === wb.activeSheetId)?.name;
});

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
  ['twenty sheets: tabs side by side, scroll buttons, the list of sheets and Ctrl+PageUp/PageDown switch', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      expectEqual(await page.locator('[data-testid=sheet-list-button]').count(), 0, 'no list while the tabs fit');
      await addSheets(page, 19);
      const boxes = await page.locator('[data-testid=sheet-tab]').evaluateAll((tabs) => tabs.map((t) => {
        const r = t.getBoundingClientRect();
        return { name: t.textContent, left: r.left, right: r.right, width: r.width, text: t.querySelector('.tab-name').getBoundingClientRect().width };
      }));
      expectEqual(boxes.length, 20, 'tabs');
      for (let i = 1; i < boxes.length; i++) {
        if (boxes[i].left < boxes[i - 1].right - 0.5) throw new AssertionError(`${boxes[i].name} overlaps ${boxes[i - 1].name}`);
      }
      for (const b of boxes) if (b.text > b.width) throw new AssertionError(`${b.name} is narrower than its name`);
      // The strip ends before the scroll buttons and the list button.
      const strip = await page.locator('.tabs').boundingBox();
      const nav = await page.locator('.tab-nav').boundingBox();
      if (strip.x + strip.width > nav.x + 0.5) throw new AssertionError('tab strip runs under the scroll buttons');
      expectEqual(await page.locator('[data-testid=tabs-left]').getAttribute('aria-label'), 'Önceki sayfalar', 'left button');
      expectEqual(await page.locator('[data-testid=tabs-right]').getAttribute('aria-label'), 'Sonraki sayfalar', 'right button');
      await page.locator('[data-testid=tabs-left]').click();
      await eventually(() => page.locator('.tabs').evaluate((t) => t.scrollLeft < t.scrollWidth - t.clientWidth), true, 'scrolled back');

      await page.locator('[data-testid=sheet-list-button]').click();
      const items = page.locator('[data-testid=sheet-list] [role=menuitemradio]');
      expectEqual(await items.count(), 20, 'list entries');
      expectEqual(await page.locator('[data-testid=sheet-list] [aria-checked=true]').textContent(), 'Sayfa20', 'current sheet checked');
      await items.filter({ hasText: /^Sayfa3$/ }).click();
      await eventually(() => activeTab(page), 'Sayfa3', 'active tab');
      await eventually(() => activeSheetName(engine), 'Sayfa3', 'engine active sheet');
      expectEqual(await page.locator('[data-testid=sheet-list]').count(), 0, 'list closed');

      await page.keyboard.press('Control+PageDown');
      await eventually(() => activeSheetName(engine), 'Sayfa4', 'Ctrl+PageDown');
      await eventually(() => activeTab(page), 'Sayfa4', 'active tab after Ctrl+PageDown');
      await page.keyboard.press('Control+PageUp');
      await eventually(() => activeTab(page), 'Sayfa3', 'Ctrl+PageUp');
      await page.keyboard.press('Control+PageUp');
      await eventually(() => activeSheetName(engine), 'Sayfa2', 'Ctrl+PageUp twice');
      await eventually(() => activeTab(page), 'Sayfa2', 'active tab after keys');
    })],
  ['dragging a tab reorders the sheets in the workbook', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await addSheets(page, 3);
      const tab = (name) => page.locator('[data-testid=sheet-tab]', { hasText: new RegExp(`^${name}$`) });
      const drag = async (name, toName, side) => {
        const from = await tab(name).boundingBox();
        await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
        await page.mouse.down();
        await page.mouse.move(from.x + from.width / 2 + 10, from.y + from.height / 2, { steps: 2 });
        // Measured once pressed: the pressed tab turns active and may change width.
        await eventually(() => activeTab(page), name, 'pressed tab active');
        const to = await tab(toName).boundingBox();
        await page.mouse.move(side === 'after' ? to.x + to.width - 3 : to.x + 3, to.y + to.height / 2, { steps: 4 });
        await page.mouse.up();
      };
      await drag('Sayfa1', 'Sayfa4', 'after');
      await eventually(() => sheetOrder(engine), ['Sayfa2', 'Sayfa3', 'Sayfa4', 'Sayfa1'], 'order after dragging to the end');
      await eventually(() => page.locator('[data-testid=sheet-tab]').allTextContents(), ['Sayfa2', 'Sayfa3', 'Sayfa4', 'Sayfa1'], 'tabs');
      await drag('Sayfa4', 'Sayfa2', 'before');
      await eventually(() => sheetOrder(engine), ['Sayfa4', 'Sayfa2', 'Sayfa3', 'Sayfa1'], 'order after dragging to the front');
      // A press without movement only activates.
      await tab('Sayfa3').click();
      await eventually(() => activeSheetName(engine), 'Sayfa3', 'clicked sheet active');
      expectEqual(await sheetOrder(engine), ['Sayfa4', 'Sayfa2', 'Sayfa3', 'Sayfa1'], 'order after a click');
    })],
];
