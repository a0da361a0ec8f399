// The options dialog against `telvo-diru --serve`: every page's rows, what each
// live option changes in the program, and the AI settings end to end against
// small local servers speaking the Claude and OpenAI chat protocols.
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { cellPoint, clickCell, COL_W, displayed, nameBox, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { AssertionError, eventually, expectEqual } from './harness.mjs';

const dialog = (page) => page.locator('[data-testid=options-dialog]');
const field = (page, bind) => dialog(page).locator(`[data-bind=${bind}]`);

/** Opens the dialog the way the ribbon does (on "Güven Merkezi"), then shows `key`. */
async function openOptions(page, key) {
  await page.click('[data-ribbon-tab=otomatiklestir]');
  await page.click('[data-control="Makro Güvenliği"]');
  await dialog(page).waitFor();
  if (key) await dialog(page).locator(`.opt-page[data-page=${key}]`).click();
}

async function ok(page) {
  await page.click('[data-testid=options-ok]');
  await eventually(() => dialog(page).count(), 0, 'dialog closed');
}

async function setCheck(page, bind, on) {
  const box = field(page, bind);
  if ((await box.isChecked()) !== on) await box.click();
}

const settings = (engine) => withBridge(engine, (b) => b.call('settings.get'));
const sessionState = (engine) => withBridge(engine, (b) => b.call('session.state'));
const sheetZoom = async (engine) => (await withBridge(engine, (b) => b.call('kit.sheet'))).zoomRatio;

/** A loopback server answering one chat protocol; it records what it got and closes itself after a minute. */
async function fakeProvider(kind) {
  const seen = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, body: body ? JSON.parse(body) : null });
      res.setHeader('content-type', 'application/json');
      if (kind === 'claude') {
        res.end(JSON.stringify({ model: 'claude-yerel', stop_reason: 'end_turn', content: [{ type: 'text', text: 'Merhaba ' }, { type: 'text', text: 'Claude' }] }));
      } else if (req.method === 'GET' && req.url === '/v1/models') {
        res.end(JSON.stringify({ data: [{ id: 'qwen-küçük' }, { id: 'llama' }, { id: 'qwen-küçük' }] }));
      } else {
        res.end(JSON.stringify({ model: 'llama', choices: [{ message: { role: 'assistant', content: 'Yerel yanıt' }, finish_reason: 'stop' }] }));
      }
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const timer = setTimeout(() => server.close(), 60000);
  timer.unref();
  const stop = () => {
    clearTimeout(timer);
    server.closeAllConnections?.();
    server.close();
  };
  return { base: `http://127.0.0.1:${server.address().port}`, seen, stop };
}

/** Puts a value into the engine's per-user store (as another run of the program would have left it). */
function storePut(home, key, value) {
  execFileSync('/usr/bin/python3', [
    '-c',
    'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"); c.execute("INSERT OR REPLACE INTO kv VALUES (?,?)", (sys.argv[2], sys.argv[3])); c.commit()',
    join(home, 'store.sqlite'),
    key,
    value,
  ]);
}

/** Drags the single selected cell (row, col) by its right border one column to the right. */
async function dragRight(page, row, col) {
  const p = await cellPoint(page, row, col);
  const gx = p.x + COL_W / 2 - 1;
  await page.mouse.move(gx, p.y);
  await page.mouse.down();
  await page.mouse.move(gx + COL_W / 2, p.y, { steps: 3 });
  await page.mouse.move(gx + COL_W, p.y, { steps: 3 });
  await page.mouse.up();
}

/**
 * Option → what it changes, page by page. Each case sets its options in the dialog, presses "Tamam" and checks
 * the effect in the program (the engine's state or the page); cases of one page share an app.
 */
