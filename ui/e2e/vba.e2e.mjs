// End-to-end cases of the VBA panel: Alt+F11 on a workbook with macros and on one without.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { withApp } from './app.e2e.mjs';
import { eventually, expectEqual } from './harness.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const artifacts = resolve(here, 'artifacts');
// Standard, class and form modules with code, and three sheet modules without.
const BLANK_SHEET_TYPES = resolve(here, '../../engine/vba/tests/data/BlankSheetTypes.xlsm');

const tabs = (page) => page.locator('[data-testid=vba-tab] .vba-tab-name').allTextContents();

export const tests = [
  ['VBA panel: Alt+F11 lists the modules, shows empty ones on request and colours the code', (browser) =>
    withApp(browser, async ({ page }) => {
      await page.locator('[data-testid=open-input]').setInputFiles(BLANK_SHEET_TYPES);
      await eventually(() => page.locator('[data-testid=document-name]').inputValue(), 'BlankSheetTypes', 'document name');
      await page.keyboard.press('Alt+F11');
      await page.waitForSelector('[data-testid=vba-panel]');
      expectEqual(await page.locator('[data-testid=vba-panel] h2').textContent(), 'Makrolar (VBA)', 'title');
      await eventually(() => tabs(page), ['Module1', 'Class1', 'UserForm1'], 'tabs with code');
      expectEqual(await page.locator('[data-testid=vba-count]').textContent(), '3 modülde kod var · 3 boş modülü göster', 'count line');
      expectEqual(
        await page.locator('[data-testid=vba-note]').textContent(),
        "Telvo makroları çalıştırmaz. Dosyayı kaydettiğinizde makrolar olduğu gibi korunur (.xlsm) ve Excel'de çalışmaya devam eder.",
        'note',
      );
      // The first module with code is chosen; its lines are numbered.
      const code = page.locator('[data-testid=vba-code]');
      expectEqual(await code.getAttribute('aria-label'), 'Module1 kodu', 'code view name');
      expectEqual(await code.locator('.vba-line-no').allTextContents(), ['1', '2', '3', '4'], 'line numbers');
      expectEqual(await code.locator('.vba-comment').first().textContent(), "'Module1", 'comment colour');
      expectEqual(await code.locator('.vba-keyword').allTextContents(), ['Function', 'As', 'Integer', 'As', 'Integer', 'As', 'Integer', 'End', 'Function'], 'keywords');

      await page.locator('[data-testid=vba-tab]', { hasText: 'Class1' }).click();
      await eventually(() => code.getAttribute('aria-label'), 'Class1 kodu', 'class chosen');
      expectEqual(await page.locator('[data-testid=vba-tab][aria-selected=true] .vba-tab-kind').textContent(), 'Sınıf', 'kind label');
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: resolve(artifacts, 'vba-panel.png') });

      await page.locator('[data-testid=vba-toggle-empty]').click();
      await eventually(() => tabs(page), ['Module1', 'Class1', 'UserForm1', 'Chart1', 'Sheet1', 'ThisWorkbook'], 'all tabs');
      expectEqual(await page.locator('[data-testid=vba-toggle-empty]').textContent(), 'boşları gizle', 'hide link');
      await page.locator('[data-testid=vba-tab]', { hasText: 'Sheet1' }).click();
      await eventually(() => page.locator('[data-testid=vba-no-code]').textContent(), 'Bu modülde kod yok.', 'empty module');

      await page.locator('[data-testid=vba-tab]', { hasText: 'Module1' }).click();
      // Without an AI provider the translation stops at the settings notice.
      await page.locator('[data-testid=vba-translate]').click();
      await eventually(() => page.locator('[data-testid=vba-notice]').textContent(), "Çeviri için yapay zekâ ayarlı değil: Dosya ▸ Seçenekler ▸ Telvo ▸ Yapay Zekâ'dan bir sağlayıcı seçin.", 'not configured');
      await page.locator('[data-testid=vba-close]').click();
      await eventually(() => page.locator('[data-testid=vba-panel]').count(), 0, 'closed');
    })],

  ['VBA panel: a workbook without macros says so', (browser) =>
    withApp(browser, async ({ page }) => {
      await page.keyboard.press('Alt+F11');
      await eventually(() => page.locator('[data-testid=vba-none]').textContent(), 'Bu dosyada makro yok.', 'no macros');
      await page.keyboard.press('Alt+F11');
      await eventually(() => page.locator('[data-testid=vba-panel]').count(), 0, 'Alt+F11 again hides it');
      // The ribbon's button shows and hides it too.
      await page.click('[data-ribbon-tab=otomatiklestir]');
      await page.locator('.ribbon [data-control="VBA Kodu"]').first().click();
      await eventually(() => page.locator('[data-testid=vba-none]').count(), 1, 'opened from the ribbon');
      await page.locator('.ribbon [data-control="VBA Kodu"]').first().click();
      await eventually(() => page.locator('[data-testid=vba-panel]').count(), 0, 'closed from the ribbon');
    })],
];
