// End-to-end cases of opening, saving, exporting and recovering documents.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { clickCell, displayed, formulaText, nameBox, statusText, tabNames, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { AssertionError, eventually, expectEqual } from './harness.mjs';

const BOOK_SCRIPT = resolve(dirname(fileURLToPath(import.meta.url)), '../../engine/python/tests/cell_function_book.py');
const docName = (page) => page.locator('[data-testid=document-name]').inputValue();
const historyTexts = (page) => page.locator('[data-testid=history-row] .history-text').allTextContents();


async function withTempDir(fn) {
  const dir = mkdtempSync(join(tmpdir(), 'telvo-e2e-files-'));
  try {
    return await fn(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * Ctrl+O and the file chooser it opens. In a long run of the suite the
 * browser now and then drops the first chooser event (never when a test runs
 * alone); the key is pressed once more before giving up.
 */
async function chooseWithCtrlO(page) {
  for (let attempt = 0; ; attempt++) {
    try {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser', { timeout: attempt ? 10000 : 4000 }), page.keyboard.press('Control+o')]);
      return chooser;
    } catch (e) {
      if (attempt) throw e;
    }
  }
}

/** The file screen's way to each file command: its page, then the button there. */
const FILE_ROUTES = {
  newBook: ['[data-rail=yeni]', '[data-template=bos]'],
  exportCsv: ['[data-rail=disariAktar]', '[data-action=export-csv]'],
};

async function fileMenu(page, id) {
  await page.locator('[data-testid=file-menu-button]').click();
  for (const step of FILE_ROUTES[id]) await page.locator(`[data-testid=backstage] ${step}`).click();
}

/** B1's shown text; while a file is being opened the engine may have no sheet for a moment. */
async function shownB1(engine) {
  try {
    return await displayed(engine, 0, 1);
  } catch (e) {
    return String(e.message);
  }
}

export const tests = [
  ['a template from the file screen opens with its name, styles and working formulas', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await page.locator('[data-testid=file-menu-button]').click();
      // Every template entry draws its icon rather than relying on a font's glyph.
      const entries = page.locator('[data-testid=backstage-templates] [data-template]');
      expectEqual(await entries.count(), 4, 'template entries');
      expectEqual(await page.locator('[data-testid=backstage-templates] [data-template] svg').count(), 4, 'template icons');
      await page.locator('[data-testid=backstage-templates] [data-template=fatura]').click();
      await eventually(() => page.locator('[data-testid=backstage]').count(), 0, 'the file screen closes');
      await eventually(() => statusText(page), 'Şablon açıldı', 'status');
      await eventually(() => docName(page), 'Fatura', 'document name');
      await eventually(() => displayed(engine, 0, 0), 'FATURA', 'A1');
      // A1 lies under the pointer in both layouts; from there the keyboard, as the
      // template's column widths may still be arriving.
      await clickCell(page, 0, 0);
      await eventually(() => formulaText(page), 'FATURA', 'the interface shows the template sheet');
      for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowRight');
      await eventually(() => nameBox(page), 'B6', 'moved to B6');
      await page.keyboard.type('2');
      await page.keyboard.press('Tab');
      await eventually(() => nameBox(page), 'C6', 'Tab moved right');
      await page.keyboard.type('50');
      await page.keyboard.press('Enter');
      await eventually(async () => [await displayed(engine, 5, 1), await displayed(engine, 5, 2), await displayed(engine, 5, 3)], ['2', '50,00 ₺', '100,00 ₺'], 'the first line');
      await eventually(() => displayed(engine, 10, 3), '120,00 ₺', 'Genel Toplam with the lira format');
    })],
  ['save as .telvo with its memory, then open it again and see values and history', (browser) =>
    withApp(browser, ({ page, engine }) =>
      withTempDir(async (dir) => {
        await typeInto(page, 0, 0, 'Elma');
        await typeInto(page, 1, 0, '12');
        await eventually(() => displayed(engine, 1, 0), '12', 'A2');
        // An autosave notice may stand before the label when no message is shown.
        await eventually(async () => (await statusText(page)).split(' · ').pop(), 'Geçmiş (2)', 'status with the memory count');
        await withBridge(engine, (b) => b.call('settings.update', { patch: { saveFormat: 'telvo' } }));

        await page.keyboard.press('Control+s');
        const dialog = page.getByRole('dialog', { name: 'Telvo belgesi olarak kaydet' });
        expectEqual(await dialog.locator('.dialog-title').textContent(), 'Telvo belgesi olarak kaydet', 'title');
        expectEqual(
          await dialog.locator('.dialog-body p').textContent(),
          'Bu dosyada 2 işlemlik geçmiş (dosya hafızası) var. Paylaşacaksanız hafızayı dışarıda bırakmak daha güvenlidir.',
          'text',
        );
        expectEqual(await dialog.locator('.dialog-body b').textContent(), '2 işlemlik', 'bold count');
        expectEqual(await dialog.locator('.check span').textContent(), 'Hafızayı da ekleGeçmiş bu dosyanın içinde gider. Yalnızca bu dosyanın hafızası.', 'check box');
        expectEqual(await dialog.locator('button').allTextContents(), ['İptal', 'Kaydet'], 'buttons');
        const box = dialog.locator('[data-testid=include-memory]');
        expectEqual(await box.isChecked(), false, 'memory left out at first');
        await box.check();
        const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByRole('button', { name: 'Kaydet' }).click()]);
        expectEqual(download.suggestedFilename(), 'Yeni Çalışma Kitabı.telvo', 'file name');
        const file = join(dir, 'Meyve.telvo');
        await download.saveAs(file);
        await eventually(() => statusText(page), 'Telvo belgesi indirildi · Geçmiş (2)', 'status after the save');
        expectEqual(await dialog.count(), 0, 'dialog closed');

        await fileMenu(page, 'newBook');
        await eventually(() => displayed(engine, 0, 0), '', 'new workbook is empty');
        await eventually(async () => (await statusText(page)).split(' · ').pop(), 'Geçmiş', 'new workbook has no memory');

        const chooser = await chooseWithCtrlO(page);
        expectEqual(await page.locator('[data-testid=open-input]').getAttribute('accept'), '.xlsx,.xlsm,.csv,.telvo', 'accepted types');
        await chooser.setFiles(file);
        await eventually(() => docName(page), 'Meyve', 'document name');
        await eventually(async () => [await displayed(engine, 0, 0), await displayed(engine, 1, 0)], ['Elma', '12'], 'values');

        await page.locator('[data-testid=status-line]').click();
        const panel = page.locator('[data-testid=history-panel]');
        expectEqual(await panel.locator('h2').textContent(), 'Geçmiş2', 'panel title and count');
        expectEqual(await panel.locator('[data-testid=history-close]').getAttribute('title'), 'Kapat', 'close tooltip');
        await eventually(() => historyTexts(page), ['A2: (boş) → 12', 'A1: (boş) → Elma'], 'rows, newest first');
        expectEqual(await panel.locator('[data-testid=history-row]').first().getAttribute('title'), 'Hücreye git', 'row tooltip');
        await panel.locator('[data-testid=history-row]').first().click();
        await eventually(() => nameBox(page), 'A2', 'went to the cell');
        await eventually(() => panel.locator('[data-testid=reason-label]').textContent(), '“A2” için gerekçe (neden böyle?)', 'compose label');
        await panel.locator('[data-testid=reason-input]').fill('  Fiyat güncellendi ');
        await page.keyboard.press('Enter');
        await eventually(() => historyTexts(page).then((t) => t[0]), 'nedenA2: Fiyat güncellendi', 'reason row on top');
        expectEqual(await panel.locator('[data-testid=reason-input]').inputValue(), '', 'field emptied');
      }),
    )],

  ['dropping a CSV file opens it', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const dt = await page.evaluateHandle(() => {
        const d = new DataTransfer();
        d.items.add(new File(['ad;tutar\nElma;12'], 'meyve.csv', { type: 'text/csv' }));
        return d;
      });
      await page.dispatchEvent('.grid-scroller', 'dragenter', { dataTransfer: dt });
      await page.dispatchEvent('.grid-scroller', 'drop', { dataTransfer: dt });
      await eventually(() => docName(page), 'meyve', 'document name');
      const cells = async () => [await displayed(engine, 0, 0), await displayed(engine, 0, 1), await displayed(engine, 1, 0), await displayed(engine, 1, 1)];
      await eventually(cells, ['ad', 'tutar', 'Elma', '12'], 'cells');
      expectEqual(await tabNames(page), ['Sayfa1'], 'one sheet');
      expectEqual(await statusText(page), 'Geçmiş', 'status cleared after opening');
    })],

  ['a large file opens with a progress bar; cancelling keeps the open workbook', (browser) =>
    withApp(browser, ({ page, engine }) =>
      withTempDir(async (dir) => {
        await typeInto(page, 0, 0, 'kalsın');
        await eventually(() => displayed(engine, 0, 0), 'kalsın', 'A1');
        const file = join(dir, 'büyük.csv');
        const line = '123,45;elma armut;%15;15.03.2024\n';
        writeFileSync(file, line.repeat(600_000));
        const chooser = await chooseWithCtrlO(page);
        await chooser.setFiles(file);
        const bar = page.locator('[data-testid=file-progress]');
        await bar.waitFor({ state: 'visible', timeout: 10000 });
        expectEqual(await bar.locator('.file-progress-label').textContent(), 'Açılıyor: büyük.csv', 'label');
        const now = Number(await bar.getByRole('progressbar').getAttribute('aria-valuenow'));
        if (!(now >= 0 && now <= 100)) throw new AssertionError(`progress ${now}`);
        await page.locator('[data-testid=file-progress-cancel]').click();
        await eventually(() => statusText(page), 'Açma iptal edildi: büyük.csv · Geçmiş (1)', 'status, the memory of the kept workbook');
        await bar.waitFor({ state: 'detached', timeout: 10000 });
        expectEqual(await displayed(engine, 0, 0), 'kalsın', 'the workbook stayed');

        // Opened to the end, the file replaces it.
        const again = await chooseWithCtrlO(page);
        await again.setFiles(file);
        await eventually(() => docName(page), 'büyük', 'document name', 30000);
        await eventually(() => displayed(engine, 599_999, 1), 'elma armut', 'last line');
      }),
    )],

  ['an Excel file with pivot tables says so until dismissed', (browser) =>
    withApp(browser, async ({ page }) => {
      const file = new URL('../../engine/excel/tests/data/ExcelPivotTableSample.xlsx', import.meta.url).pathname;
      const chooser = await chooseWithCtrlO(page);
      await chooser.setFiles(file);
      const bar = page.locator('[data-testid=pivot-notice]');
      await bar.waitFor({ state: 'visible', timeout: 10000 });
      expectEqual(await bar.locator('.notice-text').textContent(),
        'Bu dosyada 2 özet tablo var. Telvo bunları kaydederken korur; düzenleme ve yenileme henüz yok. ', 'notice text');
      expectEqual(await bar.locator('.notice-text b').textContent(), '2 özet tablo', 'the count is bold');
      await bar.getByRole('button', { name: 'Tamam' }).click();
      await bar.waitFor({ state: 'detached', timeout: 5000 });
    })],

  ['saving an Excel file whose table lost its rows names the loss first', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const file = new URL('../../engine/excel/tests/data/WithTable.xlsx', import.meta.url).pathname;
      const chooser = await chooseWithCtrlO(page);
      await chooser.setFiles(file);
      await eventually(() => docName(page), 'WithTable', 'document name');
      await withBridge(engine, async (bridge) => {
        const wb = await bridge.call('kit.workbook');
        await bridge.call('kit.command', {
          id: 'sheet.command.remove-row',
          params: { subUnitId: wb.activeSheetId, ranges: [{ startRow: 0, startColumn: 0, endRow: 1, endColumn: 0 }] },
        });
      });
      await page.keyboard.press('Control+s');
      const dialog = page.locator('[data-testid=loss-dialog]');
      await dialog.waitFor({ state: 'visible', timeout: 10000 });
      expectEqual(await dialog.locator('[data-testid=loss-list] li').allTextContents(),
        ['Tabella1 tablosu: satırları ya da sütunları silindiği için kaydedilmeyecek.'], 'what the save would lose');
      expectEqual(await dialog.locator('[data-testid=loss-dont-show]').count(), 0, 'no way to silence it');
      await dialog.getByRole('button', { name: 'İptal' }).click();
      await dialog.waitFor({ state: 'detached', timeout: 5000 });
    })],

  ['CSV export of two sheets warns first, then downloads', (browser) =>
    withApp(browser, ({ page, engine }) =>
      withTempDir(async (dir) => {
        await page.locator('[data-testid=add-sheet]').click();
        await eventually(() => tabNames(page), ['Sayfa1', 'Sayfa2'], 'two sheets');
        await eventually(() => page.locator('[data-testid=sheet-tab].active').textContent(), 'Sayfa2', 'new sheet active');
        await page.waitForSelector('[data-testid=app][data-ready=true]');
        await typeInto(page, 0, 0, 'x;y');
        await eventually(() => displayed(engine, 0, 0), 'x;y', 'A1 of Sayfa2');

        await fileMenu(page, 'exportCsv');
        const dialog = page.getByRole('dialog', { name: 'Olası veri kaybı' });
        expectEqual(await dialog.locator('.dialog-title').textContent(), 'Olası veri kaybı', 'title');
        expectEqual(
          await dialog.locator('.dialog-body p').allTextContents(),
          ['CSV yalnızca tek sayfanın değerlerini taşır. Bu dosyayı CSV olarak kaydederseniz:', 'Bunları korumak için Excel (.xlsx) ya da Telvo (.telvo) biçiminde kaydedin.'],
          'texts',
        );
        expectEqual(await dialog.locator('li').allTextContents(), ['Yalnızca etkin sayfa kaydedilir; öteki 1 sayfa kaybolur.'], 'loss list');
        expectEqual(await dialog.locator('.check').textContent(), 'Bu uyarıyı bir daha gösterme', 'check box');
        expectEqual(await dialog.locator('button').allTextContents(), ['İptal', 'CSV olarak kaydet'], 'buttons');

        await dialog.getByRole('button', { name: 'İptal' }).click();
        expectEqual(await dialog.count(), 0, 'cancel closes');
        await fileMenu(page, 'exportCsv');
        await dialog.locator('[data-testid=loss-dont-show]').check();
        const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByRole('button', { name: 'CSV olarak kaydet' }).click()]);
        expectEqual(download.suggestedFilename(), 'Yeni Çalışma Kitabı.csv', 'file name');
        const file = join(dir, 'out.csv');
        await download.saveAs(file);
        expectEqual(readFileSync(file, 'utf8'), '\uFEFF"x;y"', 'content of the active sheet');
        await eventually(() => statusText(page), 'CSV dosyası indirildi · Geçmiş (1)', 'status');
        const settings = await withBridge(engine, (b) => b.call('settings.get'));
        expectEqual(settings.csvLossWarning, false, 'warning turned off');
      }),
    )],

  ['an autosaved draft survives a restart and comes back with "Geri Yükle"', (browser) =>
    withApp(browser, async (app) => {
      const { page } = app;
      await withBridge(app.engine, (b) => b.call('settings.update', { patch: { autosaveInterval: 2 } }));
      await typeInto(page, 1, 1, 'taslak');
      await eventually(() => displayed(app.engine, 1, 1), 'taslak', 'B2');
      await eventually(async () => /^\d\d:\d\d otomatik kaydedildi · Geçmiş \(1\)$/.test(await statusText(page)), true, 'autosave notice', 15000);

      const engine = await app.restartEngine();
      const bar = page.locator('[data-testid=recovery-bar]');
      await bar.waitFor();
      expectEqual(await page.locator('[data-testid=notice-area] > *').count(), 1, 'only the recovery bar');
      expectEqual(await bar.locator('b').textContent(), 'Yeni Çalışma Kitabı', 'draft name');
      const text = await bar.locator('.notice-text').textContent();
      if (!/^Yeni Çalışma Kitabı için kaydedilmemiş bir taslak bulundu · \d{1,2}\.\d\d\.\d{4} \d\d:\d\d$/.test(text)) throw new AssertionError(`bar text: ${text}`);
      expectEqual(await bar.locator('.notice-icon').textContent(), '↻', 'icon');
      expectEqual(await bar.locator('button').allTextContents(), ['Geri Yükle', 'Yoksay'], 'buttons');
      expectEqual(await displayed(engine, 1, 1), '', 'fresh workbook before the restore');

      await bar.getByRole('button', { name: 'Geri Yükle' }).click();
      await eventually(() => displayed(engine, 1, 1), 'taslak', 'value restored');
      await eventually(() => statusText(page), 'Taslak geri yüklendi', 'status');
      expectEqual(await bar.count(), 0, 'bar gone');
    })],

  ['Ctrl+arrows jump through data the engine holds, beyond what is in view', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await withBridge(engine, async (b) => {
        const sheetId = (await b.call('kit.workbook')).activeSheetId;
        await b.call('kit.commitEdit', { sheetId, row: 2, col: 0, text: 'üst' });
        await b.call('kit.commitEdit', { sheetId, row: 900, col: 0, text: 'alt' });
      });
      await clickCell(page, 0, 0);
      await page.keyboard.press('Control+ArrowDown');
      await eventually(() => nameBox(page), 'A3', 'to the first value');
      await page.keyboard.press('Control+ArrowDown');
      await eventually(() => nameBox(page), 'A901', 'to the next value, far below');
      await page.keyboard.press('Control+Shift+ArrowUp');
      await eventually(() => nameBox(page), 'A3:A901', 'extended back up');
    })],
  ['a workbook with Python cell functions asks first, computes once enabled, and is trusted on the next start', (browser) =>
    withApp(browser, async (app) => {
      const { page } = app;
      await withTempDir(async (dir) => {
        const code = join(dir, 'kod.py');
        writeFileSync(code, 'import telvo\n\n@telvo.fonksiyon\ndef Iki_Kati(sayi):\n    return sayi * 2\n');
        const book = join(dir, 'Fonksiyonlu.xlsx');
        execFileSync('/usr/bin/python3', [BOOK_SCRIPT, book, code, 'A1=21', 'B1==Iki_Kati(A1)']);
        await page.locator('[data-testid=open-input]').setInputFiles(book);
        await eventually(() => page.locator('[data-testid=python-notice] .notice-text').textContent(),
          'Bu dosya 1 Python fonksiyonu içeriyor (Iki_Kati). Etkinleştirmeden çalışmaz.', 'consent notice');
        await eventually(() => shownB1(app.engine), 'Python etkin değil', 'cell before consent');
        await page.locator('[data-testid=python-notice-enable]').click();
        await eventually(() => shownB1(app.engine), '42', 'cell after consent', 20000);
        await eventually(() => page.locator('[data-testid=python-notice]').count(), 0, 'notice gone');
        // The consent outlives the program: the same file opens computing, without the question.
        await app.restartEngine();
        await page.locator('[data-testid=open-input]').setInputFiles(book);
        await eventually(() => shownB1(app.engine), '42', 'trusted code computes at once', 20000);
        expectEqual(await page.locator('[data-testid=python-notice]').count(), 0, 'no notice for trusted code');
      });
    })],
];
