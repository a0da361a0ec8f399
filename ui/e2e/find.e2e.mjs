// End-to-end cases of Find and Replace.
import { clickCell, displayed, nameBox, typeInto, withApp } from './app.e2e.mjs';
import { eventually, expectEqual } from './harness.mjs';

const dialog = (page) => page.locator('[data-testid=find-dialog]');

export const tests = [
  ['Ctrl+H replace all follows Turkish case rules and Ctrl+Z takes it back in one step', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 0, 'İzmir');
      await typeInto(page, 1, 0, 'izmir merkez');
      await typeInto(page, 2, 0, 'IZMIR');
      await eventually(() => displayed(engine, 2, 0), 'IZMIR', 'typed');
      await clickCell(page, 0, 1);
      await page.keyboard.press('Control+h');
      await dialog(page).waitFor();
      expectEqual(await page.locator('[data-testid=find-tab-replace]').getAttribute('aria-selected'), 'true', 'replace tab');
      await page.fill('[data-testid=find-query]', 'izmir');
      await page.fill('[data-testid=find-replacement]', 'Ankara');
      await page.click('[data-testid=find-replace-all]');
      await eventually(() => page.locator('[data-testid=find-message]').textContent(), '2 değiştirme yapıldı.', 'message');
      await eventually(() => displayed(engine, 0, 0), 'Ankara', 'A1');
      expectEqual(await displayed(engine, 1, 0), 'Ankara merkez', 'A2');
      // A dotless capital I is not the small dotted i.
      expectEqual(await displayed(engine, 2, 0), 'IZMIR', 'A3');
      await page.keyboard.press('Escape');
      await eventually(() => dialog(page).count(), 0, 'closed');
      await page.keyboard.press('Control+z');
      await eventually(() => displayed(engine, 0, 0), 'İzmir', 'A1 back');
      expectEqual(await displayed(engine, 1, 0), 'izmir merkez', 'A2 back');
      // One more undo takes back the last typing, not a second part of the replace.
      await page.keyboard.press('Control+z');
      await eventually(() => displayed(engine, 2, 0), '', 'A3 typing undone');
      expectEqual(await displayed(engine, 0, 0), 'İzmir', 'A1 kept');
    })],
  ['Ctrl+F find all lists the matches and a click selects the cell', (browser) =>
    withApp(browser, async ({ page }) => {
      await typeInto(page, 0, 0, 'elma');
      await typeInto(page, 4, 2, 'ELMA suyu');
      await clickCell(page, 0, 3);
      await page.keyboard.press('Control+f');
      await dialog(page).waitFor();
      await page.fill('[data-testid=find-query]', 'Elma');
      await page.click('[data-testid=find-all]');
      await eventually(() => page.locator('[data-testid=find-hit]').count(), 2, 'hits');
      await page.locator('[data-testid=find-hit]').nth(1).click();
      await eventually(() => nameBox(page), 'C5', 'selected');
      // Find Next walks on from the active cell and starts over after the last.
      await page.click('[data-testid=find-next]');
      await eventually(() => nameBox(page), 'A1', 'wrapped');
    })],
];
