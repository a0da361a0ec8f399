import { describe, expect, it } from 'vitest';
import { buildEdit, joinSections, parseSections, validate, workingState, type PageSetupRecord } from './page-setup';

const incoming: PageSetupRecord = { orientation: 'portrait', paper: 'A4', margin: 'normal', scale: 100, fitToWidth: 0, printGridlines: false, printHeadings: false };

describe('page setup edit', () => {
  it('no change gives an empty edit', () => {
    expect(buildEdit(incoming, workingState(incoming))).toEqual({});
  });

  it.each([
    ['500', 400],
    ['0', 100],
    ['', 100],
    ['5', 10],
    ['75', 75],
  ])('scale typed %s applies %s', (typed, applied) => {
    const w = { ...workingState(incoming), scale: typed };
    const edit = buildEdit(incoming, w);
    if (applied === 100) expect(edit).toEqual({});
    else expect(edit).toEqual({ scale: applied });
  });

  it('fit mode with both counts 0 fits one page wide', () => {
    const w = { ...workingState(incoming), mode: 'fit' as const, fitToWidth: '0', fitToHeight: '0' };
    expect(buildEdit(incoming, w)).toEqual({ fitToWidth: 1 });
  });

  it('landscape with fit 1×0 changes exactly those fields', () => {
    const w = { ...workingState(incoming), orientation: 'landscape', mode: 'fit' as const, fitToWidth: '1', fitToHeight: '0' };
    expect(buildEdit(incoming, w)).toEqual({ orientation: 'landscape', fitToWidth: 1 });
  });

  it('2.54 cm margins are 1 inch each and match the wide preset', () => {
    const w = workingState(incoming);
    w.margins = { ...w.margins, top: 1, bottom: 1, left: 1, right: 1 };
    const edit = buildEdit(incoming, w);
    expect(edit.margin).toBe('wide');
    expect(edit.margins).toMatchObject({ top: 1, bottom: 1, left: 1, right: 1 });
  });

  it('an emptied first page number clears it', () => {
    const withNumber = { ...incoming, firstPageNumber: 3 };
    const w = { ...workingState(withNumber), firstPage: '' };
    expect(buildEdit(withNumber, w)).toEqual({ firstPageNumber: null });
  });
});

describe('validation', () => {
  it.each([
    [{ printArea: 'A1:K50;XYZ' }, 'sheet', 'Yazdırma alanı'],
    [{ printTitleRows: 'A:B' }, 'sheet', 'Üstte yinelenecek'],
    [{ printTitleColumns: '1:3' }, 'sheet', 'Solda yinelenecek'],
    [{ firstPage: '3a' }, 'page', 'İlk sayfa numarası'],
  ])('%j fails on the %s tab', (patch, tab, start) => {
    const bad = validate({ ...workingState(incoming), ...patch });
    expect(bad?.tab).toBe(tab);
    expect(bad?.message.startsWith(start)).toBe(true);
  });

  it.each([{ printArea: 'A1:K50;M1:P20' }, { printArea: "'Gelir Tablosu'!$A$1:$B$2" }, { printTitleRows: '$1:$3' }, { printTitleColumns: 'A:B' }, { firstPage: ' 7 ' }])(
    '%j is accepted',
    (patch) => {
      expect(validate({ ...workingState(incoming), ...patch })).toBeNull();
    },
  );
});

describe('header/footer sections', () => {
  it.each([
    ['&LFatura&R&P', { left: 'Fatura', center: '', right: '&P' }],
    ['Sayfa &P', { left: '', center: 'Sayfa &P', right: '' }],
    ['&LA && B', { left: 'A && B', center: '', right: '' }],
  ])('%s reads as %j', (text, sections) => {
    expect(parseSections(text)).toEqual(sections);
  });

  it.each([
    [{ left: 'Fatura', center: '', right: '&P' }, '&LFatura&R&P'],
    [{ left: '', center: 'Kâr &', right: '' }, '&CKâr &&'],
    [{ left: 'A & B', center: '', right: '' }, '&LA && B'],
    [{ left: '', center: '', right: '' }, ''],
  ])('%j joins as %s', (sections, text) => {
    expect(joinSections(sections)).toBe(text);
  });
});
