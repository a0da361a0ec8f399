// End-to-end cases of the ribbon and the window's command keys: each control's change is read back from the engine.
import { createServer } from 'node:http';
import { deflateSync } from 'node:zlib';
import { clickCell, displayed, statusText, tabNames, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { AssertionError, eventually, expectEqual } from './harness.mjs';

/** The style record of a cell as the engine holds it. */
async function styleOf(engine, row, col) {
  return withBridge(engine, async (b) => {
    const wb = await b.call('kit.workbook');
    const vp = await b.call('kit.viewport', { sheetId: wb.activeSheetId, r0: row, r1: row, c0: col, c1: col });
    const cell = vp.cells.find((c) => c[0] === row && c[1] === col);
    return (cell && vp.styles[cell[3]]) || {};
  });
}

async function sheetInfo(engine) {
  return withBridge(engine, async (b) => b.call('kit.sheet', { sheetId: (await b.call('kit.workbook')).activeSheetId }));
}

const control = (page, name) => page.locator(`.ribbon [data-control="${name}"]`).first();
const drop = (page) => page.locator('[data-testid=rb-drop]').last();

/** Opens a drop-down control and picks an entry by its text (or title, for swatches). */
async function pick(page, name, entry) {
  await control(page, name).click();
  const d = drop(page);
  const byTitle = d.locator(`[title="${entry}"]`);
  if (await byTitle.count()) await byTitle.first().click();
  else await d.getByText(entry, { exact: true }).first().click();
}

const truthy = (v) => v === true || v === 1;

/** A PNG of one colour, w × h pixels. */
function solidPng(w, h, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const x of buf) c = crcTable[(c ^ x) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: w }, () => [r, g, b]).flat())]);
  const raw = Buffer.concat(Array.from({ length: h }, () => row));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

async function pictures(engine) {
  return withBridge(engine, async (b) => (await b.call('kit.drawings', {})).drawings);
}


