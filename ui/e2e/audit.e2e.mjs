// End-to-end cases of the formula auditing panel and the insert-function dialog.
import { clickCell, displayed, typeInto, withApp } from './app.e2e.mjs';
import { eventually, expectEqual } from './harness.mjs';

/** Wide enough for every group of the Formüller tab to show open. */
const WIDE = { viewport: { width: 1900, height: 850 } };
const control = (page, name) => page.locator(`.ribbon [data-control="${name}"], .ribbon [aria-label="${name}"], .ribbon [title^="${name}"]`).first();
const onFormulas = (page) => page.locator('[data-ribbon-tab=formuller]').click();
const panel = (page) => page.locator('[data-testid=audit-panel]');
const mode = (page) => panel(page).getAttribute('data-mode');
const rows = (page) => page.locator('[data-testid=audit-row] .audit-ref').allTextContents();
/** The drawn arrows as [x1, y1, x2, y2, dashed] in grid pixels. */
const arrows = (page) => page.locator('[data-testid=grid]').getAttribute('data-audit-arrows').then((a) => a ?? '');

/** A1 = 5, B1:B3 = 1 2 3, C1 = =EĞER(A1>0;TOPLA(B1:B3);0) typed the Turkish way. */
async function fixture(page, engine) {
  await typeInto(page, 0, 0, '5');
  await typeInto(page, 0, 1, '1');
  await typeInto(page, 1, 1, '2');
  await typeInto(page, 2, 1, '3');
  await typeInto(page, 0, 2, '=EĞER(A1>0;TOPLA(B1:B3);0)');
  await eventually(() => displayed(engine, 0, 2), '6', 'C1');
}

