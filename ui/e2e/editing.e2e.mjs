// End-to-end cases of formulas, typed entries, the fill handle, the clipboard, .xlsm files and the host link.
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { clickCell, displayed, formulaText, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { AssertionError, eventually, expectEqual } from './harness.mjs';

const HEADER_W = 46;
const HEADER_H = 20;
const COL_W = 88;
const ROW_H = 24;
const artifacts = resolve(fileURLToPath(new URL('.', import.meta.url)), 'artifacts');
// A small workbook with a VBA project, kept with the Excel tests' fixtures.
const CORPUS_XLSM = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../engine/excel/tests/data/SimpleMacro.xlsm');


/** Page point of a cell's fill handle (its bottom-right corner) for the default sizes. */
async function handlePoint(page, row, col) {
  const box = await page.locator('.grid-scroller').boundingBox();
  return { x: box.x + HEADER_W + (col + 1) * COL_W - 1, y: box.y + HEADER_H + (row + 1) * ROW_H - 1 };
}

async function cellCentre(page, row, col) {
  const box = await page.locator('.grid-scroller').boundingBox();
  return { x: box.x + HEADER_W + col * COL_W + COL_W / 2, y: box.y + HEADER_H + row * ROW_H + ROW_H / 2 };
}

/** Drags the fill handle of the selected cell (row, col) to the centre of (toRow, toCol). */
async function dragHandle(page, row, col, toRow, toCol, { beforeRelease } = {}) {
  const from = await handlePoint(page, row, col);
  const to = await cellCentre(page, toRow, toCol);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 3 });
  if (beforeRelease) await beforeRelease();
  await page.mouse.up();
}

const editorValue = (page) => page.locator('[data-testid=cell-editor]').inputValue();
const hintText = (page) => page.locator('[data-testid=fn-hint]').textContent();
const hintBold = (page) => page.locator('[data-testid=fn-hint] b').textContent();
const listNames = (page) => page.locator('[data-testid=fn-list] .fn-name').allTextContents();
const selectedName = (page) => page.locator('[data-testid=fn-list] [aria-selected=true] .fn-name').textContent();
const copyOutline = (page) => page.locator('[data-testid=grid]').getAttribute('data-copy');

/** The value type the engine reports for a cell (1 text, 2 number, 4 forced text …). */
async function cellType(engine, row, col) {
  return withBridge(engine, async (b) => {
    const wb = await b.call('kit.workbook');
    const vp = await b.call('kit.viewport', { sheetId: wb.activeSheetId, r0: row, r1: row, c0: col, c1: col });
    return vp.cells.find((c) => c[0] === row && c[1] === col)?.[4] ?? 0;
  });
}

/** A fake WebView2 host: the marker, a channel collecting what the page posts, and a way to send messages. */
function fakeHost() {
  const listeners = new Set();
  window.__TELVO_HOST__ = true;
  window.__hostPosted = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: (m) => window.__hostPosted.push(m),
    addEventListener: (type, fn) => {
      if (type === 'message') listeners.add(fn);
    },
    removeEventListener: (type, fn) => listeners.delete(fn),
  };
  window.__hostSend = (data) => {
    for (const fn of listeners) fn({ data });
  };
  window.__hostListening = () => listeners.size > 0;
}