// [what, what to do on the selected cell, what the cell's style must then show]
const STYLE_CASES = [
  ['Kalın', (p) => control(p, 'Kalın (Ctrl+B)').click(), (s) => truthy(s.bl)],
  ['Ctrl+B', (p) => p.keyboard.press('Control+b'), (s) => truthy(s.bl)],
  ['İtalik', (p) => control(p, 'İtalik (Ctrl+I)').click(), (s) => truthy(s.it)],
  ['Ctrl+I', (p) => p.keyboard.press('Control+i'), (s) => truthy(s.it)],
  ['Altı Çizili (Ctrl+U)', (p) => p.keyboard.press('Control+u'), (s) => truthy(s.ul?.s)],
  ['Üstü Çizili (Ctrl+5)', (p) => p.keyboard.press('Control+5'), (s) => truthy(s.st?.s)],
  ['Üstü Çizili düğmesi', (p) => control(p, 'Üstü Çizili').click(), (s) => truthy(s.st?.s)],
  ['Yazı Tipini Büyüt', (p) => control(p, 'Yazı Tipini Büyüt').click(), (s) => s.fs > 11],
  ['Yazı Tipini Küçült', (p) => control(p, 'Yazı Tipini Küçült').click(), (s) => s.fs < 11],
  ['yazı tipi seçici', (p) => pick(p, 'Yazı Tipi', 'Georgia'), (s) => s.ff === 'Georgia'],
  ['boyut seçici', (p) => pick(p, 'Yazı Tipi Boyutu', '14'), (s) => s.fs === 14],
  ['Dolgu Rengi', (p) => pick(p, 'Dolgu Rengi', '#ff0000'), (s) => s.bg?.rgb?.toLowerCase() === '#ff0000'],
  ['Yazı Tipi Rengi', (p) => pick(p, 'Yazı Tipi Rengi', '#0000ff'), (s) => s.cl?.rgb?.toLowerCase() === '#0000ff'],
  ['Tüm Kenarlıklar', (p) => pick(p, 'Kenarlıklar', 'Tüm Kenarlıklar'), (s) => !!(s.bd?.t && s.bd?.b && s.bd?.l && s.bd?.r)],
  ['Sola Hizala', (p) => control(p, 'Sola Hizala').click(), (s) => s.ht === 1],
  ['Ortala', (p) => control(p, 'Ortala').click(), (s) => s.ht === 2],
  ['Sağa Hizala', (p) => control(p, 'Sağa Hizala').click(), (s) => s.ht === 3],
  ['Üste Hizala', (p) => control(p, 'Üste Hizala').click(), (s) => s.vt === 1],
  ['Ortaya Hizala', (p) => control(p, 'Ortaya Hizala').click(), (s) => s.vt === 2],
  ['Alta Hizala', (p) => control(p, 'Alta Hizala').click(), (s) => s.vt === 3],
  ['Metni Kaydır', (p) => control(p, 'Metni Kaydır').click(), (s) => s.tb === 3],
  ['sayı biçimi Yüzde', (p) => pick(p, 'Sayı Biçimi', 'Yüzde'), (s) => s.n?.pattern === '0.00%'],
  ['sayı biçimi Kısa Tarih', (p) => pick(p, 'Sayı Biçimi', 'Kısa Tarih'), (s) => s.n?.pattern === 'dd.mm.yyyy'],
  ['Para Birimi Biçimi', (p) => control(p, 'Para Birimi Biçimi').click(), (s) => s.n?.pattern === '#,##0.00" ₺"'],
  ['Yüzde Stili', (p) => control(p, 'Yüzde Stili').click(), (s) => s.n?.pattern === '0%'],
  ['Binlik Ayraç Stili', (p) => control(p, 'Binlik Ayraç Stili').click(), (s) => s.n?.pattern === '#,##0.00'],
  ['Ondalık Artır', (p) => control(p, 'Ondalık Artır').click(), (s) => s.n?.pattern === '0.0'],
  ['Hücre Stilleri İyi', (p) => pick(p, 'Hücre Stilleri', 'İyi'), (s) => s.bg?.rgb?.toLowerCase() === '#c6efce' && s.cl?.rgb?.toLowerCase() === '#006100'],
];

/** Wide enough for every Giriş group to show open. */
const WIDE = { viewport: { width: 1700, height: 800 } };

const TABS = ['giris', 'ekle', 'sayfaDuzeni', 'formuller', 'veri', 'gozdenGecir', 'gorunum', 'otomatiklestir'];

const onTab = (page, tab) => page.locator(`[data-ribbon-tab=${tab}]`).click();
const anyControl = (page, name) => page.locator(`.ribbon [data-control="${name}"], .ribbon [aria-label="${name}"], .ribbon [title^="${name}"]`).first();

// [tab, control, setting up the sheet, what the model must then show]: the enabled controls beyond Giriş's formatting.
const OTHER_TABS = [
  ['formuller', 'Otomatik Toplam', async (p) => {
    for (const [r, v] of [[0, '1'], [1, '2'], [2, '3']]) await typeInto(p, r, 0, v);
    await clickCell(p, 0, 0);
    await p.keyboard.press('Shift+ArrowDown');
    await p.keyboard.press('Shift+ArrowDown');
  }, async (e) => (await displayed(e, 3, 0)) === '6'],
  ['veri', "A'dan Z'ye Sırala", async (p) => {
    for (const [r, v] of [[0, 'Şeker'], [1, 'Çay'], [2, 'Ayran']]) await typeInto(p, r, 1, v);
    await clickCell(p, 0, 1);
    await p.keyboard.press('Shift+ArrowDown');
    await p.keyboard.press('Shift+ArrowDown');
  }, async (e) => [await displayed(e, 0, 1), await displayed(e, 1, 1), await displayed(e, 2, 1)].join() === 'Ayran,Çay,Şeker'],
  ['veri', "Z'den A'ya Sırala", async () => {}, async (e) => [await displayed(e, 0, 1), await displayed(e, 2, 1)].join() === 'Şeker,Ayran'],
  ['sayfaDuzeni', 'Görünüm', async () => {}, async (e) => (await sheetInfo(e)).showGridlines === false],
  ['gorunum', 'Kılavuz Çizgileri', async () => {}, async (e) => (await sheetInfo(e)).showGridlines === true],
  // Two cells fill the window only at the largest zoom; a tall selection shrinks it.
  ['gorunum', 'Seçimi Yakınlaştır', async (p) => {
    await clickCell(p, 0, 0);
    await p.keyboard.press('Shift+ArrowRight');
  }, async (e) => (await sheetInfo(e)).zoomRatio === 4],
  ['gorunum', '%100', async () => {}, async (e) => (await sheetInfo(e)).zoomRatio === 1],
];

