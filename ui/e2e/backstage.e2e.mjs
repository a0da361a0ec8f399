// End-to-end cases of the file screen (backstage), the quick access toolbar's customisation and the notices after a load.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { displayed, statusText, tabNames, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { cellStyle } from './dialogs.e2e.mjs';
import { eventually, expectEqual } from './harness.mjs';

const screen = (page) => page.locator('[data-testid=backstage]');
const docName = (page) => page.locator('[data-testid=document-name]').inputValue();
const qatIds = (page) => page.locator('[data-testid=qat] [data-qat]').evaluateAll((els) => els.map((e) => e.dataset.qat));

async function openScreen(page, rail) {
  if (!(await screen(page).count())) await page.locator('[data-testid=file-menu-button]').click();
  await screen(page).waitFor();
  if (rail) await screen(page).locator(`[data-rail=${rail}]`).click();
}

const title = (page) => screen(page).locator('.bs-title').textContent();
const closed = (page, what) => eventually(() => screen(page).count(), 0, what);

/** Records, instead of printing, how many pages each print document held. */
async function catchPrints(page) {
  await page.evaluate(() => {
    window.__printed = [];
    new MutationObserver((changes) => {
      for (const c of changes) {
        for (const node of c.addedNodes) {
          if (node.id !== 'telvo-print-frame') continue;
          node.addEventListener('load', () => {
            node.contentWindow.print = () => window.__printed.push(node.contentDocument.querySelectorAll('section.pp').length);
          });
        }
      }
    }).observe(document.body, { childList: true });
  });
}