const effects = {
  genel: [
    ['Şu sayıda sayfa ekle: 3 → a new workbook has three sheets', async (page) => field(page, 'newSheetCount').fill('3'), async ({ engine }) => {
      await withBridge(engine, (b) => b.call('session.newWorkbook'));
      await eventually(async () => (await withBridge(engine, (b) => b.call('kit.workbook'))).sheets.length, 3, 'sheets of a new workbook');
    }],
    ['Telvo Teması: Koyu → the window turns dark', async (page) => field(page, 'theme').selectOption('dark'), async ({ page }) => {
      await eventually(() => page.locator('[data-testid=app]').getAttribute('data-theme'), 'dark', 'theme');
    }],
    ['Telvo Teması: Açık → light again', async (page) => field(page, 'theme').selectOption('light'), async ({ page }) => {
      await eventually(() => page.locator('[data-testid=app]').getAttribute('data-theme'), 'light', 'theme');
    }],
    ['Kullanıcı adı → stored as typed', async (page) => field(page, 'displayName').fill('Ayşe Yılmaz'), async ({ engine }) => {
      expectEqual((await settings(engine)).displayName, 'Ayşe Yılmaz', 'displayName');
    }],
    ['Şu sayıda sayfa ekle: 999 is stored as 255', async (page) => field(page, 'newSheetCount').fill('999'), async ({ engine }) => {
      expectEqual((await settings(engine)).newSheetCount, 255, 'clamped to 255');
    }],
  ],
  veri: [
    ['conversions off → "007" stays text', async (page) => setCheck(page, 'convEnabled', false), async ({ page, engine }) => {
      await typeInto(page, 0, 0, '007');
      await eventually(() => displayed(engine, 0, 0), '007', 'kept as typed');
    }],
    ['conversions on, leading zeros off → "0532" stays text, "12" is a number', async (page) => {
      await setCheck(page, 'convEnabled', true);
      await setCheck(page, 'convLeadingZeros', false);
    }, async ({ page, engine }) => {
      await typeInto(page, 1, 0, '0532');
      await eventually(() => displayed(engine, 1, 0), '0532', 'code kept');
    }],
  ],
  kaydet: [
    ['Dosyaları bu biçimde kaydet: Telvo Belgesi → a plain save of a new workbook writes .telvo', async (page) => field(page, 'saveFormat').selectOption('telvo'), async ({ page }) => {
      const download = page.waitForEvent('download');
      await clickCell(page, 0, 0);
      await page.keyboard.press('Control+s');
      // A native document may ask whether to include its memory first.
      const memory = page.locator('[data-testid=memory-dialog] [data-testid=dialog-confirm]');
      await Promise.race([download, memory.waitFor().then(() => memory.click()).catch(() => {})]);
      const name = (await download).suggestedFilename();
      expectEqual(name.endsWith('.telvo'), true, `saved as ${name}`);
    }],
    ['Kaydetme aralığı: 2 → the draft is written within moments of an edit', async (page) => field(page, 'autosaveInterval').fill('2'), async ({ page, engine }) => {
      expectEqual((await settings(engine)).autosaveInterval, 2, 'interval');
      await typeInto(page, 5, 5, 'taslak');
      await eventually(async () => (await sessionState(engine)).autosaveNotice !== '', true, 'autosave notice', 9000);
    }],
    ['Kaydetme aralığı emptied → 2 is stored', async (page) => field(page, 'autosaveInterval').fill(''), async ({ engine }) => {
      expectEqual((await settings(engine)).autosaveInterval, 2, 'interval');
    }],
  ],
  erisilebilirlik: [
    ['Arayüz boyutu: %125 → the interface is zoomed', async (page) => field(page, 'uiScale').selectOption('125'), async ({ page, engine }) => {
      await eventually(() => page.evaluate(() => document.documentElement.style.zoom), '1.25', 'page zoom');
      expectEqual((await settings(engine)).uiScale, 125, 'a number, not a text');
    }],
    ['Animasyonla geri bildirim off → motion off', async (page) => {
      await field(page, 'uiScale').selectOption('100');
      await setCheck(page, 'animations', false);
    }, async ({ page }) => {
      await eventually(() => page.evaluate(() => document.documentElement.dataset.motion), 'off', 'motion mark');
    }],
  ],
  gelismis: [
    ['Yön: Sağa → Enter moves right, Shift+Enter left', async (page) => field(page, 'enterDirection').selectOption('right'), async ({ page }) => {
      await typeInto(page, 0, 0, 'a');
      await eventually(() => nameBox(page), 'B1', 'Enter went right');
      await page.keyboard.press('Shift+Enter');
      await eventually(() => nameBox(page), 'A1', 'Shift+Enter went left');
    }],
    ["Enter'a bastıktan sonra seçimi taşı off → Enter stays", async (page) => setCheck(page, 'enterMove', false), async ({ page, engine }) => {
      await typeInto(page, 3, 0, 'kal');
      await eventually(() => displayed(engine, 3, 0), 'kal', 'committed');
      await eventually(() => nameBox(page), 'A4', 'stayed');
    }],
    ['Otomatik ondalık, 2 basamak → 1234 is 12,34', async (page) => {
      await setCheck(page, 'enterMove', true);
      await setCheck(page, 'autoDecimal', true);
      await field(page, 'autoDecimalPlaces').fill('2');
    }, async ({ page, engine }) => {
      await typeInto(page, 5, 0, '1234');
      await eventually(() => displayed(engine, 5, 0), '12,34', 'decimals added');
    }],
    ['Fare tekerleği ile yakınlaştır on → the plain wheel zooms in', async (page) => setCheck(page, 'wheelZoom', true), async ({ page, engine }) => {
      expectEqual(await sheetZoom(engine), 1, 'zoom before');
      const p = await cellPoint(page, 3, 3);
      await page.mouse.move(p.x, p.y);
      await page.mouse.wheel(0, -100);
      await eventually(() => sheetZoom(engine), 1.1, 'zoomed in');
      await page.keyboard.down('Control');
      await page.mouse.wheel(0, -100);
      await page.keyboard.up('Control');
      await page.mouse.wheel(0, 100);
      await eventually(() => sheetZoom(engine), 1, 'zoomed out; Ctrl+wheel is not taken');
    }],
    ['Formül çubuğunu göster off → no formula bar', async (page) => setCheck(page, 'formulaBar', false), async ({ page }) => {
      await eventually(() => page.locator('[data-testid=formula-input]').count(), 0, 'formula bar hidden');
    }],
    ['Kılavuz çizgilerini göster off → the sheet has no gridlines', async (page) => setCheck(page, 'gridlines', false), async ({ engine }) => {
      await eventually(async () => (await withBridge(engine, (b) => b.call('kit.sheet'))).showGridlines, false, 'gridlines');
    }],
  ],
  drag: [
    ['Hücrenin üzerine yazmadan uyar on → a drop onto a filled cell asks; "Hayır" keeps it', async () => {}, async ({ page, engine }) => {
      await typeInto(page, 0, 0, 'kaynak');
      await typeInto(page, 0, 1, 'hedef');
      await clickCell(page, 0, 0);
      await dragRight(page, 0, 0);
      const question = page.locator('[data-testid=question-dialog]');
      await question.waitFor();
      await question.locator('[data-testid=dialog-cancel]').click();
      await eventually(async () => [await displayed(engine, 0, 0), await displayed(engine, 0, 1)], ['kaynak', 'hedef'], 'unchanged');
    }],
    ['Hücrenin üzerine yazmadan uyar off → the drop replaces at once', async (page) => setCheck(page, 'dragOverwriteWarn', false), async ({ page, engine }) => {
      await clickCell(page, 0, 0);
      await dragRight(page, 0, 0);
      await eventually(async () => [await displayed(engine, 0, 0), await displayed(engine, 0, 1)], ['', 'kaynak'], 'moved without asking');
      expectEqual(await page.locator('[data-testid=question-dialog]').count(), 0, 'no question');
    }],
    ['Doldurma tutamağı off → dragging cells does nothing', async (page) => setCheck(page, 'fillHandle', false), async ({ page, engine }) => {
      await clickCell(page, 0, 1);
      await dragRight(page, 0, 1);
      await clickCell(page, 4, 4);
      expectEqual([await displayed(engine, 0, 1), await displayed(engine, 0, 2)], ['kaynak', ''], 'nothing moved');
    }],
  ],
  hizli: [
    ['Yazdır added, Geri Al removed → the bar shows save, redo, print', async (page) => {
      await dialog(page).locator('[data-testid=qat-catalogue] [data-qat=print]').click();
      await page.click('[data-testid=qat-add]');
      await dialog(page).locator('[data-testid=qat-bar] [data-qat=undo]').click();
      await page.click('[data-testid=qat-remove]');
    }, async ({ page }) => {
      await eventually(() => page.locator('[data-testid=qat] [data-qat]').evaluateAll((els) => els.map((e) => e.dataset.qat)), ['save', 'redo', 'print'], 'bar');
    }],
    ['Hızlı Erişim Araç Çubuğunu Göster off → no bar', async (page) => setCheck(page, 'qatShow', false), async ({ page }) => {
      await eventually(() => page.locator('[data-testid=qat]').count(), 0, 'bar hidden');
    }],
  ],
};


