import { describe, expect, it } from 'vitest';
import { wheelZoomStep } from '../grid/edit-options';
import { optionPages } from '../locale/tr-options';
import { chosenValue, finishNumbers, initialPage, isDisabled, isLive, qatAdd, qatMove, typedNumber, withAi, type Row } from './options-pages';

const rowOf = (bind: string): Row => {
  for (const p of optionPages) for (const r of p.rows) if ('bind' in r && r.bind === bind) return r;
  throw new Error(bind);
};

describe('options pages', () => {
  it('has the fifteen pages in order, with the separators and the application group', () => {
    expect(optionPages.map((p) => p.key)).toEqual([
      'genel', 'formuller', 'veri', 'yazim', 'kaydet', 'dil', 'erisilebilirlik', 'gelismis', 'serit', 'hizli', 'eklentiler', 'guven', 'yapayZeka', 'hafiza', 'entegrasyonlar',
    ]);
    expect(optionPages.filter((p) => p.separator).map((p) => p.key)).toEqual(['serit', 'eklentiler', 'yapayZeka']);
    expect(optionPages.filter((p) => p.telvo).map((p) => p.key)).toEqual(['yapayZeka', 'hafiza', 'entegrasyonlar']);
  });

  it('binds every setting of the live rows once, and rows that require another are indented', () => {
    const bound = optionPages.flatMap((p) => p.rows).flatMap((r) => ('bind' in r && r.bind ? [r.bind] : []));
    expect(new Set(bound).size).toBe(bound.length);
    expect(bound.sort()).toEqual(
      [
        'newFont', 'newFontSize', 'newSheetView', 'newSheetCount', 'displayName', 'theme', 'convEnabled', 'convLeadingZeros', 'convLongNumbers',
        'convScientificE', 'convLettersToDate', 'saveFormat', 'autosaveEnabled', 'autosaveInterval', 'keepDraftOnClose', 'csvLossWarning',
        'animations', 'uiScale', 'enterMove', 'enterDirection', 'autoDecimal', 'autoDecimalPlaces', 'fillHandle', 'dragOverwriteWarn',
        'inCellEdit', 'wheelZoom', 'formulaBar', 'gridlines',
      ].sort(),
    );
    for (const r of optionPages.flatMap((p) => p.rows)) if (r.requires) expect(r.indent, JSON.stringify(r)).toBe(1);
  });

  it('tells live rows from inert ones and disables a row while its required setting is off', () => {
    const cases: [Row, Record<string, unknown>, boolean, boolean][] = [
      [rowOf('convLeadingZeros'), { convEnabled: true }, true, false],
      [rowOf('convLeadingZeros'), { convEnabled: false }, true, true],
      [rowOf('autosaveInterval'), { autosaveEnabled: false }, true, true],
      [rowOf('enterDirection'), { enterMove: true }, true, false],
      [{ kind: 'text', label: 'x', bind: 'displayName', requires: 'convEnabled' }, { convEnabled: false }, true, false],
      [{ kind: 'check', label: 'x', shown: true }, {}, false, true],
      [{ kind: 'button', label: 'x', action: 'clearRecent' }, {}, true, false],
      [{ kind: 'button', label: 'x' }, {}, false, true],
    ];
    for (const [row, draft, live, disabled] of cases) {
      expect(isLive(row)).toBe(live);
      expect(isDisabled(row, draft)).toBe(disabled);
    }
  });

  it('opens on the named page, "genel" by default and the first page for an unknown key', () => {
    expect(initialPage(optionPages, 'guven').key).toBe('guven');
    expect(initialPage(optionPages, undefined).key).toBe('genel');
    expect(initialPage(optionPages, 'yok').key).toBe('genel');
  });

  it('takes list choices and typed numbers as the rules say', () => {
    expect(chosenValue(11, '14')).toBe(14);
    expect(chosenValue('down', 'right')).toBe('right');
    expect(typedNumber(5, '')).toBe(0);
    expect(typedNumber(5, '12')).toBe(12);
    expect(typedNumber(5, 'abc')).toBe(5);
    expect(typedNumber(5, 'Infinity')).toBe(5);
  });

  it('rounds and clamps the number rows on "Tamam"', () => {
    const cases: [string, unknown, unknown][] = [
      ['newSheetCount', 0, 1],
      ['newSheetCount', 999, 255],
      ['autosaveInterval', 0, 2],
      ['autosaveInterval', 7.6, 8],
      ['autoDecimalPlaces', -20, -15],
      ['autoDecimalPlaces', 3, 3],
      ['newSheetCount', 'x', 'x'],
    ];
    for (const [key, typed, stored] of cases) expect(finishNumbers(optionPages, { [key]: typed })[key], `${key} ${typed}`).toBe(stored);
  });

  it('edits the quick access bar', () => {
    expect(qatAdd(['save'], 'undo')).toEqual(['save', 'undo']);
    expect(qatAdd(['save'], 'save')).toEqual(['save']);
    expect(qatMove(['a', 'b', 'c'], 1, -1)).toEqual(['b', 'a', 'c']);
    expect(qatMove(['a', 'b', 'c'], 1, 1)).toEqual(['a', 'c', 'b']);
    expect(qatMove(['a', 'b'], 0, -1)).toEqual(['a', 'b']);
    expect(qatMove(['a', 'b'], 1, 1)).toEqual(['a', 'b']);
  });

  it('merges AI changes field by field', () => {
    expect(withAi({ ai: { provider: 'claude', claudeModel: 'm' } }, { provider: 'none' })).toEqual({ ai: { provider: 'none', claudeModel: 'm' } });
  });
});

describe('wheel zoom', () => {
  it('steps by a tenth within 0.1 and 4', () => {
    const cases: [number, number, number][] = [
      [1, -100, 1.1],
      [1, 100, 0.9],
      [4, -100, 4],
      [0.1, 100, 0.1],
      [0.15, 100, 0.1],
      [1.25, -3, 1.35],
    ];
    for (const [z, dy, next] of cases) expect(wheelZoomStep(z, dy)).toBe(next);
  });
});
