// End-to-end cases of the script panel, the Python functions panel and VBA conversion into a script.
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { displayed, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { AssertionError, eventually, expectEqual } from './harness.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const artifacts = resolve(here, 'artifacts');
// From the VBA corpus; Module1: Sub say_hello() / MsgBox "Hello, World!" / End Sub
const MACRO04 = resolve(here, '../../engine/vba/tests/data/macro04.xlsm');
// Module1 holds a Function that cells can call.
const BLANK_SHEET_TYPES = resolve(here, '../../engine/vba/tests/data/BlankSheetTypes.xlsm');


/**
 * A local server speaking the Claude protocol that answers every translation request with `answer`;
 * the engine is pointed at it. Returns what it was asked and a stop function.
 */
async function translator(engine, answer) {
  const seen = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      seen.push(JSON.parse(body || 'null'));
      res.setHeader('content-type', 'application/json');
      res.end(JSON.stringify({ model: 'claude-yerel', stop_reason: 'end_turn', content: [{ type: 'text', text: answer }] }));
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const timer = setTimeout(() => server.close(), 60000);
  timer.unref();
  const base = `http://127.0.0.1:${server.address().port}`;
  await withBridge(engine, (b) => b.call('settings.update', { patch: { ai: { provider: 'claude', claudeApiKey: 'sk-ant-deneme', claudeModel: 'claude-yerel', claudeBaseUrl: base } } }));
  return {
    seen,
    stop: () => {
      clearTimeout(timer);
      server.closeAllConnections?.();
      server.close();
    },
  };
}

const panel = (page) => page.locator('[data-testid=script-panel]');
const status = (page) => page.locator('[data-testid=script-status]').textContent();
const outputText = (page) => page.locator('[data-testid=script-output-text]').textContent();

/** Replaces the editor's text as one insertion (typing would meet auto-indentation and closing brackets). */
async function setCode(page, editor, code) {
  await page.locator(`[data-testid=${editor}] .cm-content`).click();
  await page.keyboard.press('Control+A');
  // Inserting nothing leaves the selection as it is: an empty code deletes it.
  if (code) await page.keyboard.insertText(code);
  else await page.keyboard.press('Delete');
}

async function openNewScript(page) {
  await page.click('[data-ribbon-tab=otomatiklestir]');
  await page.locator('.ribbon [data-control="Yeni Betik"]').first().click();
  await page.waitForSelector('[data-testid=script-editor] .cm-content');
}

/** Runs the editor's script with Ctrl+Enter and waits for its end. */
async function runScript(page) {
  await page.locator('[data-testid=script-editor] .cm-content').press('Control+Enter');
  await eventually(async () => (await status(page)).startsWith('✓') || (await status(page)).startsWith('✗'), true, 'run ended', 30000);
}

export const tests = [
  ['script panel: the template under "Betik 1"; a written script runs and changes the cells; saving keeps it in Alt+F8', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await openNewScript(page);
      expectEqual(await panel(page).locator('h2').textContent(), 'Kod Düzenleyicisi', 'title');
      expectEqual(await page.locator('[data-testid=script-name]').inputValue(), 'Betik 1', 'first free name');
      expectEqual(await page.locator('[data-testid=script-state]').textContent(), '● Kaydedilmedi', 'a new script is dirty');
      const lines = await page.locator('[data-testid=script-editor] .cm-line').allTextContents();
      expectEqual(lines.slice(0, 3), ['# Telvo Python betiği', '# Çalıştır: Ctrl+Enter   ·   Kaydet: Ctrl+S', 'import telvo'], 'template');
      expectEqual(await outputText(page), 'Betiği çalıştırmak için ▶ Çalıştır ya da Ctrl+Enter.', 'output before a run');

      await setCode(page, 'script-editor', 'import telvo\ns = telvo.tablo().sayfa()\ns.yaz("A1", [[1, 2], [3, 4]])\ns.yaz("C1", "=TOPLA(A1:B2)")\nprint("yazıldı")\n');
      await runScript(page);
      expectEqual(await outputText(page), 'yazıldı', 'output');
      if (!/^✓ Tamamlandı · \d+ ms$/.test(await status(page))) throw new AssertionError(`status: ${await status(page)}`);
      await eventually(() => displayed(engine, 0, 0), '1', 'A1 written');
      await eventually(() => displayed(engine, 1, 1), '4', 'B2 written');
      await eventually(() => displayed(engine, 0, 2), '10', 'the formula computes');

      // Ctrl+S in the editor saves the script, not the workbook.
      // Saving this new workbook would hand it over as a download.
      const downloads = [];
      page.on('download', (d) => downloads.push(d.suggestedFilename()));
      await page.locator('[data-testid=script-name]').fill('Dört sayı');
      await page.locator('[data-testid=script-editor] .cm-content').press('Control+S');
      await eventually(() => page.locator('[data-testid=script-state]').textContent(), 'Kaydedildi', 'saved');
      expectEqual(await page.locator('[data-testid=question-dialog]').count(), 0, 'no question');
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: resolve(artifacts, 'script-panel.png') });

      await page.keyboard.press('Alt+F8');
      await eventually(() => page.locator('[data-testid=script-open]').allTextContents(), ['Dört sayı'], 'the list');
      expectEqual(downloads, [], 'the workbook was not saved');
      expectEqual(await page.locator('.script-list-head').textContent(), 'Betiklerim · bu bilgisayarda saklanır', 'list head');
      await page.locator('[data-testid=script-open]').click();
      await eventually(() => page.locator('[data-testid=script-state]').textContent(), 'Kaydedildi', 'opened from the list');
      // Closing an unchanged saved script asks nothing.
      await page.locator('[data-testid=script-close]').click();
      await eventually(() => panel(page).count(), 0, 'closed');
    })],

  ['script panel: an error marks its line with the cleaned traceback', (browser) =>
    withApp(browser, async ({ page }) => {
      await openNewScript(page);
      await setCode(page, 'script-editor', 'x = 1\ny = 0\nprint("önce")\nz = x / y\nprint("sonra")\n');
      await runScript(page);
      expectEqual(await status(page), '✗ Hata', 'status');
      const text = await outputText(page);
      if (!text.startsWith('önce\n\nTraceback') || !text.includes('betik, satır 4') || !text.includes('ZeroDivisionError')) throw new AssertionError(`output: ${text}`);
      expectEqual(await page.locator('[data-testid=script-output]').getAttribute('data-kind'), 'err', 'error kind');
      await eventually(() => page.locator('[data-testid=script-editor] .cm-lintRange-error').allTextContents(), ['z = x / y'], 'marked line');
      expectEqual(await page.locator('[data-testid=script-editor] .cm-lint-marker-error').count(), 1, 'gutter marker');

      // A syntax error points at its line too.
      await setCode(page, 'script-editor', 'print(1)\nif True\n    print(2)\n');
      await runScript(page);
      await eventually(() => page.locator('[data-testid=script-editor] .cm-lintRange-error').allTextContents(), ['if True'], 'syntax error line');
      await page.screenshot({ path: resolve(artifacts, 'script-error.png') });

      // The width handle stops at three quarters of the window; the width is kept for the next opening.
      const handle = await page.locator('[data-testid=script-width]').boundingBox();
      await page.mouse.move(handle.x + 2, handle.y + 200);
      await page.mouse.down();
      await page.mouse.move(10, handle.y + 200, { steps: 4 });
      await page.mouse.up();
      expectEqual((await panel(page).boundingBox()).width, 960, 'widest');
      await page.keyboard.press('Alt+F8');
      await page.waitForSelector('[data-testid=script-list]');
      await eventually(async () => (await panel(page).boundingBox()).width, 960, 'width kept');

      // Leaving an edited script asks first.
      await page.locator('[data-testid=script-new]').click();
      await setCode(page, 'script-editor', 'print(3)\n');
      await page.locator('[data-testid=script-close]').click();
      await eventually(() => page.locator('[data-testid=question-dialog] p').textContent(), '"Betik 1" kaydedilmedi. Değişiklikler kaybolsun mu?', 'discard question');
      await page.locator('[data-testid=dialog-confirm]').click();
      await eventually(() => panel(page).count(), 0, 'closed after the answer');
    })],

  ['script panel: "■ Durdur" ends an endless loop and the next run works', (browser) =>
    withApp(browser, async ({ page }) => {
      await openNewScript(page);
      await setCode(page, 'script-editor', 'print("başladı")\nwhile True:\n    pass\n');
      await page.locator('[data-testid=script-run]').click();
      await eventually(() => outputText(page), 'başladı\n', 'the loop is running', 30000);
      expectEqual(await page.locator('[data-testid=script-run]').count(), 0, 'no run button while running');
      const stopAt = Date.now();
      await page.locator('[data-testid=script-stop]').click();
      await eventually(() => status(page), '■ Durduruldu', 'stopped');
      console.log(`      stopped after ${Date.now() - stopAt} ms`);
      // A worker still looping would refuse the next run ("Başka bir betik çalışıyor.").
      await setCode(page, 'script-editor', 'print("ikinci")\n');
      await runScript(page);
      expectEqual(await outputText(page), 'ikinci', 'second run output');
      expectEqual((await status(page)).startsWith('✓ Tamamlandı'), true, 'second run succeeded');
    })],

  ['code editor: typed text stays whole; completions offer the sheet members, bicimle\'s keywords and telvo, nothing after math.', (browser) =>
    withApp(browser, async ({ page }) => {
      await openNewScript(page);
      await setCode(page, 'script-editor', '');
      const options = () => page.locator('.cm-tooltip-autocomplete li').evaluateAll((li) => li.map((x) => x.querySelector('.cm-completionLabel')?.textContent));
      // Keystrokes faster than the panel's renders must not be undone by its echoes.
      await page.keyboard.type('x = 1\n');
      await page.keyboard.type('sayfa.');
      await eventually(async () => (await options()).includes('oku') && (await options()).includes('secim'), true, 'sheet and workbook members');
      await page.keyboard.type('bicimle("A1", ka');
      await eventually(async () => (await options())[0], 'kalin=', 'keyword argument');
      await page.keyboard.press('Enter');
      await page.keyboard.press('End');
      await page.keyboard.press('Enter');
      await page.keyboard.type('te');
      await eventually(async () => (await options()).includes('telvo'), true, 'telvo');
      await page.keyboard.press('Escape');
      await page.keyboard.press('Enter');
      await page.keyboard.type('math.');
      await eventually(async () => (await options()).filter((o) => o === 'oku').length, 0, 'nothing after math.');
      await page.keyboard.press('Escape');
      const text = await page.locator('[data-testid=script-editor] .cm-line').allTextContents();
      expectEqual(text, ['x = 1', 'sayfa.bicimle("A1", kalin=True)', 'te', 'math.'], 'the typed text');
    })],

  ['functions panel: a new function computes in a cell, and an edit recomputes it', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await page.click('[data-ribbon-tab=otomatiklestir]');
      await page.locator('.ribbon [data-control="Python Fonksiyonları"]').first().click();
      await eventually(() => page.locator('[data-testid=pyfn-panel] h2').textContent(), 'Python Fonksiyonları', 'panel');
      await page.locator('[data-testid=pyfn-new]').click();
      await page.waitForSelector('[data-testid=pyfn-editor] .cm-content');
      expectEqual(await page.locator('[data-testid=pyfn-save]').textContent(), 'Kaydet ve etkinleştir', 'save button');
      await page.locator('[data-testid=pyfn-save]').click();
      await eventually(() => page.locator('[data-testid=pyfn-status-label]').textContent(), 'Etkin', 'enabled', 30000);
      await eventually(() => page.locator('[data-testid=pyfn-functions] code').allTextContents(), ['=Iki_Kati(sayi)'], 'registered');
      await typeInto(page, 0, 0, '21');
      await typeInto(page, 0, 1, '=Iki_Kati(A1)');
      await eventually(() => displayed(engine, 0, 1), '42', 'the cell calls the function', 30000);
      expectEqual(await page.locator('[data-testid=app]').getAttribute('data-dirty'), 'true', 'workbook changed');

      await page.locator('[data-testid=pyfn-edit-button]').click();
      await page.waitForSelector('[data-testid=pyfn-editor] .cm-content');
      await setCode(page, 'pyfn-editor', 'import telvo\n\n\n@telvo.fonksiyon\ndef Iki_Kati(sayi):\n    return sayi * 3\n');
      // Ctrl+S in the editor saves the code.
      await page.locator('[data-testid=pyfn-editor] .cm-content').press('Control+S');
      await eventually(() => displayed(engine, 0, 1), '63', 'the cell recomputes with the new code', 30000);
      await page.screenshot({ path: resolve(artifacts, 'functions-panel.png') });

      await page.locator('[data-testid=pyfn-remove]').click();
      await page.locator('[data-testid=pyfn-remove-yes]').click();
      await eventually(() => page.locator('[data-testid=pyfn-empty]').count(), 1, 'code removed');
      await eventually(() => displayed(engine, 0, 1), '#NAME?', 'the cell no longer finds the function', 30000);
    })],

  ['VBA conversion: the AI translation of a module of macro04.xlsm opens as a script that runs', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const ai = await translator(engine, 'Çeviri:\n```python\nimport telvo\n\nprint("Hello, World!")\n```\n');
      try {
      await page.locator('[data-testid=open-input]').setInputFiles(MACRO04);
      await eventually(() => page.locator('[data-testid=document-name]').inputValue(), 'macro04', 'document name');
      await page.keyboard.press('Alt+F11');
      await page.waitForSelector('[data-testid=vba-translate]');
      await page.locator('[data-testid=vba-translate]').click();
      await page.waitForSelector('[data-testid=script-editor] .cm-content');
      expectEqual(await page.locator('[data-testid=script-name]').inputValue(), "Module1 (VBA'dan)", 'script name');
      expectEqual(await page.locator('[data-testid=script-state]').textContent(), '● Kaydedilmedi', 'a translation starts dirty');
      const text = (await page.locator('[data-testid=script-editor] .cm-line').allTextContents()).join('\n');
      if (!text.startsWith('# "Module1" VBA modülünden yapay zekâ ile çevrildi (Claude · claude-yerel).')) throw new AssertionError(`header: ${text}`);
      // The request carried the module's code in the translation prompt.
      const asked = ai.seen[0];
      if (!asked?.system?.startsWith("Sen Excel VBA makrolarını Telvo Diru'in Python betiklerine çeviren bir uzmansın.")) throw new AssertionError('system prompt');
      if (!asked.messages[0].content.includes('MsgBox')) throw new AssertionError(`user message: ${asked.messages[0].content}`);
      await runScript(page);
      expectEqual(await outputText(page), 'Hello, World!', 'the translated script runs');
      await page.screenshot({ path: resolve(artifacts, 'vba-script.png') });
      } finally {
        ai.stop();
      }
    })],

  ['VBA conversion: a translated Function is offered to the workbook and enabled from the functions panel', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const ai = await translator(engine, [
        '```python',
        'import telvo',
        '',
        '',
        '@telvo.fonksiyon',
        'def Iki_Kati(sayi):',
        '    return sayi * 2',
        '',
        '',
        'sayfa = telvo.tablo().sayfa()',
        'sayfa.yaz("A1", Iki_Kati(21))',
        '```',
      ].join('\n'));
      try {
      await page.locator('[data-testid=open-input]').setInputFiles(BLANK_SHEET_TYPES);
      await eventually(() => page.locator('[data-testid=document-name]').inputValue(), 'BlankSheetTypes', 'document name');
      await page.keyboard.press('Alt+F11');
      await page.waitForSelector('[data-testid=vba-translate]');
      await page.locator('[data-testid=vba-translate]').click();
      await eventually(async () => /^Çeviride hücreden çağrılan 1 fonksiyon var \(\w+\)\. Hücre fonksiyonu olarak bu dosyaya ekle$/.test(await page.locator('[data-testid=vba-offer]').textContent()), true, 'offer');
      await page.locator('[data-testid=vba-offer-add]').click();
      await page.waitForSelector('[data-testid=pyfn-editor] .cm-content');
      const draft = (await page.locator('[data-testid=pyfn-editor] .cm-line').allTextContents()).join('\n');
      if (!draft.includes('@telvo.fonksiyon') || draft.includes('telvo.tablo')) throw new AssertionError(`draft: ${draft}`);
      await page.locator('[data-testid=pyfn-save]').click();
      await eventually(() => page.locator('[data-testid=pyfn-status-label]').textContent(), 'Etkin', 'enabled', 30000);
      expectEqual(await page.locator('[data-testid=pyfn-functions] li').count(), 1, 'one function registered');
      } finally {
        ai.stop();
      }
    })],
];
