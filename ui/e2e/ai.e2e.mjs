// The Telvo AI panel and =AI() cells against `telvo-diru --serve`, with the
// provider off and with the test provider (no network).
import { clickCell, displayed, typeInto, withApp, withBridge } from './app.e2e.mjs';
import { eventually, expectEqual } from './harness.mjs';

const turns = (page) =>
  page.locator('[data-testid=ai-turn]').evaluateAll((els) =>
    els.map((e) => [e.dataset.role, e.querySelector('.ai-content').textContent, e.dataset.error === 'true']),
  );

const useMockProvider = (engine) => withBridge(engine, (b) => b.call('settings.update', { patch: { ai: { provider: 'mock' } } }));

export const tests = [
  ['Telvo AI panel without a provider says where to connect one', (browser) =>
    withApp(browser, async ({ page }) => {
      const toggle = page.locator('[data-testid=ai-toggle]');
      await toggle.click();
      await page.waitForSelector('[data-testid=ai-panel]');
      expectEqual(await toggle.getAttribute('aria-pressed'), 'true', 'button pressed');
      await eventually(
        () => page.locator('[data-testid=ai-hint]').textContent(),
        'Tablo ve verinizle ilgili soru sorun. Başlamak için Dosya → Seçenekler → Yapay Zekâ’dan bir sağlayıcı bağlayın.',
        'hint',
      );
      await page.locator('[data-testid=ai-input]').fill('merhaba');
      await page.keyboard.press('Enter');
      await eventually(() => turns(page), [
        ['user', 'merhaba', false],
        ['assistant', 'Yapay zekâ ayarlı değil. Dosya → Seçenekler → Yapay Zekâ bölümünden bir sağlayıcı bağlayın.', true],
      ], 'turns');
      expectEqual(await page.locator('[data-testid=ai-input]').inputValue(), '', 'input cleared');
      await page.locator('[data-testid=ai-close]').click();
      await eventually(() => page.locator('[data-testid=ai-panel]').count(), 0, 'panel closed');
    })],

  ['Telvo AI with the test provider: selected data, a conversation, a cell explained, an =AI() cell', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await useMockProvider(engine);
      await typeInto(page, 0, 0, '1');
      await typeInto(page, 0, 1, '2');
      await clickCell(page, 0, 0);
      await page.keyboard.press('Shift+ArrowRight');
      await page.locator('[data-testid=ai-toggle]').click();
      await eventually(() => page.locator('[data-testid=ai-hint]').textContent(),
        'Tablo ve verinizle ilgili soru sorun. Örn. “bu seçili sütunun ortalaması nedir?” — önce “Seçili veriyi ekle”ye basın.', 'hint');
      await page.locator('[data-testid=ai-add-selection]').click();
      await eventually(() => page.locator('[data-testid=ai-input]').inputValue(), 'Seçili veri:\n1\t2\n\n', 'input with the data');
      await page.locator('[data-testid=ai-input]').press('End');
      await page.locator('[data-testid=ai-input]').pressSequentially('topla');
      await page.locator('[data-testid=ai-send]').click();
      await eventually(() => turns(page), [
        ['user', 'Seçili veri:\n1\t2\n\ntopla', false],
        ['assistant', '[mock] Seçili veri:\n1\t2\n\ntopla', false],
      ], 'conversation');

      await clickCell(page, 0, 0);
      await page.locator('[data-testid=ai-explain]').click();
      await eventually(async () => (await turns(page)).length, 4, 'explanation turns');
      const [question, answer] = (await turns(page)).slice(2);
      expectEqual(question, ['user', '“A1” neden böyle?', false], 'explanation question');
      expectEqual(answer[1].startsWith('[mock] Hücre: A1\nŞu anki içerik: 1\n\nGeçmiş (eskiden yeniye):\n- '), true, `explanation prompt: ${answer[1]}`);
      expectEqual(answer[1].endsWith('\n\nSoru: A1 neden böyle?'), true, 'explanation question line');

      await typeInto(page, 2, 0, '=AI("selam")');
      await eventually(() => displayed(engine, 2, 0), '[mock] selam', '=AI() answer');
    })],

  ['the command line answers under the grid and keeps six questions', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      const input = page.locator('[data-testid=command-input]');
      expectEqual(await input.getAttribute('placeholder'), 'Komut ya da soru yazın… (ör. seçili sütunu özetle) — Enter', 'placeholder');
      const entries = () =>
        page.locator('[data-testid=command-entry]').evaluateAll((els) =>
          els.map((e) => [e.querySelector('.command-question').textContent, e.querySelector('.command-answer').textContent, e.dataset.error === 'true']),
        );
      await input.fill('merhaba');
      await input.press('Enter');
      await eventually(entries, [['› merhaba', 'Yapay zekâ ayarlı değil (Seçenekler → Yapay Zekâ).', true]], 'not configured');
      await useMockProvider(engine);
      await clickCell(page, 5, 5);
      for (let i = 1; i <= 7; i++) {
        await eventually(() => input.isDisabled(), false, 'input free');
        await input.fill(`soru ${i}`);
        await input.press('Enter');
      }
      await eventually(async () => (await entries()).map((e) => e[0]), ['› soru 2', '› soru 3', '› soru 4', '› soru 5', '› soru 6', '› soru 7'], 'six kept');
      await eventually(async () => (await entries())[5], ['› soru 7', '[mock] soru 7', false], 'last answer');
      const toggle = page.locator('[data-testid=command-toggle]');
      expectEqual(await toggle.getAttribute('title'), 'Gizle', 'toggle tooltip');
      await toggle.click();
      await eventually(() => page.locator('[data-testid=command-entry]').count(), 0, 'collapsed');
      expectEqual(await toggle.textContent(), '▴', 'toggle shows ▴');
    })],
];