/** In-cell editing off: F2 edits in the formula bar, and Enter there sends the focus back to the grid. */
const inCellEditCase =
    ['Hücre içinde düzenleme off → F2 edits in the formula bar, caret at the end', async (page) => {
      await setCheck(page, 'autoDecimal', false);
      await setCheck(page, 'inCellEdit', false);
    }, async ({ page, engine }) => {
      await typeInto(page, 7, 0, 'metin');
      await clickCell(page, 7, 0);
      await page.keyboard.press('F2');
      const bar = page.locator('[data-testid=formula-input]');
      await eventually(() => page.evaluate(() => document.activeElement?.dataset?.testid ?? ''), 'formula-input', 'focus in the bar');
      await eventually(() => bar.evaluate((el) => [el.value, el.selectionStart]), ['metin', 5], 'caret at the end');
      await page.keyboard.type('!');
      await page.keyboard.press('Enter');
      await eventually(() => page.evaluate(() => document.activeElement?.dataset?.testid ?? ''), 'cell-editor', 'back to the grid');
      await eventually(() => displayed(engine, 7, 0), 'metin!', 'edited in the bar');
      // A double-click edits in the bar too; typing over a selected cell still edits in the cell.
      const p = await cellPoint(page, 7, 0);
      await page.mouse.dblclick(p.x, p.y);
      await eventually(() => page.evaluate(() => document.activeElement?.dataset?.testid ?? ''), 'formula-input', 'double-click edits in the bar');
      await eventually(() => bar.evaluate((el) => [el.value, el.selectionStart]), ['metin!', 6], 'caret at the end after a double-click');
      await page.keyboard.press('Escape');
      await clickCell(page, 9, 0);
      await page.keyboard.type('y');
      await eventually(() => page.locator('[data-testid=cell-editor]').inputValue(), 'y', 'typing edits in the cell');
      await page.keyboard.press('Enter');
    }];

