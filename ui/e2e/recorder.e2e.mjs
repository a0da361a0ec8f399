// End-to-end cases of the macro recorder: the toggle on the "Otomatikleştir" tab, the recording
// badge of the app bar, and the Python script made of what the user did.
import { clickCell, statusText, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { AssertionError, eventually, expectEqual } from './harness.mjs';

const toggle = (page) => page.locator('[data-testid=recorder-toggle]');
const badge = (page) => page.locator('[data-testid=recording-badge]');
const badgeShown = async (page) => (await badge(page).count()) > 0;
const toggleLabel = (page) => toggle(page).locator('.rb-label').textContent();

export const tests = [
  ['recorder: the toggle and the badge record typing and formatting as a telvo script', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await page.locator('[data-ribbon-tab=otomatiklestir]').click();
      expectEqual(await toggleLabel(page), 'Eylemleri Kaydet', 'toggle before recording');
      expectEqual(await badgeShown(page), false, 'no badge before recording');

      // A recording without changes makes no script.
      await toggle(page).click();
      await eventually(() => badgeShown(page), true, 'badge while recording');
      expectEqual(await toggleLabel(page), 'Kaydı Durdur', 'toggle while recording');
      expectEqual(await toggle(page).getAttribute('title'), 'Kaydı durdur ve betiği aç', 'toggle tooltip while recording');
      await toggle(page).click();
      await eventually(() => badgeShown(page), false, 'badge gone after stopping');
      await eventually(() => statusText(page), 'Kayıt durduruldu: kaydedilecek işlem olmadı', 'status after an empty recording');

      // Typing and formatting, stopped from the badge.
      await toggle(page).click();
      await eventually(() => badgeShown(page), true, 'badge while recording again');
      expectEqual(await badge(page).textContent(), '● Kaydediliyor — durdur', 'badge text');
      expectEqual(await badge(page).getAttribute('title'), 'Kaydı durdur ve betiği aç', 'badge tooltip');
      await typeInto(page, 0, 0, 'Ürün');
      await typeInto(page, 1, 0, '12,5');
      await typeInto(page, 2, 0, '=A2*2');
      await clickCell(page, 0, 0);
      await page.keyboard.press('Control+b');
      await eventually(() => withBridge(engine, async (b) => {
        const wb = await b.call('kit.workbook');
        const vp = await b.call('kit.viewport', { sheetId: wb.activeSheetId, r0: 0, r1: 2, c0: 0, c1: 0 });
        return vp.cells.length;
      }), 3, 'three cells typed');
      await badge(page).click();
      await eventually(() => badgeShown(page), false, 'badge gone after stopping from it');
      expectEqual(await toggleLabel(page), 'Eylemleri Kaydet', 'toggle after recording');

      const last = await withBridge(engine, (b) => b.call('recorder.state'));
      expectEqual(last.recording, false, 'engine not recording');
      expectEqual(last.last?.name, 'Kayıt 1', 'script name');
      const code = last.last?.code ?? '';
      for (const line of [
        '# Kayıt 1 — Telvo Eylemleri Kaydet ile oluşturuldu',
        'import telvo',
        'sayfa = tablo.sayfa("Sayfa1")',
        'sayfa.yaz("A1", "Ürün")',
        'sayfa.yaz("A2", 12.5)',
        'sayfa.yaz("A3", "=A2*2")',
        'sayfa.bicimle("A1", kalin=True)',
      ]) {
        if (!code.split('\n').includes(line)) throw new AssertionError(`script lacks ${JSON.stringify(line)}:\n${code}`);
      }
      // The finished script opens in the script panel's editor.
      await eventually(() => page.locator('[data-testid=script-panel]').isVisible(), true, 'script panel opened');
      await eventually(async () => (await page.locator('[data-testid=script-panel] .cm-content').textContent()).includes('sayfa.yaz("A1", "Ürün")'), true, 'recorded code in the editor');
      // What happens after the stop is not recorded.
      await typeInto(page, 5, 0, 'sonra');
      const again = await withBridge(engine, (b) => b.call('recorder.state'));
      expectEqual(again.last?.code, code, 'script unchanged after the stop');
    })],
];
