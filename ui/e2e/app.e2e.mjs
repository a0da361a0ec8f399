// End-to-end cases of the first usable build, against `telvo-diru --serve`.
import WebSocket from 'ws';
import { connectBridge } from './engine.mjs';
import { AssertionError, eventually, expectEqual, openApp } from './harness.mjs';

export const HEADER_W = 46;
export const HEADER_H = 20;
export const COL_W = 88;
export const ROW_H = 24;

/** Page coordinates of the centre of a cell, for the default sizes. */
export async function cellPoint(page, row, col) {
  const box = await page.locator('.grid-scroller').boundingBox();
  return { x: box.x + HEADER_W + col * COL_W + COL_W / 2, y: box.y + HEADER_H + row * ROW_H + ROW_H / 2 };
}

export async function clickCell(page, row, col) {
  const p = await cellPoint(page, row, col);
  await page.mouse.click(p.x, p.y);
}

export const nameBox = (page) => page.locator('[data-testid=name-box]').textContent();
export const formulaText = (page) => page.locator('[data-testid=formula-input]').inputValue();
export const statusText = (page) => page.locator('[data-testid=status-line] .status-text').textContent();
export const tabNames = (page) => page.locator('[data-testid=sheet-tab]').allTextContents();
const dirty = (page) => page.locator('[data-testid=app]').getAttribute('data-dirty');

