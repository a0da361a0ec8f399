import { describe, expect, it } from 'vitest';
import { callAt, findFunction, hintParts, insertFunction, insertName, matchFunctions, nameTokenAt, NAME_CATEGORY, type FunctionInfo } from './formula-assist';

const fn = (name: string, params: string[] = [], repeating = false): FunctionInfo => ({
  name,
  abstract: `${name} özeti`,
  params: params.map((p, i) => ({ name: p, repeating: repeating && i === params.length - 1 })),
});
const LIST = [fn('TOPLA', ['sayı1', 'sayı2'], true), fn('SUM', ['sayı1', 'sayı2'], true), fn('TOPLA.ÇARPIM'), fn('ŞİMDİ'), fn('DÜŞEYARA', ['aranan_değer', 'tablo_dizisi', 'sütun_indis_sayısı', 'aralık_bak']), fn('İŞARET', ['sayı'])];
const end = (s: string) => s.length;

describe('nameTokenAt', () => {
  it('finds the name being typed after "=" and after operators or separators', () => {
    expect(nameTokenAt('=TOP', 4)).toEqual({ start: 1, end: 4, prefix: 'TOP' });
    expect(nameTokenAt('=A1+to', 6)).toEqual({ start: 4, end: 6, prefix: 'to' });
    expect(nameTokenAt('=TOPLA(A1;düş', end('=TOPLA(A1;düş'))?.prefix).toBe('düş');
  });
  it('spans the whole token around the caret', () => {
    expect(nameTokenAt('=TOPLA(1)', 3)).toEqual({ start: 1, end: 6, prefix: 'TO' });
  });
  it('gives nothing outside formulas, in strings, quoted sheet names, after "!" or "$", or on digits', () => {
    expect(nameTokenAt('TOP', 3)).toBeNull();
    expect(nameTokenAt('="TOP', 5)).toBeNull();
    expect(nameTokenAt("='Sayfa TOP", 11)).toBeNull();
    expect(nameTokenAt('=Sayfa1!TOP', 11)).toBeNull();
    expect(nameTokenAt('=$A', 3)).toBeNull();
    expect(nameTokenAt('=12', 3)).toBeNull();
    expect(nameTokenAt('=TOPLA(', 7)).toBeNull();
    expect(nameTokenAt('="a""b"+TO', 10)?.prefix).toBe('TO');
  });
});

describe('callAt', () => {
  it('counts ";" and "," as separators of the innermost call', () => {
    expect(callAt('=DÜŞEYARA(', 10)).toEqual({ name: 'DÜŞEYARA', argIndex: 0 });
    expect(callAt('=DÜŞEYARA(4;A1:A2;', 18)).toEqual({ name: 'DÜŞEYARA', argIndex: 2 });
    expect(callAt('=TOPLA(1,2,', 11)).toEqual({ name: 'TOPLA', argIndex: 2 });
  });
  it('skips separators in strings, array constants and nested calls', () => {
    const t = '=EĞER(A1;"a;b";TOPLA(1;2);{1;2}';
    expect(callAt(t, t.length)).toEqual({ name: 'EĞER', argIndex: 3 });
    expect(callAt('=EĞER(TOPLA(1;', 14)).toEqual({ name: 'TOPLA', argIndex: 1 });
  });
  it('a grouping parenthesis keeps the call around it', () => {
    expect(callAt('=TOPLA(1;(2;', 12)).toEqual({ name: 'TOPLA', argIndex: 1 });
  });
  it('gives nothing outside a call', () => {
    expect(callAt('=TOPLA(1)+', 10)).toBeNull();
    expect(callAt('=A1', 3)).toBeNull();
    expect(callAt('TOPLA(', 6)).toBeNull();
  });
});

describe('matchFunctions and findFunction', () => {
  it('match by prefix in any case, Turkish order', () => {
    expect(matchFunctions(LIST, 'TOP').map((f) => f.name)).toEqual(['TOPLA', 'TOPLA.ÇARPIM']);
    expect(matchFunctions(LIST, 'top').map((f) => f.name)).toEqual(['TOPLA', 'TOPLA.ÇARPIM']);
    expect(matchFunctions(LIST, 'işa').map((f) => f.name)).toEqual(['İŞARET']);
    expect(matchFunctions(LIST, 'dus').map((f) => f.name)).toEqual(['DÜŞEYARA']);
    expect(matchFunctions(LIST, '')).toEqual([]);
  });
  it('find a called name typed in lower case or without Turkish letters', () => {
    expect(findFunction(LIST, 'şimdi')?.name).toBe('ŞİMDİ');
    expect(findFunction(LIST, 'duseyara')?.name).toBe('DÜŞEYARA');
    expect(findFunction(LIST, 'sum')?.name).toBe('SUM');
    expect(findFunction(LIST, 'YOK')).toBeNull();
  });
});

describe('insertFunction and hintParts', () => {
  it('replaces the token with NAME( and puts the caret after it', () => {
    expect(insertFunction('=top', { start: 1, end: 4, prefix: 'top' }, 'TOPLA')).toEqual({ text: '=TOPLA(', caret: 7 });
    expect(insertFunction('=A1+TO(1)', { start: 4, end: 6, prefix: 'TO' }, 'TOPLA')).toEqual({ text: '=A1+TOPLA(1)', caret: 10 });
  });
  it('puts a defined name in without a parenthesis, matched by prefix like the functions', () => {
    expect(insertName('=ver*2', { start: 1, end: 4, prefix: 'ver' }, 'VergiOranı')).toEqual({ text: '=VergiOranı*2', caret: 11 });
    const names: FunctionInfo[] = [{ name: 'VergiOranı', abstract: '=Sayfa1!$B$1', description: '', category: NAME_CATEGORY, params: [] }];
    expect(matchFunctions([...LIST, ...names], 'verg').map((f) => f.name)).toEqual(['VergiOranı']);
  });
  it('marks the current parameter; a repeating last one stays current beyond the list', () => {
    expect(hintParts(LIST[4], 1)).toEqual({ params: ['aranan_değer', 'tablo_dizisi', 'sütun_indis_sayısı', 'aralık_bak'], current: 1, more: false });
    expect(hintParts(LIST[4], 5).current).toBe(-1);
    expect(hintParts(LIST[0], 4)).toEqual({ params: ['sayı1', 'sayı2'], current: 1, more: true });
    expect(hintParts(LIST[3], 0)).toEqual({ params: [], current: -1, more: false });
  });
});
