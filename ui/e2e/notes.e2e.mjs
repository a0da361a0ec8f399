// End-to-end cases of what the grid draws beyond values: cell notes and texts running over empty neighbours.
import { cellPoint, COL_W, HEADER_H, HEADER_W, ROW_H, withApp, withBridge } from './app.e2e.mjs';
import { AssertionError, eventually, expectEqual } from './harness.mjs';

/**
 * Counts of dark (text), red (note marker) and teal (ticked box) pixels of a page rectangle, read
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
    let teal = 0;
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
      if (r + g + b < 300) dark++;
      if (r > 150 && g < 90 && b < 90) red++;
      if (g > r + 50 && b > r + 50) teal++;
    }
    return { dark, red, teal };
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

  ['links: Ctrl+K links a cell, drawn in the link colour; Ctrl+click selects an inner target and asks before an outside one', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await cellPoint(page, 0, 0).then((p) => page.mouse.click(p.x, p.y));
      await page.keyboard.press('Control+k');
      await page.locator('[data-testid=link-address]').fill('#Sayfa1!D8');
      await page.locator('[data-testid=link-label]').fill('Toplama git');
      await page.locator('[data-testid=link-ok]').click();
      await eventually(() => withBridge(engine, async (b) => {
        const wb = await b.call('kit.workbook');
        return (await b.call('kit.viewport', { sheetId: wb.activeSheetId, r0: 0, r1: 0, c0: 0, c1: 0 })).links;
      }), [[0, 0, '#Sayfa1!D8']], 'link in the engine');
      // The text is drawn in the link colour (blue), not black.
      const blue = async (row) => page.evaluate((row) => {
        const c = document.querySelector('[data-testid=grid] .grid-cells');
        const d = c.getContext('2d').getImageData(46, 20 + row * 24, 88, 24).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i + 2] > 150 && d[i] < 80) n++;
        return n > 10;
      }, row);
      await eventually(() => blue(0), true, 'blue link text');
      const a1 = await cellPoint(page, 0, 0);
      await page.keyboard.down('Control');
      await page.mouse.click(a1.x - 20, a1.y);
      await page.keyboard.up('Control');
      await eventually(() => page.locator('[data-testid=name-box]').textContent(), 'D8', 'selection after following');

      // An outside address: shown in a question first; cancelling opens nothing.
      await withBridge(engine, async (b) => {
        const r = await b.call('kit.command', { id: 'sheet.command.set-hyperlink', params: { row: 1, col: 0, address: 'https://ornek.com.tr/rapor', label: '' } });
        if (!r.ok) throw new AssertionError(`set-hyperlink: ${JSON.stringify(r)}`);
      });
      const a2 = await cellPoint(page, 1, 0);
      await eventually(() => blue(1), true, 'the outside link drawn');
      const popups = [];
      page.context().on('page', (p) => popups.push(p));
      await page.keyboard.down('Control');
      await page.mouse.click(a2.x - 20, a2.y);
      await page.keyboard.up('Control');
      await page.locator('[data-testid=follow-link]').waitFor();
      expectEqual(await page.locator('[data-testid=follow-url]').textContent(), 'https://ornek.com.tr/rapor', 'address shown');
      await page.locator('[data-testid=follow-cancel]').click();
      await page.locator('[data-testid=follow-link]').waitFor({ state: 'detached' });
      expectEqual(popups.length, 0, 'windows opened');

      // Agreeing opens it (here an address of the engine itself, to stay on this machine).
      const own = `${engine.origin}/index.html`;
      await withBridge(engine, (b) => b.call('kit.command', { id: 'sheet.command.set-hyperlink', params: { row: 2, col: 0, address: own, label: 'Yerel' } }));
      await eventually(() => blue(2), true, 'the local link drawn');
      const a3 = await cellPoint(page, 2, 0);
      await page.keyboard.down('Control');
      await page.mouse.click(a3.x - 20, a3.y);
      await page.keyboard.up('Control');
      await page.locator('[data-testid=follow-ok]').click();
      await eventually(() => popups.map((p) => p.url()), [own], 'the window opened');
    })],

  ['checkboxes: the ribbon makes them, a click and Space tick them', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const a1 = await cellPoint(page, 0, 0);
      const a3 = await cellPoint(page, 2, 0);
      await page.mouse.click(a1.x, a1.y);
      await page.keyboard.down('Shift');
      await page.mouse.click(a3.x, a3.y);
      await page.keyboard.up('Shift');
      await page.click('[data-ribbon-tab=ekle]');
      await page.locator('.ribbon [data-control="Onay Kutusu"]').first().click();
      const checks = () => withBridge(engine, async (b) => {
        const wb = await b.call('kit.workbook');
        return (await b.call('kit.viewport', { sheetId: wb.activeSheetId, r0: 0, r1: 3, c0: 0, c1: 1 })).checks;
      });
      await eventually(checks, [[0, 0, false], [1, 0, false], [2, 0, false]], 'checkboxes made');
      // A click on A2's box ticks it, once the page draws the box.
      const a2 = await cellPoint(page, 1, 0);
      await eventually(async () => (await sample(page, { x: a2.x - 8, y: a2.y - 8, w: 16, h: 16 })).dark > 20, true, 'empty box drawn');
      await page.mouse.click(a2.x, a2.y);
      await eventually(checks, [[0, 0, false], [1, 0, true], [2, 0, false]], 'after a click');
      // Space on A3 ticks it; the box is drawn filled.
      await page.mouse.click(a3.x + 30, a3.y);
      await page.keyboard.press('Space');
      await eventually(checks, [[0, 0, false], [1, 0, true], [2, 0, true]], 'after Space');
      await eventually(async () => (await sample(page, { x: a3.x - 4, y: a3.y - 4, w: 8, h: 8 })).teal > 20, true, 'ticked box drawn');
      expectEqual((await sample(page, { x: a1.x - 4, y: a1.y - 4, w: 8, h: 8 })).teal, 0, 'teal pixels in the empty box');
    })],
];