export const tests = [
  ['typing fast after Enter and Tab lands in the cells the moves reach', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await clickCell(page, 0, 0);
      // No waiting between keys: an Excel user types straight on.
      await page.keyboard.type('1');
      await page.keyboard.press('Enter');
      await page.keyboard.type('2');
      await page.keyboard.press('Enter');
      await page.keyboard.type('3');
      await page.keyboard.press('Tab');
      await page.keyboard.type('4');
      await page.keyboard.press('Enter');
      await eventually(
        async () => [await displayed(engine, 0, 0), await displayed(engine, 1, 0), await displayed(engine, 2, 0), await displayed(engine, 2, 1)],
        ['1', '2', '3', '4'],
        'each value in its own cell',
      );
    })],
  ['formulas typed the Turkish way calculate and are stored in canonical form', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 0, '2');
      await typeInto(page, 1, 0, '4');
      await typeInto(page, 2, 0, '=TOPLA(A1;A2)*0,5');
      await eventually(() => displayed(engine, 2, 0), '3', 'A3');
      await clickCell(page, 2, 0);
      await eventually(() => formulaText(page), '=TOPLA(A1,A2)*0.5', 'stored form in the formula bar');
      await typeInto(page, 1, 1, '=duseyara(4;A1:A2;1;yanlış)');
      await eventually(() => displayed(engine, 1, 1), '4', 'VLOOKUP by its ASCII Turkish name');
      await clickCell(page, 1, 1);
      await eventually(() => formulaText(page), '=DUSEYARA(4,A1:A2,1,FALSE)', 'separators and the boolean word converted, the name upper-cased');
      await typeInto(page, 0, 1, '=şimdi()');
      await eventually(async () => (await displayed(engine, 0, 1)) !== '', true, 'NOW calculates under its lower-case Turkish name');
    })],

  ['=şimdi() shows a date and time', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 0, '=şimdi()');
      await eventually(async () => /^\d{1,2}\.\d{2}\.\d{4} \d{1,2}:\d{2}/.test(await displayed(engine, 0, 0)), true, 'NOW shows a Turkish date-time');
    })],

  ['function autocomplete and argument hint in the cell and the formula bar', (browser) =>
    withApp(browser, async ({ page }) => {
      await clickCell(page, 0, 2);
      // "=TOPL": "=TOP" also lists the financial TOP… functions, which come first in Turkish order.
      await page.keyboard.type('=TOPL');
      await page.locator('[data-testid=fn-list]').waitFor();
      const first = page.locator('[data-testid=fn-list] li').first();
      expectEqual(await first.locator('.fn-name').textContent(), 'TOPLA', 'first name');
      expectEqual(await first.locator('.fn-abstract').textContent(), 'Bağımsız değişkenlerini toplar (SUM)', 'abstract');
      expectEqual((await listNames(page)).every((n) => n.startsWith('TOPL')), true, 'only names starting with TOPL');
      await page.screenshot({ path: join(artifacts, 'formula-autocomplete.png') });
      await page.keyboard.press('ArrowDown');
      expectEqual(await selectedName(page), (await listNames(page))[1], 'ArrowDown chooses the next');
      await page.keyboard.press('ArrowUp');
      expectEqual(await selectedName(page), 'TOPLA', 'ArrowUp back');
      await page.keyboard.press('Tab');
      expectEqual(await editorValue(page), '=TOPLA(', 'Tab inserts NAME(');
      expectEqual(await page.locator('[data-testid=fn-list]').count(), 0, 'list closed after inserting');
      await eventually(() => hintBold(page), 'sayı1', 'first argument bold');
      await page.keyboard.type('1;');
      await eventually(() => hintBold(page), 'sayı2', 'second argument after ";"');
      await page.keyboard.press('Escape');
      expectEqual(await page.locator('.grid-host.editing').count(), 0, 'Escape without a list cancels the edit');

      await clickCell(page, 1, 2);
      await page.keyboard.type('=DÜŞEYARA(');
      await eventually(() => hintText(page), 'DÜŞEYARA(aranan_değer; tablo_dizisi; sütun_indis_sayısı; aralık_bak)', 'hint');
      expectEqual(await hintBold(page), 'aranan_değer', 'current argument');
      await page.keyboard.type('"a;b",TOPLA(1;2);');
      await eventually(() => hintBold(page), 'sütun_indis_sayısı', 'separators in strings and nested calls do not count');
      await page.screenshot({ path: join(artifacts, 'formula-hint.png') });
      await page.keyboard.press('Escape');

      await clickCell(page, 2, 2);
      await page.keyboard.type('=top');
      await page.locator('[data-testid=fn-list]').waitFor();
      await page.keyboard.press('Escape');
      await eventually(() => page.locator('[data-testid=fn-list]').count(), 0, 'Escape closes the list');
      expectEqual(await page.locator('.grid-host.editing').count(), 1, 'and keeps the edit');
      await page.keyboard.press('Escape');

      await page.locator('[data-testid=formula-input]').click();
      await page.keyboard.type('=ORTA');
      await eventually(async () => (await listNames(page))[0], 'ORTALAMA', 'list under the formula bar');
      await page.keyboard.press('Enter');
      expectEqual(await formulaText(page), '=ORTALAMA(', 'Enter inserts while the list is open');
      await eventually(() => hintBold(page), 'sayı1', 'hint in the formula bar');
    })],

  ['Turkish typed entries show the engine display', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      // Grouped decimals get no number format of their own, so the General display has no grouping.
      const entries = [
        ['1.234,5', '1234,5'],
        ['%15', '15%'],
        ['15%', '15%'],
        ['DOĞRU', 'DOĞRU'],
        ['3,14159', '3,14159'],
      ];
      for (const [i, [typed]] of entries.entries()) await typeInto(page, i, 0, typed);
      for (const [i, [typed, shown]] of entries.entries()) await eventually(() => displayed(engine, i, 0), shown, typed);
      await typeInto(page, 5, 0, '15.03.2024');
      await eventually(() => displayed(engine, 5, 0), '15.03.2024', 'date in Turkish form');
      expectEqual(await cellType(engine, 5, 0), 2, 'the date is a number');
      await clickCell(page, 4, 0);
      await page.keyboard.press('F2');
      await eventually(() => editorValue(page), '3,14159', 'editor text of 3.14159');
      await page.keyboard.press('Escape');
      await withBridge(engine, (b) => b.call('settings.update', { patch: { convLeadingZeros: false } }));
      await typeInto(page, 6, 0, '0532');
      await eventually(() => displayed(engine, 6, 0), '0532', 'leading zeros kept');
    })],

  ['fill handle: day and month series, double-click along the neighbour column', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 0, 'Pazartesi');
      await clickCell(page, 0, 0);
      await dragHandle(page, 0, 0, 3, 0, { beforeRelease: () => page.screenshot({ path: join(artifacts, 'fill-handle-drag.png') }) });
      await eventually(async () => [await displayed(engine, 1, 0), await displayed(engine, 2, 0), await displayed(engine, 3, 0)], ['Salı', 'Çarşamba', 'Perşembe'], 'days');
      await eventually(() => page.locator('[data-testid=name-box]').textContent(), 'A1:A4', 'filled area selected');

      await typeInto(page, 6, 0, 'OCAK');
      await clickCell(page, 6, 0);
      await dragHandle(page, 6, 0, 6, 1);
      await eventually(async () => [await displayed(engine, 6, 1), await displayed(engine, 7, 0)], ['ŞUBAT', ''], 'month to the right, in capitals');

      await typeInto(page, 0, 1, 'Ocak');
      await clickCell(page, 0, 1);
      const h = await handlePoint(page, 0, 1);
      await page.mouse.dblclick(h.x, h.y);
      await eventually(async () => [await displayed(engine, 1, 1), await displayed(engine, 2, 1), await displayed(engine, 3, 1), await displayed(engine, 4, 1)], ['Şubat', 'Mart', 'Nisan', ''], 'double-click fills down as far as column A');
      expectEqual(await page.locator('.grid-host.editing').count(), 0, 'no editor from the double-click');
    })],

  ['fill handle with the fillHandle setting off does nothing', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await typeInto(page, 0, 0, 'Pazartesi');
      await typeInto(page, 0, 2, 'Ocak');
      await withBridge(engine, (b) => b.call('settings.update', { patch: { fillHandle: false } }));
      await clickCell(page, 0, 0);
      await dragHandle(page, 0, 0, 2, 0);
      // The page's messages arrive in order: once an edit typed after the drag is in, the drag was handled
      // (with the setting off) before the setting is turned on again from another connection.
      await typeInto(page, 5, 5, 'sıra');
      await eventually(() => displayed(engine, 5, 5), 'sıra', 'an edit typed after the drag arrived');
      // A control fill by the same route proves the drag reached the engine before checking that nothing changed.
      await withBridge(engine, (b) => b.call('settings.update', { patch: { fillHandle: true } }));
      await clickCell(page, 0, 2);
      await dragHandle(page, 0, 2, 1, 2);
      await eventually(() => displayed(engine, 1, 2), 'Şubat', 'control fill with the setting on');
      expectEqual([await displayed(engine, 1, 0), await displayed(engine, 2, 0)], ['', ''], 'nothing filled while off');
    })],

  ['clipboard: text from other programs, copy and cut inside the program', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await withBridge(engine, (b) => b.call('settings.update', { patch: { convLeadingZeros: false } }));
      await page.evaluate(() => navigator.clipboard.writeText('0532'));
      await clickCell(page, 0, 0);
      await page.keyboard.press('Control+v');
      await eventually(() => displayed(engine, 0, 0), '0532', 'pasted code keeps its zero');
      expectEqual(await cellType(engine, 0, 0), 4, 'as forced text');

      await page.evaluate(() => navigator.clipboard.writeText('ad\t"not\tlar"\r\n1.234,5\t%15\r\n'));
      await clickCell(page, 0, 2);
      await page.keyboard.press('Control+v');
      await eventually(
        async () => [await displayed(engine, 0, 2), await displayed(engine, 0, 3), await displayed(engine, 1, 2), await displayed(engine, 1, 3)],
        ['ad', 'not\tlar', '1234,5', '15%'],
        'TSV block, converted the Turkish way',
      );

      // A paste event, as from the browser's own menu.
      await clickCell(page, 0, 5);
      await page.evaluate(() => {
        const dt = new DataTransfer();
        dt.setData('text/plain', '007');
        document.querySelector('[data-testid=cell-editor]').dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
      });
      await eventually(() => displayed(engine, 0, 5), '007', 'paste event');

      await typeInto(page, 4, 0, '2');
      await typeInto(page, 5, 0, '=A5*2');
      await clickCell(page, 5, 0);
      await page.keyboard.press('Control+c');
      await eventually(() => copyOutline(page), 'moving', 'moving outline');
      await eventually(() => page.evaluate(() => navigator.clipboard.readText()), '4', 'display text on the system clipboard');
      await clickCell(page, 5, 1);
      await page.keyboard.press('Control+v');
      await eventually(() => formulaText(page), '=B5*2', 'formula moved relatively');
      await typeInto(page, 4, 1, '5');
      await eventually(() => displayed(engine, 5, 1), '10', 'pasted formula calculates');
      expectEqual(await copyOutline(page), 'moving', 'a copy keeps its outline after pasting');
      await page.keyboard.press('Escape');
      await eventually(() => copyOutline(page), null, 'Escape removes the outline');

      await withBridge(engine, (b) => b.call('settings.update', { patch: { animations: false } }));
      await clickCell(page, 5, 0);
      await page.keyboard.press('Control+x');
      await eventually(() => copyOutline(page), 'still', 'still outline without animations');
      await clickCell(page, 8, 2);
      await page.keyboard.press('Control+v');
      await eventually(() => displayed(engine, 8, 2), '4', 'cut pasted');
      expectEqual(await displayed(engine, 5, 0), '', 'cut source emptied');
      await eventually(() => formulaText(page), '=A5*2', 'a cut formula keeps its references');
      await eventually(() => copyOutline(page), null, 'outline gone after pasting a cut');

      await clickCell(page, 0, 2);
      await page.keyboard.press('Delete');
      await eventually(() => displayed(engine, 0, 2), '', 'Delete clears');
    }, { permissions: ['clipboard-read', 'clipboard-write'] })],

  ['opening Bütçe.XLSM gives the name Bütçe and saves as .xlsm', (browser) =>
    withApp(browser, async ({ page }) => {
      const dir = mkdtempSync(join(tmpdir(), 'telvo-e2e-xlsm-'));
      try {
        const file = join(dir, 'Bütçe.XLSM');
        copyFileSync(CORPUS_XLSM, file);
        await page.locator('[data-testid=open-input]').setInputFiles(file);
        await eventually(() => page.locator('[data-testid=document-name]').inputValue(), 'Bütçe', 'document name');
        const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Control+s')]);
        const name = download.suggestedFilename();
        if (!name.endsWith('.xlsm')) throw new AssertionError(`download name: ${name}`);
        expectEqual(name, 'Bütçe.xlsm', 'download name');
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    })],

  ['host link with a simulated host: handshake, errors and numbered answers', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await page.waitForFunction(() => window.__hostListening());
      const posted = () => page.evaluate(() => window.__hostPosted.map((m) => ({ kind: typeof m, id: m.id, proto: m.proto, v: m.v, type: m.type, replyTo: m.replyTo, payload: m.payload })));
      const send = (m) => page.evaluate((msg) => window.__hostSend(msg), m);
      const msg = (id, type, payload) => ({ proto: 'telvo-link', v: 1, id, type, payload });
      const answer = (n, type, replyTo, payload) => ({ kind: 'object', id: `g-00000${n}`, proto: 'telvo-link', v: 1, type, replyTo, payload });

      await send(msg('h1', 'grid.read', { range: 'A1' }));
      await send(msg('h2', 'hello', { proto: [2] }));
      await send(msg('h3', 'hello', { proto: [1, 2] }));
      await send({ proto: 'başka', id: 'x', type: 'hello', payload: { proto: [1] } });
      await send('telvo-link');
      await send(msg('h4', 'grid.dans', {}));
      await send(msg('h5', 'grid.write', { range: 'A1', values: [[1, 2], [3]] }));
      await send(msg('h6', 'grid.write', { range: 'A1', values: [[1, 2]] }));
      const norm = (list) => list.map((m) => ({ kind: m.kind, id: m.id, proto: m.proto, v: m.v, type: m.type, replyTo: m.replyTo, payload: m.type === 'grid.result' ? null : m.payload }));
      const expected = [
        answer(1, 'error', 'h1', { code: 'not_ready', message: '`hello` bekleniyor' }),
        answer(2, 'error', 'h2', { code: 'unsupported_version', message: 'Diru yalnız v1 konuşur' }),
        answer(3, 'hello.ack', 'h3', { proto: 1, gridVersion: '0.2.2', capabilities: ['grid.rw'] }),
        answer(4, 'error', 'h4', { code: 'unknown_type', message: 'Bu Diru sürümü tanımıyor: grid.dans' }),
        answer(5, 'error', 'h5', { code: 'invalid_payload', message: '`values` dikdörtgen bir matris olmalı' }),
        answer(6, 'grid.result', 'h6', null),
      ].map((m) => ({ ...m, payload: m.payload && JSON.parse(JSON.stringify(m.payload, Object.keys(m.payload).sort())) }));
      const sortKeys = (list) => norm(list).map((m) => ({ ...m, payload: m.payload && JSON.parse(JSON.stringify(m.payload, Object.keys(m.payload).sort())) }));
      await eventually(async () => sortKeys(await posted()), expected, 'answers, in order, foreign messages unanswered');
      await eventually(() => displayed(engine, 0, 1), '2', 'the accepted write reached the grid');
    }, { init: fakeHost })],
];

mkdirSync(artifacts, { recursive: true });