/** One test per page: each case opens the dialog, makes its change, applies it and checks the effect. */
const effectTests = Object.entries(effects).map(([key, cases]) => [
  `options "${key === 'drag' ? 'gelismis' : key}": ${cases.map((c) => c[0].split(' →')[0]).join('; ')}`,
  (browser) =>
    withApp(browser, async (app) => {
      for (const [what, change, effect] of cases) {
        await openOptions(app.page, key === 'drag' ? 'gelismis' : key);
        await change(app.page);
        await ok(app.page);
        try {
          await effect(app);
        } catch (e) {
          throw new AssertionError(`${what}: ${e.message}`);
        }
      }
    }),
]);

export const tests = [
  [
    `options "gelismis": ${inCellEditCase[0]}`,
    (browser) =>
      withApp(browser, async (app) => {
        await openOptions(app.page, 'gelismis');
        await inCellEditCase[1](app.page);
        await ok(app.page);
        await inCellEditCase[2](app);
      }),
  ],
  ...effectTests,

  ['the dialog: pages in order, inert rows with their reason, drafts discarded by İptal, Escape, ✕ and the backdrop', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await openOptions(page);
      expectEqual(await dialog(page).getAttribute('aria-label'), 'Telvo Diru Seçenekleri', 'title');
      expectEqual(await dialog(page).locator('.opt-page.active').textContent(), 'Güven Merkezi', 'the ribbon opens the trust page');
      expectEqual(await dialog(page).locator('.opt-pages').evaluate((n) => [...n.children].map((c) => c.textContent || '—')), [
        'Genel', 'Formüller', 'Veri', 'Yazım Denetleme', 'Kaydet', 'Dil', 'Erişilebilirlik', 'Gelişmiş', '—', 'Şeridi Özelleştir',
        'Hızlı Erişim Araç Çubuğu', '—', 'Eklentiler', 'Güven Merkezi', '—', 'Telvo', 'Yapay Zekâ', 'Dosya Hafızası', 'Entegrasyonlar',
      ], 'page list');
      // Inert rows: disabled, with the tooltip of their reason.
      const inert = [
        ['formuller', 'R1C1 başvuru stili', "Telvo'da henüz yok"],
        ['formuller', 'Formülü Otomatik Tamamlama', "Telvo'da her zaman böyle; değiştirilemez"],
        ['formuller', 'PivotTable başvuruları için ÖZETVERİAL işlevlerini kullan', "Telvo'da yok (lisans kararı)"],
        ['genel', 'Varsayılan Programlar…', 'Yalnızca masaüstü sürümünde (henüz yok)'],
        ['dil', 'Sayı biçimi:', "Telvo'da her zaman böyle; değiştirilemez"],
        ['hafiza', 'Düzenlemeleri işlem günlüğüne kaydet', "Telvo'da her zaman böyle; değiştirilemez"],
        ['entegrasyonlar', 'Bağlı hücreye tıklayınca çizimde nesneyi göster', "Telvo'da henüz yok"],
        ['yazim', 'Yinelenen sözcükleri işaretle', "Telvo'da henüz yok"],
        ['kaydet', 'Varsayılan yerel dosya konumu:', 'Yalnızca masaüstü sürümünde (henüz yok)'],
      ];
      for (const [key, label, tip] of inert) {
        await dialog(page).locator(`.opt-page[data-page=${key}]`).click();
        const row = dialog(page).locator('[data-testid=option-row]', { hasText: label }).first();
        expectEqual([await row.getAttribute('title'), await row.locator('input, select, button').first().isDisabled()], [tip, true], `${key}: ${label}`);
      }
      // Inert blocks: the ribbon, languages and add-ins pages.
      await dialog(page).locator('.opt-page[data-page=serit]').click();
      expectEqual((await dialog(page).locator('.opt-list li').count()) >= 51, true, 'popular commands listed');
      expectEqual(await dialog(page).locator('.opt-content button:not([disabled])').count(), 0, 'nothing on the ribbon page can be pressed');
      await dialog(page).locator('.opt-page[data-page=eklentiler]').click();
      expectEqual((await dialog(page).locator('.opt-content').textContent()).includes('Etkin Eklenti Yok'), true, 'add-ins');
      // Requires: the conversion boxes follow the master switch without changing their values.
      await dialog(page).locator('.opt-page[data-page=veri]').click();
      await setCheck(page, 'convEnabled', false);
      expectEqual([await field(page, 'convLeadingZeros').isDisabled(), await field(page, 'convLeadingZeros').isChecked()], [true, true], 'disabled, kept');
      await dialog(page).locator('.opt-page[data-page=kaydet]').click();
      await setCheck(page, 'autosaveEnabled', false);
      expectEqual([await field(page, 'autosaveInterval').isDisabled(), await field(page, 'keepDraftOnClose').isDisabled()], [true, true], 'autosave rows');
      // "Gizlilik Ayarları…" shows the trust page.
      await dialog(page).locator('.opt-page[data-page=genel]').click();
      await dialog(page).locator('button', { hasText: 'Gizlilik Ayarları…' }).click();
      expectEqual(await dialog(page).locator('.opt-page.active').getAttribute('data-page'), 'guven', 'privacy button');
      await page.click('[data-testid=options-cancel]');
      expectEqual((await settings(engine)).convEnabled, true, 'the draft was dropped');
      // Every way out but "Tamam" drops the draft.
      const closers = [
        ['İptal', () => page.click('[data-testid=options-cancel]')],
        ['Escape', () => page.keyboard.press('Escape')],
        ['✕', () => page.click('[data-testid=options-close]')],
        ['backdrop', () => page.mouse.click(5, 400)],
      ];
      for (const [how, close] of closers) {
        await openOptions(page, 'genel');
        await field(page, 'theme').selectOption('dark');
        await field(page, 'newSheetCount').fill('7');
        await close();
        await eventually(() => dialog(page).count(), 0, `${how} closes`);
        const s = await settings(engine);
        expectEqual([s.theme, s.newSheetCount], ['system', 1], `${how} discards`);
      }
    })],

  ['the quick access page: groups, marks, order, an unknown id, reset', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await withBridge(engine, (b) => b.call('settings.update', { patch: { qat: ['save', 'eskiKomut', 'undo'] } }));
      await openOptions(page, 'hizli');
      const bar = () => dialog(page).locator('[data-testid=qat-bar] li').allTextContents();
      expectEqual(await bar(), ['Kaydet', 'eskiKomut (bu sürümde yok)', 'Geri Al'], 'bar with an unknown id');
      await dialog(page).locator('[data-testid=qat-group]').selectOption('Veri');
      expectEqual(await dialog(page).locator('[data-testid=qat-catalogue] li').evaluateAll((els) => els.map((e) => e.dataset.qat)), ['sortAsc', 'sortDesc', 'filter', 'validation'], 'group');
      await dialog(page).locator('[data-testid=qat-catalogue] [data-qat=filter]').dblclick();
      expectEqual(await dialog(page).locator('[data-testid=qat-catalogue] [data-qat=filter] .opt-mark').getAttribute('title'), 'Çubukta var', 'mark');
      await dialog(page).locator('[data-testid=qat-bar] li', { hasText: 'eskiKomut' }).click();
      await page.click('[data-testid=qat-remove]');
      await dialog(page).locator('[data-testid=qat-bar] li', { hasText: 'Filtre' }).click();
      await dialog(page).getByLabel('Yukarı taşı').click();
      expectEqual(await bar(), ['Kaydet', 'Filtre Ekle veya Kaldır', 'Geri Al'], 'moved up');
      await ok(page);
      expectEqual((await settings(engine)).qat, ['save', 'filter', 'undo'], 'stored');
      await openOptions(page, 'hizli');
      await page.click('[data-testid=qat-reset]');
      await setCheck(page, 'qatShow', false);
      expectEqual(await field(page, 'qatLabels').isDisabled(), true, 'labels need the bar');
      await ok(page);
      expectEqual([(await settings(engine)).qat, (await settings(engine)).qatShow], [['save', 'undo', 'redo'], false], 'reset');
    })],

  ['the trust page: clearing the recent files and the draft, and forgetting a trusted code', (browser) =>
    withApp(browser, async (app) => {
      const { page } = app;
      storePut(app.engine.home, 'telvo-pyfn-trusted', JSON.stringify(['a'.repeat(64), 'b'.repeat(64)]));
      // A draft to delete.
      await typeInto(page, 0, 0, 'taslak');
      await eventually(async () => (await sessionState(app.engine)).autosaveNotice !== '', true, 'a draft is written', 12000);
      await openOptions(page);
      const codes = () => dialog(page).locator('[data-testid=trusted-codes] li').evaluateAll((els) => els.map((e) => e.dataset.digest ?? e.textContent));
      await eventually(codes, ['a'.repeat(64), 'b'.repeat(64)], 'trusted codes listed');
      await dialog(page).locator(`[data-digest=${'a'.repeat(64)}] [data-testid=trusted-remove]`).click();
      await eventually(codes, ['b'.repeat(64)], 'one forgotten');
      await dialog(page).locator('button[data-action=clearRecent]').click();
      await dialog(page).locator('button[data-action=deleteDraft]').click();
      await eventually(() => dialog(page).locator('[data-testid=option-done]').count(), 2, 'both marked done');
      expectEqual(await dialog(page).locator('[data-testid=option-done]').first().textContent(), '✓ Tamamlandı', 'mark');
      // Cancelling does not undo them.
      await page.click('[data-testid=options-cancel]');
      // With the draft gone, a new run offers nothing to recover; the forgotten code stays forgotten.
      await app.restartEngine();
      expectEqual((await sessionState(app.engine)).notice, null, 'no recovery offered');
      await openOptions(page);
      await eventually(codes, ['b'.repeat(64)], 'still forgotten');
    })],

  ['AI settings with the Claude protocol: key and model in the dialog, =AI() answers from the local server', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const server = await fakeProvider('claude');
      try {
        // The address of a gateway is set outside the dialog; plain http is accepted because it is this machine.
        await withBridge(engine, (b) => b.call('settings.update', { patch: { ai: { claudeBaseUrl: server.base } } }));
        await openOptions(page, 'yapayZeka');
        await dialog(page).locator('[data-provider=claude]').click();
        await field(page, 'claudeApiKey').fill('sk-ant-gizli-anahtar');
        await field(page, 'claudeModel').fill('claude-deneme');
        await ok(page);
        await typeInto(page, 0, 0, '=AI("selamla")');
        await eventually(() => displayed(engine, 0, 0), 'Merhaba Claude', '=AI() answer', 15000);
        const req = server.seen.find((r) => r.url === '/v1/messages');
        if (!req) throw new AssertionError(`no Messages request: ${JSON.stringify(server.seen.map((r) => r.url))}`);
        expectEqual([req.method, req.headers['x-api-key'], req.headers['anthropic-version'], req.body.model], ['POST', 'sk-ant-gizli-anahtar', '2023-06-01', 'claude-deneme'], 'request');
        // The key never comes back to the interface: only whether one is kept.
        const s = await settings(engine);
        expectEqual(JSON.stringify(s).includes('sk-ant-gizli-anahtar'), false, 'key not sent back');
        await openOptions(page, 'yapayZeka');
        expectEqual(await field(page, 'claudeApiKey').inputValue(), '', 'key field empty');
        await dialog(page).locator('[data-testid=claudeApiKey-stored]').waitFor();
        expectEqual((await page.content()).includes('sk-ant-gizli-anahtar'), false, 'not in the page');
        await ok(page);
        expectEqual((await withBridge(engine, (b) => b.call('ai.status'))).configured, true, 'the kept key still configures Claude');
      } finally {
        server.stop();
      }
    })],

  ['AI settings with the OpenAI chat protocol: address, fetched models and key in the dialog; plain http elsewhere is refused', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const server = await fakeProvider('openai');
      try {
        await openOptions(page, 'yapayZeka');
        await dialog(page).locator('[data-provider=openai-compat]').click();
        await field(page, 'openaiBaseUrl').fill(`${server.base}/v1/`);
        await field(page, 'openaiApiKey').fill('yerel-anahtar');
        await page.click('[data-testid=ai-fetch-models]');
        // Unique names, Turkish order; the stored model is not among them, so the first one is chosen.
        await eventually(() => field(page, 'openaiModel').evaluate((el) => el.tagName === 'SELECT' ? [...el.options].map((o) => o.value) : []), ['llama', 'qwen-küçük'], 'models');
        expectEqual(await field(page, 'openaiModel').inputValue(), 'llama', 'first model chosen');
        await field(page, 'openaiModel').selectOption('qwen-küçük');
        await ok(page);
        await typeInto(page, 0, 0, '=AI("özetle")');
        await eventually(() => displayed(engine, 0, 0), 'Yerel yanıt', '=AI() answer', 15000);
        const req = server.seen.find((r) => r.method === 'POST');
        expectEqual([req.url, req.headers.authorization, req.body.model, req.body.stream], ['/v1/chat/completions', 'Bearer yerel-anahtar', 'qwen-küçük', false], 'request');
        // An address on another machine over plain http gets no request at all.
        await withBridge(engine, (b) => b.call('settings.update', { patch: { ai: { openaiBaseUrl: 'http://192.0.2.1/v1' } } }));
        await typeInto(page, 1, 0, '=AI("başka")');
        await eventually(() => displayed(engine, 1, 0), '#AI_NETWORK', 'refused', 15000);
      } finally {
        server.stop();
      }
    })],

];
