// Screenshots of the window with the ribbon on Giriş and Veri, at two window sizes, light and dark (for looking at).
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { connectBridge } from './engine.mjs';
import { launchBrowser, openApp } from './harness.mjs';

const outDir = resolve(process.argv[2] || 'e2e/artifacts');
mkdirSync(outDir, { recursive: true });
const browser = await launchBrowser();
try {
  for (const [w, h] of [[1280, 800], [900, 700]]) {
    for (const dark of [false, true]) {
      const app = await openApp(browser, { viewport: { width: w, height: h } });
      try {
        const bridge = await connectBridge(app.engine);
        await bridge.call('settings.update', { patch: { theme: dark ? 'dark' : 'light' } });
        const wb = await bridge.call('kit.workbook');
        const rows = [['Ürün', 'Adet', 'Fiyat', 'Tutar'], ['Çay', 12, 45.9, '=B2*C2'], ['Şeker', 5, 38.5, '=B3*C3'], ['İncir', 8, 120, '=B4*C4']];
        await bridge.call('kit.command', {
          id: 'sheet.command.set-range-values',
          params: { subUnitId: wb.activeSheetId, range: { startRow: 0, startColumn: 0, endRow: 3, endColumn: 3 }, value: rows.map((r) => r.map((v) => (typeof v === 'string' && v.startsWith('=') ? { f: v } : { v }))) },
        });
        bridge.close();
        const page = app.page;
        for (const tab of ['giris', 'veri']) {
          await page.locator(`[data-ribbon-tab=${tab}]`).click();
          await page.waitForTimeout(400);
          await page.screenshot({ path: resolve(outDir, `ribbon-${tab}-${w}x${h}-${dark ? 'dark' : 'light'}.png`) });
        }
      } finally {
        await app.close();
      }
    }
  }
} finally {
  await browser.close();
}