async function withCsv(fn) {
  const dir = mkdtempSync(join(tmpdir(), 'telvo-e2e-backstage-'));
  try {
    const file = join(dir, 'Satışlar.csv');
    writeFileSync(file, 'Ürün;Adet\nelma;3\n');
    return await fn(file);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export const tests = [
  ['file screen: every page opened and used, with what each action does', (browser) =>
    withApp(browser, ({ page, engine }) =>
      withCsv(async (csv) => {
        // Start page: greeting by the hour, the four templates, and an empty recent list with its link.
        await openScreen(page);
        const hour = await page.evaluate(() => new Date().getHours());
        const greeting = hour < 6 ? 'İyi geceler' : hour < 12 ? 'Günaydın' : hour < 18 ? 'İyi günler' : 'İyi akşamlar';
        expectEqual(await screen(page).getAttribute('data-section'), 'giris', 'opens at the start page');
        expectEqual(await title(page), greeting, 'greeting');
        expectEqual(await screen(page).locator('.bs-heading').allTextContents(), ['Yeni', 'Son Kullanılanlar'], 'headings');
        expectEqual(
          await screen(page).locator('.bs-template-label').allTextContents(),
          ['Boş çalışma kitabı', 'Aylık Bütçe', 'Fatura', 'Görev Listesi'],
          'templates',
        );
        await eventually(() => screen(page).locator('[data-testid=recent-empty]').textContent(), 'Henüz dosya açılmadı. Bir dosya aç', 'empty recent list');
        expectEqual(
          await screen(page).locator('.bs-rail-item').allTextContents(),
          ['Giriş', 'Yeni', 'Aç', 'Bilgi', 'Kaydet', 'Farklı Kaydet', 'Yazdır', 'Dışarı Aktar', 'Kapat', 'Hakkında', 'Hesap', 'Seçenekler'],
          'rail',
        );
        expectEqual(await screen(page).locator('[data-rail=back]').getAttribute('title'), 'Geri (Esc)', 'back tooltip');

        // The keyboard: the current item has the focus, arrows walk the rail, Tab stays inside, Escape closes.
        expectEqual(await page.evaluate(() => document.activeElement?.dataset.rail), 'giris', 'focus on the current page');
        await page.keyboard.press('ArrowDown');
        expectEqual(await page.evaluate(() => document.activeElement?.dataset.rail), 'yeni', 'ArrowDown');
        for (let i = 0; i < 40; i++) await page.keyboard.press('Tab');
        expectEqual(await page.evaluate(() => !!document.activeElement?.closest('[data-testid=backstage]')), true, 'Tab stays inside');
        await page.keyboard.press('Escape');
        await closed(page, 'Escape closes');
        expectEqual(await page.locator('[data-testid=grid]').count(), 1, 'the grid is back');

        // Open page: "Dosyaya Gözat" closes the screen and opens the chooser; the opened file joins the recent list.
        await openScreen(page, 'ac');
        expectEqual(await title(page), 'Aç', 'open page title');
        expectEqual(await screen(page).locator('[data-action=browse]').textContent(), 'Dosyaya GözatExcel (.xlsx) veya CSV dosyası seç', 'browse button');
        const [chooser] = await Promise.all([page.waitForEvent('filechooser'), screen(page).locator('[data-action=browse]').click()]);
        await closed(page, 'browse closes the screen');
        await chooser.setFiles(csv);
        await eventually(() => docName(page), 'Satışlar', 'opened');
        await openScreen(page, 'ac');
        const row = screen(page).locator('[data-recent="Satışlar.csv"]');
        await row.waitFor();
        expectEqual(await row.getAttribute('title'), 'Tarayıcı güvenliği gereği dosyayı yeniden seçmeniz gerekir', 'recent tooltip');
        expectEqual(await screen(page).locator('.bs-recent th').allTextContents(), ['Ad', 'Açılma tarihi'], 'recent header');
        expectEqual(/\d{4} \d{2}:\d{2}$/.test(await row.locator('.bs-recent-time').textContent()), true, 'opening time');
        const [again] = await Promise.all([page.waitForEvent('filechooser'), row.click()]);
        await closed(page, 'a recent entry closes the screen');
        await again.setFiles([]);

        // New page: a template replaces the workbook.
        await openScreen(page, 'yeni');
        expectEqual(await title(page), 'Yeni', 'new page title');
        await screen(page).locator('[data-template=fatura]').click();
        await closed(page, 'a template closes the screen');
        await eventually(() => docName(page), 'Fatura', 'template applied');
        await eventually(() => statusText(page), 'Şablon açıldı', 'template status');

        // "Kapat" starts an empty workbook; then three typed cells show in the information page.
        await openScreen(page, 'kapat');
        await closed(page, 'Kapat closes the screen');
        await eventually(() => docName(page), 'Yeni Çalışma Kitabı', 'closed to a new workbook');
        await eventually(() => displayed(engine, 0, 0), '', 'empty');
        await typeInto(page, 0, 0, '1');
        await typeInto(page, 1, 0, '2');
        await typeInto(page, 2, 1, 'üç');
        await openScreen(page, 'bilgi');
        expectEqual(await title(page), 'Bilgi', 'info title');
        expectEqual(await screen(page).locator('[data-testid=info-name]').textContent(), 'Yeni Çalışma Kitabı', 'document name');
        const sheets = (await tabNames(page)).length;
        await eventually(
          () => screen(page).locator('[data-testid=info-table] tr').evaluateAll((rows) => rows.map((r) => [r.cells[0].textContent, r.cells[1].textContent])),
          [['Sayfa sayısı', String(sheets)], ['Dolu hücre', '3'], ['Dosya hafızası', '3 işlem'], ['Biçim', 'Excel Çalışma Kitabı (.xlsx) / Telvo (.telvo)']],
          'information',
        );

        // Kaydet and Farklı Kaydet: in a browser the workbook comes as a download.
        for (const rail of ['kaydet', 'farkliKaydet']) {
          await openScreen(page, null);
          const [download] = await Promise.all([page.waitForEvent('download'), screen(page).locator(`[data-rail=${rail}]`).click()]);
          await closed(page, `${rail} closes the screen`);
          expectEqual(download.suggestedFilename(), 'Yeni Çalışma Kitabı.xlsx', `${rail} file`);
          await eventually(() => statusText(page), 'Excel dosyası indirildi · Geçmiş (3)', `${rail} status`);
        }

        // Export page: CSV downloads, the native document asks about the memory, PDF goes to the print page.
        await openScreen(page, 'disariAktar');
        expectEqual(await title(page), 'Dışarı Aktar', 'export title');
        expectEqual(
          await screen(page).locator('.bs-big strong').allTextContents(),
          ['CSV olarak kaydet', 'Telvo belgesi (.telvo) olarak kaydet', 'PDF oluştur'],
          'export buttons',
        );
        const [csvDownload] = await Promise.all([page.waitForEvent('download'), screen(page).locator('[data-action=export-csv]').click()]);
        expectEqual(csvDownload.suggestedFilename(), 'Yeni Çalışma Kitabı.csv', 'CSV export');
        await closed(page, 'CSV export closes the screen');
        await openScreen(page, 'disariAktar');
        await screen(page).locator('[data-action=export-telvo]').click();
        await closed(page, 'native save closes the screen');
        const memory = page.locator('[data-testid=memory-dialog]');
        await memory.waitFor();
        await memory.locator('[data-testid=dialog-cancel]').click();
        await openScreen(page, 'disariAktar');
        await screen(page).locator('[data-action=export-pdf]').click();
        expectEqual(await screen(page).getAttribute('data-section'), 'yazdir', 'PDF goes to the print page');

        // Print page: the preview inside the screen; printing closes it.
        expectEqual(await title(page), 'Yazdır', 'print title');
        await eventually(() => screen(page).locator('[data-testid=print-count]').textContent(), '/ 1', 'one page in the preview');
        await catchPrints(page);
        await screen(page).locator('[data-testid=print-go]').click();
        await closed(page, 'printing closes the screen');
        await eventually(() => page.evaluate(() => window.__printed), [1], 'printed one page');
        // Ctrl+P opens the screen at the print page.
        await page.keyboard.press('Control+p');
        await eventually(() => screen(page).getAttribute('data-section'), 'yazdir', 'Ctrl+P');
        expectEqual(await screen(page).locator('[data-rail=yazdir]').getAttribute('aria-current'), 'page', 'print highlighted');

        // About page: the key components and the count; the licences page filters and searches.
        await screen(page).locator('[data-rail=hakkinda]').click();
        expectEqual(await title(page), 'Hakkında', 'about title');
        expectEqual(await screen(page).locator('[data-testid=key-components] tr').count(), 6, 'key components');
        await eventually(
          () => screen(page).locator('[data-testid=components-total]').textContent(),
          'Toplam 27 açık kaynak bileşen kullanılıyor. Tümünü ve lisans metinlerini göster ›',
          'component count',
        );
        await screen(page).locator('[data-action=licences]').click();
        expectEqual(await title(page), 'Açık kaynak lisansları', 'licences title');
        expectEqual(await screen(page).locator('[data-source]').allTextContents(), ['Tümü (27)', 'Web (12)', 'Masaüstü (14)', 'Python (1)'], 'source tabs');
        expectEqual(await screen(page).locator('[data-testid=licence-rows] tbody tr').count(), 27, 'all rows');
        await screen(page).locator('[data-source=python]').click();
        expectEqual(await screen(page).locator('[data-testid=licence-rows] [data-component]').evaluateAll((r) => r.map((e) => e.dataset.component)), ['CPython'], 'Python tab');
        await screen(page).locator('[data-source=all]').click();
        await screen(page).locator('[data-testid=licence-search]').fill('  CODEMIRROR/LANG-PY ');
        expectEqual(await screen(page).locator('[data-testid=licence-rows] [data-component]').evaluateAll((r) => r.map((e) => e.dataset.component)), ['@codemirror/lang-python'], 'search');
        await screen(page).locator('[data-testid=licence-search]').fill('yokböylebirşey');
        expectEqual(await screen(page).locator('[data-testid=licence-none]').textContent(), 'Eşleşen bileşen yok.', 'no match');
        expectEqual(await screen(page).locator('[data-testid=notices-link]').getAttribute('href'), 'THIRD_PARTY_NOTICES.txt', 'notices link');
        const notices = await page.evaluate(async () => (await fetch('THIRD_PARTY_NOTICES.txt')).text());
        expectEqual(notices.includes('CPython 3.11.2'), true, 'the notices file is served');
        await screen(page).locator('[data-action=about]').click();
        expectEqual(await title(page), 'Hakkında', 'back to about');
        await page.keyboard.press('Control+p');
        await eventually(() => screen(page).getAttribute('data-section'), 'yazdir', 'Ctrl+P from another page');

        // Account page: the name is kept by the engine at every keystroke, the avatar follows; the theme switch applies.
        await screen(page).locator('[data-rail=hesap]').click();
        expectEqual(await title(page), 'Hesap', 'account title');
        expectEqual(await screen(page).locator('[data-testid=account-avatar]').textContent(), 'K', 'blank name');
        await screen(page).locator('[data-testid=account-name]').pressSequentially('ilker');
        expectEqual(await screen(page).locator('[data-testid=account-avatar]').textContent(), 'İ', 'Turkish capital');
        await eventually(() => withBridge(engine, async (b) => (await b.call('settings.get')).displayName), 'ilker', 'stored');
        expectEqual(await screen(page).locator('[data-testid=account-version]').textContent(), 'v0.2.2 beta', 'version');
        expectEqual(await screen(page).locator('[data-action=sign-in]').isDisabled(), true, 'sign-in is not there yet');
        await screen(page).locator('[data-theme-choice=dark]').click();
        await eventually(() => page.locator('[data-testid=app]').getAttribute('data-theme'), 'dark', 'dark theme');
        await screen(page).locator('[data-theme-choice=light]').click();
        await eventually(() => page.locator('[data-testid=app]').getAttribute('data-theme'), 'light', 'light theme');

        // Seçenekler runs the options command: without it the entry stays disabled, with it the screen closes.
        const options = screen(page).locator('[data-rail=secenekler]');
        if (await options.isDisabled()) {
          expectEqual(await options.getAttribute('title'), 'Seçenekler penceresi henüz yok', 'options not there yet');
          await screen(page).locator('[data-rail=back]').click();
        } else {
          await options.click();
        }
        await closed(page, 'back arrow or options closes the screen');
      }),
    )],

  ['quick access toolbar: commands added, moved, removed and labelled at once, kept across a reload', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      expectEqual(await qatIds(page), ['save', 'undo', 'redo'], 'default bar');
      // The drop-down puts a command on the bar at once.
      await page.locator('[data-testid=qat-menu-button]').click();
      await page.locator('[data-testid=qat-menu] [data-qat-toggle=print]').click();
      await eventually(() => qatIds(page), ['save', 'undo', 'redo', 'print'], 'print added');
      // The full customisation: a group, add, move up, remove, labels; applied on Tamam.
      await page.locator('[data-testid=qat-menu] [data-testid=qat-more]').click();
      const dialog = page.locator('[data-testid=qat-dialog]');
      await dialog.waitFor();
      expectEqual(await dialog.locator('[data-testid=qat-catalogue] li').count(), 41, 'whole catalogue');
      await dialog.locator('[data-testid=qat-group]').selectOption('format');
      expectEqual(await dialog.locator('[data-testid=qat-catalogue] li').count(), 13, 'Biçim group');
      await dialog.locator('[data-testid=qat-catalogue] [data-qat-item=bold]').click();
      await dialog.locator('[data-testid=qat-add]').click();
      expectEqual(await dialog.locator('[data-testid=qat-catalogue] [data-qat-item=bold] .qat-on').getAttribute('title'), 'Çubukta var', 'marked as on the bar');
      expectEqual(await dialog.locator('[data-testid=qat-add]').isDisabled(), true, 'no second copy');
      await dialog.locator('[data-testid=qat-bar] [data-qat-item=undo]').click();
      await dialog.locator('[data-testid=qat-up]').click();
      expectEqual(await dialog.locator('[data-testid=qat-up]').isDisabled(), true, 'first: no further up');
      await dialog.locator('[data-testid=qat-bar] [data-qat-item=redo]').click();
      await dialog.locator('[data-testid=qat-remove]').click();
      await dialog.locator('[data-testid=qat-labels]').check();
      expectEqual(await qatIds(page), ['save', 'undo', 'redo', 'print'], 'nothing applied before Tamam');
      await dialog.locator('[data-testid=dialog-confirm]').click();
      await eventually(() => qatIds(page), ['undo', 'save', 'print', 'bold'], 'applied in order');
      await eventually(() => page.locator('[data-testid=qat] .qat-label').allTextContents(), ['Geri Al', 'Kaydet', 'Yazdır', 'Kalın'], 'labels shown');
      expectEqual(await page.locator('[data-testid=qat] [data-qat=save]').getAttribute('title'), 'Kaydet (Ctrl+S)', 'tooltip');

      // The new buttons work: Kalın bolds the selected cell, Yazdır opens the print page.
      await typeInto(page, 0, 0, 'kalın');
      await page.keyboard.press('ArrowUp');
      await page.locator('[data-testid=qat] [data-qat=bold]').click();
      await eventually(async () => (await cellStyle(engine, 0, 0)).bl, 1, 'A1 bold');
      await page.locator('[data-testid=qat] [data-qat=print]').click();
      await eventually(() => screen(page).getAttribute('data-section'), 'yazdir', 'print page');
      await page.keyboard.press('Escape');
      await closed(page, 'closed');

      // Kept by the engine: the same bar after the page is loaded again.
      await page.reload();
      await page.waitForSelector('[data-testid=app][data-ready=true]');
      await eventually(() => qatIds(page), ['undo', 'save', 'print', 'bold'], 'after reload');
      expectEqual(await page.locator('[data-testid=qat] .qat-label').count(), 4, 'labels after reload');

      // Varsayılanlara Sıfırla brings back the default three; an unknown id is listed but draws no button.
      await withBridge(engine, (b) => b.call('settings.update', { patch: { qat: ['save', 'bilinmeyen', 'undo'] } }));
      await eventually(() => qatIds(page), ['save', 'undo'], 'unknown id skipped');
      await page.locator('[data-testid=qat-menu-button]').click();
      await page.locator('[data-testid=qat-menu] [data-testid=qat-more]').click();
      expectEqual(await dialog.locator('[data-testid=qat-bar] [data-qat-item=bilinmeyen]').textContent(), 'bilinmeyen (bu sürümde yok)', 'unknown id listed');
      await dialog.locator('[data-testid=qat-reset]').click();
      await dialog.locator('[data-testid=dialog-confirm]').click();
      await eventually(() => qatIds(page), ['save', 'undo', 'redo'], 'defaults again');
    })],

  ['a workbook with VBA shows the macro notice; "Kodu göster" opens the macros and clears it', (browser) =>
    withApp(browser, async ({ page }) => {
      const file = new URL('../../engine/excel/tests/data/SimpleMacro.xlsm', import.meta.url).pathname;
      await openScreen(page, 'ac');
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), screen(page).locator('[data-action=browse]').click()]);
      await chooser.setFiles(file);
      const bar = page.locator('[data-testid=macro-notice]');
      await bar.waitFor({ state: 'visible', timeout: 10000 });
      expectEqual(await bar.locator('.notice-text').textContent(), 'Bu dosyada VBA makroları var. Telvo makroları çalıştırmaz; kaydettiğinizde korunur.', 'text');
      expectEqual(await bar.locator('.notice-text b').textContent(), 'VBA makroları', 'bold part');
      expectEqual(await bar.locator('.notice-icon').textContent(), '⚙', 'icon');
      await bar.getByRole('button', { name: 'Kodu göster' }).click();
      await bar.waitFor({ state: 'detached' });
      await page.locator('[data-testid=vba-panel]').waitFor();
      // A new workbook carries no macros: the notice stays away.
      await openScreen(page, 'kapat');
      await eventually(() => docName(page), 'Yeni Çalışma Kitabı', 'new workbook');
      expectEqual(await bar.count(), 0, 'no notice');
    })],
];