export const tests = [
  ['auditing: precedents and dependents draw arrows between the cells; Okları Kaldır removes them', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await fixture(page, engine);
      await clickCell(page, 0, 2);
      await onFormulas(page);
      await control(page, 'Etkileyenleri İzle').click();
      await eventually(() => mode(page), 'precedents', 'mode');
      await eventually(() => rows(page), ['A1', 'B1:B3'], 'precedents');
      await eventually(() => page.locator('[data-testid=audit-ref-value]').allTextContents(), ['5', '{1;2;3}'], 'their values');
      // Cell centres (default sizes): A1 → C1 and the B1:B3 box → C1.
      await eventually(() => arrows(page), '[[70,32,246,32,0],[158,32,246,32,0]]', 'precedent arrows');
      await page.screenshot({ path: '/tmp/audit-precedents.png' });
      // A new mode replaces the shown one; the arrows follow the active cell.
      await clickCell(page, 1, 1);
      await control(page, 'Bağımlıları İzle').click();
      await eventually(() => mode(page), 'dependents', 'mode');
      await eventually(() => rows(page), ['Sayfa1!C1'], 'dependents');
      await eventually(() => arrows(page), '[[158,56,246,32,0]]', 'dependent arrow');
      // A click on a row selects that cell.
      await page.locator('[data-testid=audit-row]').first().click();
      await eventually(() => page.locator('[data-testid=name-box]').textContent(), 'C1', 'went to C1');
      await control(page, 'Okları Kaldır').click();
      await eventually(() => panel(page).count(), 0, 'panel closed');
      await eventually(() => arrows(page), '', 'arrows removed');
    }, WIDE)],
  ['auditing: evaluate shows each step of the formula and its result', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await fixture(page, engine);
      await clickCell(page, 0, 2);
      await onFormulas(page);
      await control(page, 'Formülü Değerlendir').click();
      await eventually(() => mode(page), 'evaluate', 'mode');
      const steps = () => page.locator('[data-testid=audit-step]').allTextContents();
      await eventually(steps, ['A1→5', 'B1:B3→{1;2;3}', 'TOPLA(B1:B3)→6', 'EĞER(A1>0,TOPLA(B1:B3),0)→6'], 'steps');
      expectEqual(await page.locator('[data-testid=audit-result]').textContent(), '6', 'result');
      expectEqual(await page.locator('[data-testid=audit-ref] .audit-ref').allTextContents(), ['A1', 'B1:B3'], 'references');
      // An empty cell has no formula.
      await clickCell(page, 5, 5);
      await eventually(() => page.locator('[data-testid=audit-formula]').textContent(), '(formül yok)', 'no formula');
    }, WIDE)],
  ['auditing: a watched cell follows edits; formulas and errors are listed', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await fixture(page, engine);
      await typeInto(page, 0, 3, '=1/0');
      await clickCell(page, 0, 2);
      await onFormulas(page);
      await control(page, 'Gözcü Penceresi').click();
      await eventually(() => mode(page), 'watch', 'mode');
      await page.click('[data-testid=watch-add]');
      await eventually(() => page.locator('[data-testid=watch-value]').allTextContents(), ['6'], 'watched C1');
      expectEqual(await page.locator('[data-testid=watch-add]').isDisabled(), true, 'C1 cannot be added twice');
      await typeInto(page, 0, 1, '10');
      await eventually(() => page.locator('[data-testid=watch-value]').allTextContents(), ['15'], 'C1 after the edit');
      // The list stays while the mode changes.
      await control(page, 'Formülleri Göster').click();
      await eventually(() => page.locator('[data-testid=audit-count]').textContent(), '2 kayıt', 'formulas');
      await control(page, 'Hata Denetimi').click();
      await eventually(() => page.locator('[data-testid=audit-row] .audit-error').allTextContents(), ['#DIV/0!'], 'errors');
      await control(page, 'Gözcü Penceresi').click();
      await eventually(() => page.locator('[data-testid=watch-row]').getAttribute('data-ref'), 'C1', 'watch kept');
      await page.click('[data-testid=watch-remove]');
      await eventually(() => page.locator('[data-testid=audit-empty]').count(), 1, 'watch emptied');
    }, WIDE)],
  ['insert function: Shift+F3 finds ORTALAMA and inserts it; the category buttons and fx open the dialog', (browser) =>
    withApp(browser, async ({ page, engine }) => {
      await fixture(page, engine);
      await clickCell(page, 0, 4);
      await page.keyboard.press('Shift+F3');
      const dialog = page.locator('[data-testid=insert-function]');
      await dialog.waitFor();
      await page.fill('[data-testid=insert-function-search]', 'ortalama');
      await page.locator('[data-testid=insert-function-item][data-name=ORTALAMA]').click();
      await eventually(() => page.locator('[data-testid=insert-function-help] .if-syntax code').textContent(), 'ORTALAMA(sayı1; [sayı2]; ...)', 'syntax');
      await page.click('[data-testid=insert-function-ok]');
      await eventually(() => dialog.count(), 0, 'closed');
      await page.keyboard.type('B1:B3');
      await page.keyboard.press('Enter');
      await eventually(() => displayed(engine, 0, 4), '2', 'E1 = ORTALAMA(B1:B3)');
      // The library's Mantıksal button opens the dialog on its category.
      await onFormulas(page);
      await control(page, 'Mantıksal').click();
      await dialog.waitFor();
      expectEqual(await page.locator('[data-testid=insert-function-category]').inputValue(), 'logical', 'category');
      const names = await page.locator('[data-testid=insert-function-item]').evaluateAll((els) => els.map((e) => e.dataset.name));
      expectEqual(names.includes('EĞER') && !names.includes('TOPLA'), true, 'logical functions only');
      await page.keyboard.press('Escape');
      await eventually(() => dialog.count(), 0, 'closed again');
      await page.click('[data-testid=fx-button]');
      await dialog.waitFor();
      expectEqual(await page.locator('[data-testid=insert-function-category]').inputValue(), '', 'all categories');
      await page.keyboard.press('Escape');
      // En Son Kullanılan lists what was inserted, newest first; a pick starts that formula.
      await control(page, 'En Son Kullanılan').click();
      const recent = page.locator('[data-testid=rb-drop]').last();
      await eventually(() => recent.locator('.rb-menu-item').allTextContents(), ['ORTALAMA'], 'recent functions');
      await clickCell(page, 1, 4);
      await control(page, 'En Son Kullanılan').click();
      await page.locator('[data-testid=rb-drop]').last().getByText('ORTALAMA', { exact: true }).click();
      await eventually(() => page.locator('[data-testid=cell-editor]').inputValue(), '=ORTALAMA()', 'formula started');
      await page.keyboard.press('Escape');
    }, WIDE)],
];