/** Clicks a cell, types, and commits with Enter. */
export async function typeInto(page, row, col, text) {
  await clickCell(page, row, col);
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

/** Runs `fn` with a bridge connection of its own to the engine. */
export async function withBridge(engine, fn) {
  const bridge = await connectBridge(engine);
  try {
    return await fn(bridge);
  } finally {
    bridge.close();
  }
}

export async function displayed(engine, row, col) {
  const bridge = await connectBridge(engine);
  try {
    const wb = await bridge.call('kit.workbook');
    const vp = await bridge.call('kit.viewport', { sheetId: wb.activeSheetId, r0: row, r1: row, c0: col, c1: col });
    return vp.cells.find((c) => c[0] === row && c[1] === col)?.[2] ?? '';
  } finally {
    bridge.close();
  }
}

export async function withApp(browser, fn, options = {}) {
  const app = await openApp(browser, options);
  try {
    await fn(app);
    if (app.errors.length) throw new AssertionError(`page errors: ${app.errors.join('; ')}`);
  } finally {
    await app.close();
  }
}

/** Outcome of a raw WebSocket attempt: whether it opened and what came back within a short wait. */
function tryBridge(engine, { origin, firstFrame }) {
  return new Promise((resolve) => {
    const ws = new WebSocket(`ws://127.0.0.1:${engine.port}/bridge`, origin ? { origin } : {});
    const got = [];
    let opened = false;
    const done = (how) => {
      clearTimeout(timer);
      ws.removeAllListeners();
      ws.on('error', () => {});
      ws.terminate();
      resolve({ opened, got, how });
    };
    const timer = setTimeout(() => done('still open'), 1500);
    ws.on('open', () => {
      opened = true;
      ws.send(JSON.stringify(firstFrame));
      ws.send(JSON.stringify({ id: 1, m: 'session.state' }));
    });
    ws.on('message', (d) => got.push(String(d)));
    ws.on('unexpected-response', (_req, res) => done(`refused ${res.statusCode}`));
    ws.on('error', () => done('error'));
    ws.on('close', () => done('closed'));
  });
}

export const tests = [
  ['first start: new workbook, one sheet Sayfa1, no notice bar', (browser) =>
    withApp(browser, async ({ page }) => {
      expectEqual(await page.title(), 'Telvo Diru', 'title');
      expectEqual(await page.evaluate(() => document.documentElement.lang), 'tr', 'lang');
      expectEqual(await page.locator('[data-testid=document-name]').inputValue(), 'Yeni Çalışma Kitabı', 'document name');
      expectEqual(await page.locator('[data-testid=document-name]').getAttribute('title'), 'Çalışma kitabı adı', 'name tooltip');
      expectEqual(await page.locator('[data-testid=document-name]').getAttribute('spellcheck'), 'false', 'spellcheck');
      expectEqual(await tabNames(page), ['Sayfa1'], 'tabs');
      expectEqual(await page.locator('[data-testid=notice-area] > *').count(), 0, 'notice bars');
      expectEqual(await statusText(page), 'Geçmiş', 'status line');
      expectEqual(await page.locator('[data-testid=status-line]').getAttribute('title'), 'Geçmiş: bu dosyada ne değişti (dosya hafızası)', 'status tooltip');
      expectEqual(await page.locator('[data-testid=qat] button').evaluateAll((b) => b.map((x) => x.title)), ['Kaydet (Ctrl+S)', 'Geri Al (Ctrl+Z)', 'Yinele (Ctrl+Y)'], 'quick access');
      expectEqual(await page.locator('[data-testid=ai-toggle]').getAttribute('title'), 'Telvo AI: sohbetle yardım al', 'AI tooltip');
      const feedback = page.locator('[data-testid=feedback]');
      expectEqual(await feedback.getAttribute('aria-label'), 'Geri Bildirim', 'feedback name');
      expectEqual(await feedback.getAttribute('title'), 'Geri bildirim gönder', 'feedback tooltip');
      expectEqual(new URL(await feedback.getAttribute('href')).searchParams.get('subject'), 'Telvo Diru v0.2.2 geri bildirim', 'feedback subject');
      expectEqual(await page.locator('.product').textContent(), 'Telvo Diru', 'product');
      expectEqual(await page.locator('.beta').textContent(), 'beta', 'beta tag');
      expectEqual(await dirty(page), 'false', 'dirty');
      expectEqual(await nameBox(page), 'A1', 'active cell');
    })],

  ['typing into B2 and Enter commits, moves to B3 and marks the workbook changed', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await clickCell(page, 1, 1);
      await eventually(() => nameBox(page), 'B2', 'name box');
      await page.keyboard.type('Merhaba dünya');
      expectEqual(await page.locator('.grid-host.editing').count(), 1, 'editor open');
      await eventually(() => formulaText(page), 'Merhaba dünya', 'formula bar mirrors the editor');
      await page.keyboard.press('Enter');
      await eventually(() => nameBox(page), 'B3', 'moved down');
      await eventually(() => displayed(engine, 1, 1), 'Merhaba dünya', 'B2 display text');
      await eventually(() => dirty(page), 'true', 'dirty after the edit');
      await clickCell(page, 1, 1);
      await eventually(() => formulaText(page), 'Merhaba dünya', 'B2 input text');
    })],

  ['Tab moves right, Shift+Enter up, Escape cancels; F2 edits with the caret at the end', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await clickCell(page, 2, 2);
      await page.keyboard.type('1');
      await page.keyboard.press('Tab');
      await eventually(() => nameBox(page), 'D3', 'Tab moves right');
      await page.keyboard.type('2');
      await page.keyboard.press('Shift+Enter');
      await eventually(() => nameBox(page), 'D2', 'Shift+Enter moves up');
      await page.keyboard.type('vazgeç');
      await page.keyboard.press('Escape');
      expectEqual(await page.locator('.grid-host.editing').count(), 0, 'editor closed');
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('ArrowDown');
      await eventually(() => nameBox(page), 'C3', 'arrows');
      await page.keyboard.press('F2');
      await eventually(() => page.locator('[data-testid=cell-editor]').inputValue(), '1', 'editor text');
      await page.keyboard.type('5');
      await page.keyboard.press('Enter');
      await eventually(() => displayed(engine, 2, 2), '15', 'F2 appends at the end');
      expectEqual(await displayed(engine, 1, 3), '', 'cancelled edit left D2 empty');
      expectEqual(await displayed(engine, 2, 3), '2', 'D3');
    })],

  ['undo and redo by keyboard and quick-access buttons', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await clickCell(page, 1, 1);
      await page.keyboard.type('42');
      await page.keyboard.press('Enter');
      await eventually(() => displayed(engine, 1, 1), '42', 'after the edit');
      await page.keyboard.press('Control+z');
      await eventually(() => displayed(engine, 1, 1), '', 'after Ctrl+Z');
      await page.keyboard.press('Control+y');
      await eventually(() => displayed(engine, 1, 1), '42', 'after Ctrl+Y');
      await page.keyboard.press('Control+z');
      await eventually(() => displayed(engine, 1, 1), '', 'after Ctrl+Z again');
      await page.keyboard.press('Control+Shift+Z');
      await eventually(() => displayed(engine, 1, 1), '42', 'after Ctrl+Shift+Z');
      await page.locator('[data-qat=undo]').click();
      await eventually(() => displayed(engine, 1, 1), '', 'after the undo button');
      await page.locator('[data-qat=redo]').click();
      await eventually(() => displayed(engine, 1, 1), '42', 'after the redo button');
    })],

  ['renaming the document: spaces only give "Yeni Çalışma Kitabı"', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const field = page.locator('[data-testid=document-name]');
      await field.click();
      await field.fill('  Bütçe 2026  ');
      await page.keyboard.press('Enter');
      await eventually(() => field.inputValue(), 'Bütçe 2026', 'trimmed name');
      const bridge = await connectBridge(engine);
      expectEqual((await bridge.call('kit.workbook')).name, 'Bütçe 2026', 'workbook name');
      await field.click();
      await field.fill('    ');
      await page.locator('[data-testid=grid]').click({ position: { x: 300, y: 200 } });
      await eventually(() => field.inputValue(), 'Yeni Çalışma Kitabı', 'blank name');
      expectEqual((await bridge.call('session.state')).documentName, 'Yeni Çalışma Kitabı', 'session name');
      bridge.close();
    })],

  ['sheets: add, rename by double-click, refused name shows the engine message, switch', (browser) =>
    withApp(browser, async ({ page }) => {
      await page.locator('[data-testid=add-sheet]').click();
      await eventually(() => tabNames(page), ['Sayfa1', 'Sayfa2'], 'tabs after add');
      expectEqual(await page.locator('[data-testid=sheet-tab].active').textContent(), 'Sayfa2', 'new sheet active');
      await page.locator('[data-testid=sheet-tab]', { hasText: 'Sayfa2' }).dblclick();
      const input = page.locator('[data-testid=sheet-rename]');
      await input.fill('Gelir/Gider');
      await input.press('Enter');
      await eventually(() => statusText(page), "Ad 31 karakteri aşamaz, ' ile başlayıp bitemez ve şunları içeremez: [ ] : \\ ? * /", 'refusal');
      expectEqual(await input.count(), 1, 'field stays open');
      await input.fill('Gelir');
      await input.press('Enter');
      await eventually(() => tabNames(page), ['Sayfa1', 'Gelir'], 'renamed');
      await page.locator('[data-testid=sheet-tab]', { hasText: 'Sayfa1' }).click();
      await eventually(() => page.locator('[data-testid=sheet-tab].active').textContent(), 'Sayfa1', 'switched');
      await page.locator('[data-testid=sheet-tab]', { hasText: 'Gelir' }).click({ button: 'right' });
      expectEqual(await page.locator('[data-testid=context-menu] .cm-label').allTextContents(), ['Ekle', 'Sil', 'Yeniden Adlandır', 'Taşı veya Kopyala…', 'Sekme Rengi', 'Gizle', 'Göster'], 'tab menu');
      await page.locator('[data-testid=context-menu] [data-id=sheetDelete]').click();
      await eventually(() => tabNames(page), ['Sayfa1'], 'after delete');
    })],

  ['dropping a .txt file shows the overlay while dragging and then the refusal in the status line', (browser) =>
    withApp(browser, async ({ page }) => {
      const dt = await page.evaluateHandle(() => {
        const d = new DataTransfer();
        d.items.add(new File(['x'], 'notlar.txt', { type: 'text/plain' }));
        return d;
      });
      await page.dispatchEvent('.grid-scroller', 'dragenter', { dataTransfer: dt });
      await eventually(() => page.locator('[data-testid=drop-overlay]').textContent(), 'Excel dosyasını buraya bırakın', 'overlay');
      await page.dispatchEvent('.grid-scroller', 'drop', { dataTransfer: dt });
      await eventually(() => page.locator('[data-testid=drop-overlay]').count(), 0, 'overlay gone');
      await eventually(() => statusText(page), 'Yalnızca .xlsx, .csv ve .telvo dosyaları açılabilir', 'status');
      expectEqual(await tabNames(page), ['Sayfa1'], 'workbook unchanged');
      expectEqual(await page.locator('[data-testid=document-name]').inputValue(), 'Yeni Çalışma Kitabı', 'name unchanged');
    })],

  ['a page reload reconnects to the same session', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await clickCell(page, 0, 0);
      await page.keyboard.type('kalıcı');
      await page.keyboard.press('Enter');
      await eventually(() => displayed(engine, 0, 0), 'kalıcı', 'before reload');
      await page.reload();
      await page.waitForSelector('[data-testid=app][data-ready=true][data-connection=open]');
      await eventually(() => dirty(page), 'true', 'dirty survives');
      await clickCell(page, 0, 0);
      await eventually(() => formulaText(page), 'kalıcı', 'cell after reload');
      await page.keyboard.type('yeni');
      await page.keyboard.press('Enter');
      await eventually(() => displayed(engine, 0, 0), 'yeni', 'edits work after reload');
    })],

  ['selection and header drags reach the engine', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await clickCell(page, 1, 1);
      await page.keyboard.press('Shift+ArrowDown');
      await page.keyboard.press('Shift+ArrowRight');
      await eventually(() => nameBox(page), 'B2:C3', 'extended');
      const bridge = await connectBridge(engine);
      const sel = async () => (await bridge.call('kit.sheet', { sheetId: (await bridge.call('kit.workbook')).activeSheetId })).selection;
      await eventually(sel, { ranges: [{ startRow: 1, startColumn: 1, endRow: 2, endColumn: 2 }], active: { row: 1, col: 1 } }, 'engine selection');
      // Drag the right edge of column B by 40 px.
      const box = await page.locator('.grid-scroller').boundingBox();
      const edgeX = box.x + HEADER_W + 2 * COL_W - 1;
      await page.mouse.move(edgeX, box.y + HEADER_H / 2);
      await page.mouse.down();
      await page.mouse.move(edgeX + 20, box.y + HEADER_H / 2, { steps: 3 });
      await page.mouse.move(edgeX + 40, box.y + HEADER_H / 2, { steps: 3 });
      await page.mouse.up();
      const widthOfB = async () => (await bridge.call('kit.sheet', { sheetId: (await bridge.call('kit.workbook')).activeSheetId })).columns.find((c) => c[0] === 1)?.[1] ?? null;
      await eventually(widthOfB, COL_W + 40, 'column B width');
      // Click on the row header of row 4 selects the whole row.
      await page.mouse.click(box.x + HEADER_W / 2, box.y + HEADER_H + 3 * ROW_H + ROW_H / 2);
      await eventually(async () => (await sel()).ranges[0], { startRow: 3, startColumn: 0, endRow: 3, endColumn: 199 }, 'row selection');
      await page.keyboard.press('Control+a');
      await eventually(() => nameBox(page), 'A1:GR1000', 'select all');
      bridge.close();
    })],

  ['theme and interface scale follow the settings; clicks still hit the right cell', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      expectEqual(await page.evaluate(() => document.documentElement.dataset.theme), 'light', 'light at first');
      const bridge = await connectBridge(engine);
      await bridge.call('settings.update', { patch: { theme: 'dark', uiScale: 125 } });
      bridge.close();
      await eventually(() => page.evaluate(() => document.documentElement.dataset.theme), 'dark', 'dark theme');
      await eventually(() => page.evaluate(() => document.documentElement.style.zoom), '1.25', 'zoom');
      const box = await page.locator('.grid-scroller').boundingBox();
      const z = 1.25;
      await page.mouse.click(box.x + (HEADER_W + COL_W * 2 + COL_W / 2) * z, box.y + (HEADER_H + ROW_H * 3 + ROW_H / 2) * z);
      await eventually(() => nameBox(page), 'C4', 'clicked cell under zoom');
    })],

  ['the bridge gives nothing without the token or to a foreign origin', async (browser) => {
    void browser;
    const { startEngine } = await import('./engine.mjs');
    const engine = await startEngine({ lifetimeSeconds: 60 });
    try {
      const wrongToken = await tryBridge(engine, { origin: engine.origin, firstFrame: { id: 0, m: 'auth', p: { token: '0'.repeat(64) } } });
      expectEqual({ opened: wrongToken.opened, got: wrongToken.got }, { opened: true, got: [] }, 'wrong token');
      const noAuth = await tryBridge(engine, { origin: engine.origin, firstFrame: { id: 0, m: 'session.state' } });
      expectEqual(noAuth.got, [], 'no auth frame');
      const foreign = await tryBridge(engine, { origin: 'http://evil.example', firstFrame: { id: 0, m: 'auth', p: { token: engine.token } } });
      expectEqual({ opened: foreign.opened, got: foreign.got }, { opened: false, got: [] }, 'foreign origin');
      const noOrigin = await tryBridge(engine, { origin: null, firstFrame: { id: 0, m: 'auth', p: { token: engine.token } } });
      expectEqual({ opened: noOrigin.opened, got: noOrigin.got }, { opened: false, got: [] }, 'no origin');
      const good = await tryBridge(engine, { origin: engine.origin, firstFrame: { id: 0, m: 'auth', p: { token: engine.token } } });
      expectEqual(good.got.length, 2, 'the right token gets replies (control)');
    } finally {
      await engine.stop();
    }
  }],
];
