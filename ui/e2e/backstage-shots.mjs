// Screenshots of the file screen's start page at 1280 × 800, light and dark, with a few recent files (for looking at).
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { connectBridge } from './engine.mjs';
import { launchBrowser, openApp } from './harness.mjs';

const outDir = resolve(process.argv[2] || 'e2e/artifacts');
mkdirSync(outDir, { recursive: true });
const files = mkdtempSync(join(tmpdir(), 'telvo-shots-'));
const browser = await launchBrowser();
try {
  for (const dark of [false, true]) {
    const app = await openApp(browser);
    try {
      const { page } = app;
      const bridge = await connectBridge(app.engine);
      await bridge.call('settings.update', { patch: { theme: dark ? 'dark' : 'light' } });
      bridge.close();
      for (const name of ['Ekim Satışları.csv', 'Stok Sayımı 2026.csv', 'Bütçe Taslağı.csv']) {
        const file = join(files, name);
        writeFileSync(file, 'Ürün;Adet\nçay;3\n');
        const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Control+o')]);
        await chooser.setFiles(file);
        await page.waitForFunction((n) => document.querySelector('[data-testid=document-name]')?.value === n, name.replace(/\.csv$/, ''));
      }
      await page.locator('[data-testid=file-menu-button]').click();
      await page.locator('[data-testid=recent-list]').waitFor();
      await page.mouse.move(1200, 780);
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(outDir, `backstage-start-${dark ? 'dark' : 'light'}.png`) });
    } finally {
      await app.close();
    }
  }
} finally {
  await browser.close();
  rmSync(files, { recursive: true, force: true });
}
console.log(`screenshots in ${outDir}`);
