// End-to-end cases of threaded comments: the ribbon form, the purple corner marker, the panel's
// reply, resolve and delete, walking the threads, and undo.
import { cellPoint, COL_W, HEADER_H, HEADER_W, ROW_H, withApp, withBridge } from './app.e2e.mjs';
import { eventually, expectEqual } from './harness.mjs';

const control = (page, name) => page.locator(`.ribbon [data-control="${name}"]`).first();
const drop = (page) => page.locator('[data-testid=rb-drop]').last();

/** The active sheet's threads as the engine holds them: "cell text|reply|reply ✓" (✓ when resolved). */
async function threads(engine) {
  return withBridge(engine, async (b) => {
    const wb = await b.call('kit.workbook');
    const list = await b.call('kit.comments', { sheetId: wb.activeSheetId });
    return list.map((t) => `${t.row},${t.col} ${[t.text, ...t.replies.map((r) => r.text)].join('|')}${t.resolved ? ' ✓' : ''}`);
  });
}

/** Purple (comment marker) and red (note marker) pixels in a cell's top right corner. */
async function corner(page, row, col) {
  const box = await page.locator('.grid-scroller').boundingBox();
  const rect = { x: box.x + HEADER_W + (col + 1) * COL_W - 8, y: box.y + HEADER_H + row * ROW_H + 1, w: 6, h: 4 };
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
    const data = ctx.getImageData(Math.round(rect.x), Math.round(rect.y), rect.w, rect.h).data;
    let purple = 0;
    let red = 0;
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
      // Both markers, open (#7b3fb5) and resolved (#b9a3cf), are bluer and redder than green.
      if (b > g + 30 && r > g + 10) purple++;
      if (r > 150 && g < 90 && b < 90) red++;
    }
    return { purple, red };
  }, { png, rect });
}

export const tests = [
  ['comments: added through the ribbon form, marked purple, replied, resolved, deleted and undone in the panel', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const b2 = await cellPoint(page, 1, 1);
      await page.mouse.click(b2.x, b2.y);
      await page.click('[data-ribbon-tab=ekle]');
      await control(page, 'Yorum').click();
      await drop(page).locator('[data-testid=rb-form-field-0]').fill('Bu tutar nereden geliyor?');
      await drop(page).getByText('Yorum Ekle', { exact: true }).click();
      await eventually(() => threads(engine), ['1,1 Bu tutar nereden geliyor?'], 'thread in the engine');

      // The marker: purple in B2's corner, not red, and nothing in C2's.
      await eventually(async () => (await corner(page, 1, 1)).purple > 0, true, 'purple marker in B2');
      expectEqual((await corner(page, 1, 1)).red, 0, 'red pixels in B2 (no note marker)');
      expectEqual((await corner(page, 1, 2)).purple, 0, 'purple pixels in C2');

      // The panel lists the thread; a reply joins it.
      await page.click('[data-ribbon-tab=gozdenGecir]');
      await control(page, 'Yorumları Göster').click();
      const panel = page.locator('[data-testid=comments-panel]');
      await panel.waitFor();
      await eventually(() => panel.locator('[data-testid=comment-thread]').count(), 1, 'threads in the panel');
      await panel.locator('[data-testid=comment-reply-input]').fill('Şubat faturasından');
      await panel.locator('[data-testid=comment-reply]').click();
      await eventually(() => threads(engine), ['1,1 Bu tutar nereden geliyor?|Şubat faturasından'], 'reply');
      await eventually(() => panel.locator('[data-testid=comment-text]').allTextContents(), ['Bu tutar nereden geliyor?', 'Şubat faturasından'], 'panel texts');

      // Resolving keeps the thread, paler marker and all.
      await panel.locator('[data-testid=comment-resolve]').click();
      await eventually(() => threads(engine), ['1,1 Bu tutar nereden geliyor?|Şubat faturasından ✓'], 'resolved');
      await eventually(() => panel.locator('[data-testid=comment-thread]').getAttribute('data-resolved'), 'true', 'resolved in the panel');

      // A second thread on D5 through the panel; Sonraki and Önceki walk between them.
      const d5 = await cellPoint(page, 4, 3);
      await page.mouse.click(d5.x, d5.y);
      await panel.locator('[data-testid=comment-input]').fill('İkinci');
      await panel.locator('[data-testid=comment-post]').click();
      await eventually(() => threads(engine), ['1,1 Bu tutar nereden geliyor?|Şubat faturasından ✓', '4,3 İkinci'], 'second thread');
      await control(page, 'Sonraki').click();
      await eventually(() => page.locator('[data-testid=comment-thread].current').getAttribute('data-cell'), 'B2', 'next wraps to B2');
      await panel.locator('[data-testid=comments-next]').click();
      await eventually(() => page.locator('[data-testid=comment-thread].current').getAttribute('data-cell'), 'D5', 'next goes to D5');

      // Deleting the first thread, then undo brings it back as it was.
      await panel.locator('[data-cell=B2] [data-testid=comment-delete]').first().click();
      await eventually(() => threads(engine), ['4,3 İkinci'], 'after delete');
      await eventually(async () => (await corner(page, 1, 1)).purple, 0, 'marker gone');
      await page.mouse.click(d5.x, d5.y);
      await page.keyboard.press('Control+z');
      await eventually(() => threads(engine), ['1,1 Bu tutar nereden geliyor?|Şubat faturasından ✓', '4,3 İkinci'], 'after undo');
      await eventually(async () => (await corner(page, 1, 1)).purple > 0, true, 'marker back (resolved, paler)');
    })],
];