export const tests = [
  ['ribbon: the enabled controls of Formüller, Veri, Sayfa Düzeni and Görünüm change the model', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const failures = [];
      for (const [tab, name, setup, check] of OTHER_TABS) {
        await onTab(page, 'giris');
        await setup(page);
        await onTab(page, tab);
        await anyControl(page, name).click();
        try {
          await eventually(() => check(engine), true, name, 4000);
        } catch {
          failures.push(`${tab} / ${name}`);
        }
      }
      // Tümünü Yenile: a random number changes only when something recalculates.
      await onTab(page, 'giris');
      await typeInto(page, 6, 3, '=S_SAYI_ÜRET()');
      const before = await displayed(engine, 6, 3);
      await onTab(page, 'veri');
      await anyControl(page, 'Tümünü Yenile').click();
      try {
        await eventually(async () => (await displayed(engine, 6, 3)) !== before, true, 'Tümünü Yenile', 4000);
      } catch {
        failures.push('veri / Tümünü Yenile');
      }
      if (failures.length) throw new AssertionError(failures.join('\n'));
    }, WIDE)],

  ['ribbon: each formatting control changes the selected cell in the engine', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const failures = [];
      for (let i = 0; i < STYLE_CASES.length; i++) {
        const [name, act, check] = STYLE_CASES[i];
        // One cell per case, in columns of 12 rows that stay in view.
        const row = i % 12;
        const col = Math.floor(i / 12) * 2;
        await typeInto(page, row, col, '12');
        await clickCell(page, row, col);
        await act(page);
        try {
          await eventually(async () => check(await styleOf(engine, row, col)), true, name, 4000);
        } catch {
          failures.push(`${name}: ${JSON.stringify(await styleOf(engine, row, col))}`);
        }
      }
      if (failures.length) throw new AssertionError(failures.join('\n'));
    }, WIDE)],

  ['ribbon: Biçim Boyacısı paints once (or until Escape after a double click); Simge appends a symbol', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 0, 'kaynak');
      await clickCell(page, 0, 0);
      await control(page, 'Kalın (Ctrl+B)').click();
      await eventually(async () => truthy((await styleOf(engine, 0, 0)).bl), true, 'A1 bold');
      for (const [r, v] of [[2, '1'], [3, '2'], [4, '3']]) await typeInto(page, r, 0, v);
      // Once: the next click paints, the one after does not.
      await clickCell(page, 0, 0);
      await control(page, 'Biçim Boyacısı').click();
      await clickCell(page, 2, 0);
      await eventually(async () => truthy((await styleOf(engine, 2, 0)).bl), true, 'A3 painted');
      expectEqual(await displayed(engine, 2, 0), '1', 'A3 keeps its value');
      await clickCell(page, 3, 0);
      await page.waitForTimeout(300);
      expectEqual(truthy((await styleOf(engine, 3, 0)).bl), false, 'A4 not painted after a one-time painter');
      // Double click: every click paints until Escape.
      await clickCell(page, 0, 0);
      await control(page, 'Biçim Boyacısı').dblclick();
      await clickCell(page, 3, 0);
      await clickCell(page, 4, 0);
      await eventually(async () => [truthy((await styleOf(engine, 3, 0)).bl), truthy((await styleOf(engine, 4, 0)).bl)], [true, true], 'A4 and A5 painted');
      await page.keyboard.press('Escape');
      await typeInto(page, 6, 0, 'x');
      await clickCell(page, 6, 0);
      await page.waitForTimeout(300);
      expectEqual(truthy((await styleOf(engine, 6, 0)).bl), false, 'Escape ended the painter');

      // Simge: appended to the cell's text, or alone in an empty cell.
      await onTab(page, 'ekle');
      for (const [row, typed, sym, shown] of [[8, 'Fiyat', '₺', 'Fiyat₺'], [9, null, '★', '★']]) {
        if (typed !== null) await typeInto(page, row, 0, typed);
        await clickCell(page, row, 0);
        await pick(page, 'Simge', sym);
        await eventually(() => displayed(engine, row, 0), shown, `symbol ${sym}`);
      }
    }, WIDE)],

  ['ribbon: Veri > Web\'den puts CSV and JSON from an address on a new sheet and says why when it cannot', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      // A loopback server that answers for this test only.
      const server = createServer((req, res) => {
        if (req.url === '/veri.csv') return res.writeHead(200, { 'content-type': 'text/csv' }).end('ürün;adet\nÇay;12\nŞeker;3.5\n');
        if (req.url === '/liste') return res.writeHead(200, { 'content-type': 'application/json' }).end('{"kayitlar":[{"a":1},{"b":2}]}');
        res.writeHead(404).end();
      });
      await new Promise((r) => server.listen(0, '127.0.0.1', r));
      const base = `http://127.0.0.1:${server.address().port}`;
      const fetchFrom = async (address) => {
        await control(page, "Web'den").click();
        await drop(page).locator('[data-testid=rb-form-field-0]').fill(address);
        await drop(page).getByText('Al', { exact: true }).click();
      };
      try {
        await onTab(page, 'veri');
        // The menu entry points at the form's button.
        await control(page, 'Verileri Al').click();
        await drop(page).getByText("Web'den (URL)…", { exact: true }).click();
        expectEqual(await control(page, "Web'den").getAttribute('aria-expanded'), 'true', 'highlighted by the menu');
        await fetchFrom(`${base}/veri.csv`);
        await eventually(() => statusText(page), '3 satır "Web2" sayfasına alındı', 'csv imported');
        await eventually(() => tabNames(page), ['Sayfa1', 'Web2'], 'new sheet');
        expectEqual([await displayed(engine, 0, 0), await displayed(engine, 1, 0), await displayed(engine, 2, 1)], ['ürün', 'Çay', '3,5'], 'csv cells');
        await fetchFrom(`${base}/liste`);
        await eventually(() => statusText(page), '3 satır "Web3" sayfasına alındı', 'json imported');
        expectEqual([await displayed(engine, 0, 1), await displayed(engine, 1, 0), await displayed(engine, 2, 1)], ['b', '1', '2'], 'json cells');
        await fetchFrom(`${base}/yok`);
        await eventually(() => statusText(page), 'Sunucu 404 döndürdü', 'not found');
        await fetchFrom('file:///etc/passwd');
        await eventually(async () => (await statusText(page)).startsWith('Alınamadı (CORS/ağ): '), true, 'file addresses are refused');
        expectEqual((await tabNames(page)).length, 3, 'no sheet for failures');
      } finally {
        server.close();
      }
    }, WIDE)],

  ['ribbon: Ekle > Resimler puts a picture over the grid that moves, resizes, deletes and comes back with undo', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await clickCell(page, 1, 1);
      await onTab(page, 'ekle');
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), control(page, 'Resimler').click()]);
      await chooser.setFiles({ name: 'logo.png', mimeType: 'image/png', buffer: solidPng(120, 80, [27, 138, 107]) });
      await eventually(async () => (await pictures(engine)).map((d) => [d.from.row, d.from.column, d.width, d.height]), [[1, 1, 120, 80]], 'inserted at B2');
      const pic = page.locator('[data-testid=picture]');
      await eventually(async () => (await pic.locator('img').count()) === 1, true, 'drawn');
      const box = await pic.boundingBox();
      expectEqual([Math.round(box.width), Math.round(box.height)], [120, 80], 'drawn at its size');
      // Dragged 100 px right and 48 px down: two rows lower, over C or D.
      await page.mouse.move(box.x + 30, box.y + 30);
      await page.mouse.down();
      await page.mouse.move(box.x + 130, box.y + 78, { steps: 5 });
      await page.mouse.up();
      await eventually(async () => (await pictures(engine))[0].from.row, 3, 'moved down two rows');
      const moved = (await pictures(engine))[0];
      expectEqual(moved.from.column >= 2, true, 'moved right');
      // The corner handle makes it larger.
      const handle = page.locator('[data-testid=picture-handle]');
      const h = await handle.boundingBox();
      await page.mouse.move(h.x + 4, h.y + 4);
      await page.mouse.down();
      await page.mouse.move(h.x + 64, h.y + 24, { steps: 5 });
      await page.mouse.up();
      await eventually(async () => (await pictures(engine))[0].width, 180, 'wider');
      expectEqual((await pictures(engine))[0].height, 100, 'taller');
      // Delete removes it; undo brings it back where it was.
      await page.keyboard.press('Delete');
      await eventually(async () => (await pictures(engine)).length, 0, 'deleted');
      await page.keyboard.press('Control+z');
      await eventually(async () => (await pictures(engine)).map((d) => d.width), [180], 'undone');
      await eventually(() => pic.count(), 1, 'drawn again');
    }, WIDE)],

  ['ribbon: Sayfa Düzeni sets margins, orientation, paper, print area, page breaks, fit, scale and printed gridlines', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const setup = () => withBridge(engine, (b) => b.call('print.pageSetup', {}));
      await clickCell(page, 2, 1);
      await page.keyboard.press('Shift+ArrowDown');
      await page.keyboard.press('Shift+ArrowRight');
      await onTab(page, 'sayfaDuzeni');
      // [menu, entry, what the effective page setup then shows]
      const cases = [
        ['Kenar Boşlukları', 'Dar', (s) => s.margin === 'narrow'],
        ['Yönlendirme', 'Yatay', (s) => s.orientation === 'landscape'],
        ['Boyut', 'A3', (s) => s.paper === 'A3'],
        ['Yazdırma Alanı', 'Yazdırma Alanını Belirle', (s) => s.printArea === 'B3:C4'],
        ['Sayfa Sonları', 'Sayfa Sonu Ekle', (s) => JSON.stringify([s.rowBreaks, s.colBreaks]) === '[[2],[1]]'],
        ['Genişlik', '1 sayfa', (s) => s.fitToWidth === 1],
        ['Genişlik', 'Otomatik', (s) => s.fitToWidth === 0],
      ];
      const failures = [];
      for (const [menu, entry, check] of cases) {
        await pick(page, menu, entry);
        try {
          await eventually(async () => check(await setup()), true, `${menu} > ${entry}`, 4000);
        } catch {
          failures.push(`${menu} > ${entry}: ${JSON.stringify(await setup())}`);
        }
      }
      if (failures.length) throw new AssertionError(failures.join('\n'));
      // Yazdırma Alanına Ekle is offered once an area exists, and adds the selection to it.
      await clickCell(page, 6, 0);
      await pick(page, 'Yazdırma Alanı', 'Yazdırma Alanına Ekle');
      await eventually(async () => (await setup()).printArea, 'B3:C4&&A7', 'area added');
      await pick(page, 'Sayfa Sonları', 'Tüm Sayfa Sonlarını Sıfırla');
      await eventually(async () => [(await setup()).rowBreaks ?? [], (await setup()).colBreaks ?? []], [[], []], 'breaks reset');
      await pick(page, 'Yazdırma Alanı', 'Yazdırma Alanını Temizle');
      await eventually(async () => (await setup()).printArea ?? '', '', 'area cleared');
      // Ölçek takes a number; Yazdır prints the gridlines.
      await control(page, 'Ölçek').click();
      await page.locator('[data-testid=rb-size-input]').fill('75');
      await page.keyboard.press('Enter');
      await eventually(async () => (await setup()).scale, 75, 'scale');
      await page.locator('.ribbon [data-control="Yazdır"] input').click();
      await eventually(async () => (await setup()).printGridlines, true, 'gridlines printed');
      await eventually(() => page.locator('.ribbon [data-control="Yazdır"] input').isChecked(), true, 'the box shows it');
      // Each edit is one undo step.
      await clickCell(page, 10, 5);
      await page.keyboard.press('Control+z');
      await eventually(async () => (await setup()).printGridlines, false, 'undone');
    }, WIDE)],

  ['ribbon: merge, sort, clear, hide, rows and columns', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 0, '3');
      await typeInto(page, 1, 0, '1');
      await typeInto(page, 2, 0, '2');
      await clickCell(page, 0, 0);
      await page.keyboard.press('Shift+ArrowDown');
      await page.keyboard.press('Shift+ArrowDown');
      await pick(page, 'Sırala ve Filtrele', 'Artan Sırala');
      await eventually(async () => [await displayed(engine, 0, 0), await displayed(engine, 1, 0), await displayed(engine, 2, 0)], ['1', '2', '3'], 'sorted up');
      await pick(page, 'Sırala ve Filtrele', 'Azalan Sırala');
      await eventually(async () => [await displayed(engine, 0, 0), await displayed(engine, 2, 0)], ['3', '1'], 'sorted down');

      // Birleştir ve Ortala on C1:D1.
      await clickCell(page, 0, 2);
      await page.keyboard.press('Shift+ArrowRight');
      await pick(page, 'Birleştir ve Ortala', 'Birleştir ve Ortala');
      await eventually(async () => (await sheetInfo(engine)).merges, [{ startRow: 0, startColumn: 2, endRow: 0, endColumn: 3 }], 'merged');
      await eventually(async () => (await styleOf(engine, 0, 2)).ht, 2, 'centred');
      await pick(page, 'Birleştir ve Ortala', 'Hücre Birleştirmeyi Kaldır');
      await eventually(async () => (await sheetInfo(engine)).merges, [], 'unmerged');

      // Temizle > İçeriği Temizle on A3.
      await clickCell(page, 2, 0);
      await pick(page, 'Temizle', 'İçeriği Temizle');
      await eventually(() => displayed(engine, 2, 0), '', 'cleared');

      // Hücreler > Ekle > Satır Ekle puts a row after the selection; Sil removes it again.
      const rows0 = (await sheetInfo(engine)).rowCount;
      await clickCell(page, 0, 0);
      await pick(page, 'Ekle', 'Satır Ekle');
      // A1:A3 now hold 3, 2 and nothing.
      await eventually(async () => [await displayed(engine, 1, 0), await displayed(engine, 2, 0)], ['', '2'], 'row inserted after row 1');
      await clickCell(page, 1, 0);
      await pick(page, 'Sil', 'Satırları Sil');
      await eventually(() => displayed(engine, 1, 0), '2', 'row removed');
      expectEqual((await sheetInfo(engine)).rowCount >= rows0, true, 'row count kept');

      // Biçim > Satırları Gizle / Göster on row 2.
      await clickCell(page, 1, 0);
      await pick(page, 'Biçim', 'Satırları Gizle');
      const hidden = async () => (await sheetInfo(engine)).rows.some((r) => r[0] === 1 && r[2]);
      await eventually(hidden, true, 'row 2 hidden');
      await page.keyboard.press('Control+z');
      await eventually(hidden, false, 'undone');

      // Biçim > Sütun Genişliği… asks for a size.
      await clickCell(page, 0, 1);
      await pick(page, 'Biçim', 'Sütun Genişliği…');
      await page.locator('[data-testid=rb-size-input]').fill('140');
      await page.keyboard.press('Enter');
      await eventually(async () => (await sheetInfo(engine)).columns.find((c) => c[0] === 1)?.[1] ?? null, 140, 'column B width');
    }, WIDE)],

  ['window keys: insert and delete, date, fill down, Alt+=, sheets, select row', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 0, '5');
      await typeInto(page, 1, 0, '7');
      // Ctrl++ on A1 inserts a row above; Ctrl+- removes it.
      await clickCell(page, 0, 0);
      await page.keyboard.press('Control+Shift+Equal');
      await eventually(() => displayed(engine, 1, 0), '5', 'row inserted above');
      await page.keyboard.press('Control+Minus');
      await eventually(() => displayed(engine, 0, 0), '5', 'row removed');
      // Ctrl+D from A1 over A1:A3.
      await page.keyboard.press('Shift+ArrowDown');
      await page.keyboard.press('Shift+ArrowDown');
      await page.keyboard.press('Control+d');
      await eventually(async () => [await displayed(engine, 1, 0), await displayed(engine, 2, 0)], ['5', '5'], 'filled down');
      // Alt+= under the selection.
      await page.keyboard.press('Alt+Equal');
      await eventually(() => displayed(engine, 3, 0), '15', 'sum below');
      // Ctrl+; puts today's date into the active cell.
      await clickCell(page, 0, 2);
      await page.keyboard.press('Control+Semicolon');
      const d = new Date();
      const today = `${String(d.getDate()).padStart(2, '0')}.${String(d.getMonth() + 1).padStart(2, '0')}.${d.getFullYear()}`;
      await eventually(() => displayed(engine, 0, 2), today, 'date');
      // Shift+Space selects the row, Ctrl+Space the column.
      await page.keyboard.press('Shift+Space');
      await eventually(async () => (await sheetInfo(engine)).selection.ranges[0].startColumn === 0 && (await sheetInfo(engine)).selection.ranges[0].endColumn > 100, true, 'row selected');
      await clickCell(page, 0, 2);
      await page.keyboard.press('Control+Space');
      await eventually(async () => (await sheetInfo(engine)).selection.ranges[0].endRow > 100, true, 'column selected');
      // Shift+F11 adds a sheet; Ctrl+PageUp goes back to the first.
      const sheets = async () => withBridge(engine, (b) => b.call('kit.workbook'));
      const before = await sheets();
      await clickCell(page, 0, 0);
      await page.keyboard.press('Shift+F11');
      await eventually(async () => (await sheets()).sheets.length, before.sheets.length + 1, 'sheet added');
      await eventually(async () => (await sheets()).activeSheetId !== before.activeSheetId, true, 'new sheet active');
      // Headless Chromium keeps Ctrl+PageUp/PageDown for its own tabs, so the key event is sent to the page directly.
      const press = (key) => page.evaluate((k) => document.querySelector('[data-testid=cell-editor]').dispatchEvent(new KeyboardEvent('keydown', { key: k, ctrlKey: true, bubbles: true, cancelable: true })), key);
      const activeTab = () => page.locator('[data-testid=sheet-tab][aria-selected=true]').textContent();
      await eventually(activeTab, 'Sayfa2', 'the window shows the new sheet');
      await press('PageUp');
      await eventually(async () => (await sheets()).activeSheetId, before.activeSheetId, 'back to the first sheet');
      await eventually(activeTab, 'Sayfa1', 'the window shows the first sheet');
      await press('PageDown');
      await eventually(async () => (await sheets()).activeSheetId !== before.activeSheetId, true, 'next sheet');
      // Hücreler > Sil > Sayfayı Sil removes the active sheet again.
      await eventually(activeTab, 'Sayfa2', 'the window shows the second sheet');
      await pick(page, 'Sil', 'Sayfayı Sil');
      await eventually(async () => (await sheets()).sheets.length, before.sheets.length, 'sheet removed');
    }, WIDE)],

  ['ribbon: every tab shows its groups; Görünüm freezes, hides gridlines and zooms', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      for (const key of TABS) {
        await page.click(`[data-ribbon-tab=${key}]`);
        await eventually(() => page.locator('[data-testid=ribbon]').getAttribute('data-tab'), key, 'tab');
        const groups = await page.locator('.rb-body > .rb-group').count();
        if (groups < 1) throw new AssertionError(`${key}: no groups`);
      }
      // A later feature is shown disabled with the Faz 2 tooltip and does nothing.
      await page.click('[data-ribbon-tab=ekle]');
      expectEqual(await control(page, 'PivotTable').getAttribute('title'), 'PivotTable — yakında (Faz 2)', 'disabled tooltip');
      await page.click('[data-ribbon-tab=formuller]');
      expectEqual(await control(page, '=AI() Formülü').getAttribute('title'), '=AI() Formülü — yakında (Faz 2)', 'the AI formula button comes later');
      await page.click('[data-ribbon-tab=gorunum]');
      await clickCell(page, 2, 1);
      await pick(page, 'Bölmeleri Dondur', 'İlk Satırı Dondur');
      await eventually(async () => (await sheetInfo(engine)).freeze.ySplit, 1, 'first row frozen');
      await pick(page, 'Bölmeleri Dondur', 'Dondurmayı Kaldır');
      await eventually(async () => (await sheetInfo(engine)).freeze.ySplit, 0, 'unfrozen');
      await control(page, 'Kılavuz Çizgileri').click();
      await eventually(async () => (await sheetInfo(engine)).showGridlines, false, 'gridlines off');
      await pick(page, 'Yakınlaştır', '%200');
      await eventually(async () => (await sheetInfo(engine)).zoomRatio, 2, 'zoom 200');
      expectEqual(await page.locator('[data-testid=rb-zoom]').textContent(), '%200', 'shown zoom');
      await page.locator('.ribbon [aria-label=Uzaklaştır]').click();
      await eventually(async () => (await sheetInfo(engine)).zoomRatio, 1.9, 'zoom 190');
      // The ribbon keeps the keyboard on the grid: typing after a click edits the cell.
      await clickCell(page, 5, 1);
      await control(page, '%100').click();
      await page.keyboard.type('77');
      await page.keyboard.press('Enter');
      await eventually(() => displayed(engine, 5, 1), '77', 'typed into the grid after a ribbon click');
    })],

  ['ribbon: narrowing the window collapses Giriş groups in priority order and widening expands them', (browser) =>
    withApp(browser, async ({ page }) => {
      const order = [];
      for (let w = 1400; w >= 420; w -= 40) {
        await page.setViewportSize({ width: w, height: 700 });
        await page.waitForTimeout(60);
        const now = ((await page.locator('.rb-body').getAttribute('data-collapsed')) || '').split('|').filter(Boolean);
        for (const g of now) if (!order.includes(g)) order.push(g);
      }
      expectEqual(order, ['Düzenleme', 'Hücreler', 'Sayı', 'Hizalama', 'Stiller', 'Yazı Tipi', 'Pano', 'Geri Al'].slice(0, order.length), 'collapse order');
      if (order.length < 6) throw new AssertionError(`only ${order.length} groups collapsed at 420 px`);
      await page.setViewportSize({ width: 1900, height: 800 });
      await eventually(() => page.locator('.rb-body').getAttribute('data-collapsed'), '', 'all expanded again');
      // A collapsed group opens its body in a drop-down, and its controls still work.
      await page.setViewportSize({ width: 700, height: 700 });
      await page.locator('[data-group=Hizalama] button').first().click();
      await eventually(() => drop(page).locator('[data-control=Ortala]').count(), 1, 'group body in the drop-down');
    })],
];
