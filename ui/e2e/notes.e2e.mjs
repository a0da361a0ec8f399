// End-to-end cases of what the grid draws beyond values: cell notes and texts running over empty neighbours.
import { cellPoint, COL_W, HEADER_H, HEADER_W, ROW_H, withApp, withBridge } from './app.e2e.mjs';
import { AssertionError, eventually, expectEqual } from './harness.mjs';

/**
 * Counts of dark (text) and red (note marker) pixels of a page rectangle, read
 * from a screenshot of the page as it is shown.
 */
async function sample(page, rect) {
  const png = (await page.screenshot()).toString('base64');
  return page.evaluate(async ({ png, rect }) => {
    const img = new Image();
    img.src = `data:image/png;base64,${png}`;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.width;
    canvas.height = img.height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const data = ctx.getImageData(Math.round(rect.x), Math.round(rect.y), Math.round(rect.w), Math.round(rect.h)).data;
    let dark = 0;
    let red = 0;
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
      if (r + g + b < 300) dark++;
      if (r > 150 && g < 90 && b < 90) red++;
    }
    return { dark, red };
  }, { png, rect });
}

async function gridBox(page) {
  return page.locator('.grid-scroller').boundingBox();
}

/** The notes the engine holds in a block of the active sheet. */
async function notesIn(engine, r0, r1, c0, c1) {
  return withBridge(engine, async (b) => {
    const wb = await b.call('kit.workbook');
    return (await b.call('kit.viewport', { sheetId: wb.activeSheetId, r0, r1, c0, c1 })).notes ?? [];
  });
}

/** The top right corner of a cell (where its note marker goes), 5 × 4 pixels, for the default sizes. */
async function cornerOf(page, row, col) {
  const box = await gridBox(page);
  return { x: box.x + HEADER_W + (col + 1) * COL_W - 7, y: box.y + HEADER_H + row * ROW_H + 1, w: 5, h: 3 };
}

export const tests = [
  ['notes: added from the context menu, marked in the corner, shown on hover, undone', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const p = await cellPoint(page, 1, 1);
      await page.mouse.click(p.x, p.y, { button: 'right' });
      await page.locator('[data-testid=context-menu] [data-id=note]').click();
      await page.locator('[data-testid=note-input]').fill('Kontrol edilecek: İğdır şubesi');
      await page.locator('[data-testid=note-ok]').click();
      await eventually(() => notesIn(engine, 0, 5, 0, 5), [[1, 1, 'Kontrol edilecek: İğdır şubesi', false]], 'note in the engine');

      // The marker: red in B2's corner, none in C2's.
      await eventually(async () => (await sample(page, await cornerOf(page, 1, 1))).red > 0, true, 'marker in B2');
      expectEqual((await sample(page, await cornerOf(page, 1, 2))).red, 0, 'red pixels in C2');

      // Hovering B2 shows the note; leaving the cell hides it.
      await page.mouse.move(p.x, p.y);
      await page.locator('[data-testid=note-popup]').waitFor();
      expectEqual(await page.locator('[data-testid=note-popup]').textContent(), 'Kontrol edilecek: İğdır şubesi', 'popup text');
      const c = await cellPoint(page, 4, 4);
      await page.mouse.move(c.x, c.y);
      await page.locator('[data-testid=note-popup]').waitFor({ state: 'detached' });

      // Undo takes the note away again.
      await page.mouse.click(c.x, c.y);
      await page.keyboard.press('Control+z');
      await eventually(() => notesIn(engine, 0, 5, 0, 5), [], 'notes after undo');
      await eventually(async () => (await sample(page, await cornerOf(page, 1, 1))).red, 0, 'marker after undo');
    })],

  ['texts run into the view from cells left and right of it, however far', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      // Far enough apart that the view's tiles do not hold the texts' own cells.
      const long = 'Uzun bir açıklama metni '.repeat(60);
      await withBridge(engine, async (b) => {
        const wb = await b.call('kit.workbook');
        await b.call('kit.commitEdit', { sheetId: wb.activeSheetId, row: 0, col: 40, text: long });
        await b.call('kit.commitEdit', { sheetId: wb.activeSheetId, row: 1, col: 130, text: long + long });
        const r = await b.call('kit.command', {
          id: 'sheet.command.set-horizontal-text-align',
          params: { subUnitId: wb.activeSheetId, range: { startRow: 1, startColumn: 130, endRow: 1, endColumn: 130 }, value: 3 },
        });
        if (!r.ok) throw new AssertionError(`align: ${JSON.stringify(r)}`);
      });
      await page.evaluate((x) => {
        document.querySelector('[data-testid=grid] .grid-scroller').scrollLeft = x;
      }, 75 * COL_W);
      const box = await gridBox(page);
      const strip = (row) => ({ x: box.x + HEADER_W + 4, y: box.y + HEADER_H + row * ROW_H + 4, w: 8 * COL_W, h: ROW_H - 8 });
      // Row 1: the left text from AO1; row 2: the right-aligned text from EA2; row 3: nothing.
      await eventually(async () => (await sample(page, strip(0))).dark > 50, true, 'text from the left in row 1');
      await eventually(async () => (await sample(page, strip(1))).dark > 50, true, 'text from the right in row 2');
      expectEqual((await sample(page, strip(2))).dark, 0, 'dark pixels in row 3');
    })],
];
