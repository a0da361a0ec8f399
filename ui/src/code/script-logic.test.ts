import { describe, expect, it } from 'vitest';
import { tr } from '../locale/tr';
import { codeLines, columnLetters } from './functions-logic';
import { apiContext, errorLine, firstFreeName, keywordArguments, memberSnippet, needsDiscardQuestion, newScriptId, runOutput, type ApiMembers, type ScriptRecord } from './script-logic';

const rec = (name: string, code = 'x', updatedAt = 1): ScriptRecord => ({ id: name, name, code, updatedAt });

describe('script names and dirtiness', () => {
  it('takes the first name no saved script has', () => {
    expect(firstFreeName([])).toBe('Betik 1');
    expect(firstFreeName([rec('Betik 1'), rec('Betik 3')])).toBe('Betik 2');
  });
  it('makes ids of the time in base 36 and five random characters', () => {
    expect(newScriptId(36 * 36, () => 0.999)).toBe('s-100-zzzzz');
  });
  it.each([
    ['never saved, still the template', { ...rec('Betik 1', tr.script.template, 0) }, null, false],
    ['never saved, edited', rec('Betik 1', 'print(1)', 0), null, true],
    ['saved and unchanged', rec('A'), rec('A'), false],
    ['saved, name changed', rec('B'), rec('A'), true],
    ['saved, code changed', rec('A', 'y'), rec('A'), true],
  ])('%s', (_, current, saved, ask) => {
    expect(needsDiscardQuestion(current, saved)).toBe(ask);
  });
});

describe('run outcome', () => {
  it.each([
    [{ runId: 1, ok: true, stdout: '', ms: 12 }, 'ok', '(çıktı yok)', '✓ Tamamlandı · 12 ms'],
    [{ runId: 1, ok: true, stdout: 'a\n\n' }, 'ok', 'a', '✓ Tamamlandı'],
    [{ runId: 1, ok: false, stdout: 'a\n', error: 'Traceback\nValueError: x\n' }, 'err', 'a\n\nTraceback\nValueError: x', '✗ Hata'],
    [{ runId: 1, ok: false, stdout: '', error: 'Betik durduruldu.', stopped: true }, 'err', 'Betik durduruldu.', '■ Durduruldu'],
  ])('%j', (done, kind, text, status) => {
    expect(runOutput(done)).toEqual({ kind, text, status });
  });
  it.each([
    ['Traceback (most recent call last):\n  betik, satır 2\n    f()\n  betik, satır 5, in f\n    1/0\nZeroDivisionError', 5],
    ['  File "<exec>", line 3\n    x = (\n        ^\nSyntaxError: \'(\' was never closed', 3],
    ['Betik durduruldu.', null],
    [undefined, null],
  ])('error line of %j', (error, line) => {
    expect(errorLine(error)).toBe(line);
  });
});

describe('API completions', () => {
  it.each([
    ['sayfa.', 'members', ''],
    ['x = tablo.sa', 'members', 'sa'],
    ['telvo.', 'module', ''],
    ['math.', 'none', undefined],
    ['_telvo_worker.', 'none', undefined],
    ['te', 'telvo', 'te'],
    ['t', 'none', undefined],
    ['telvo', 'none', undefined],
    ['# sayfa.', 'none', undefined],
    ['print("#") ; sayfa.o', 'members', 'o'],
    ['sayfa.bicimle("A1", ka', 'kwargs', 'ka'],
    ['sayfa.bicimle("A1:C1", kalin=True, ', 'kwargs', ''],
  ])('%j', (before, kind, word) => {
    const c = apiContext(before, false);
    expect(c.kind).toBe(kind);
    if (c.kind !== 'none') expect(c.word).toBe(word);
  });
  it('opens on demand for a short word', () => {
    expect(apiContext('t', true).kind).toBe('telvo');
  });

  const members: ApiMembers = {
    module: [{ name: 'tablo', params: '', doc: '' }, { name: 'fonksiyon', params: 'f=None, *, ad=None', doc: '' }],
    workbook: [{ name: 'sayfa', params: 'ad=None', doc: '' }],
    sheet: [
      { name: 'yaz', params: 'adres, degerler', doc: '' },
      { name: 'sutun_sil', params: 'sutun, adet=1', doc: '' },
      { name: 'bicimle', params: 'adres, kalin=None, dolgu=None, boyut=None', doc: '' },
    ],
  };
  it.each([
    [members.module[0], 'tablo()'],
    [members.module[1], 'fonksiyon'],
    [members.workbook[0], 'sayfa(${})'],
    [members.sheet[0], 'yaz("${A1}", ${deger})'],
    [members.sheet[1], 'sutun_sil("${C}")'],
  ])('snippet of %j', (m, snippet) => {
    expect(memberSnippet(m)).toBe(snippet);
  });
  it('reads the keyword arguments from bicimle', () => {
    expect(keywordArguments(members)).toEqual([
      { label: 'kalin=', snippet: 'kalin=${True}' },
      { label: 'dolgu=', snippet: 'dolgu="${#fff2cc}"' },
      { label: 'boyut=', snippet: 'boyut=${11}' },
    ]);
  });
});

describe('functions panel helpers', () => {
  it.each([[0, 'A'], [25, 'Z'], [26, 'AA'], [701, 'ZZ'], [702, 'AAA']])('column %i is %s', (c, letters) => {
    expect(columnLetters(c)).toBe(letters);
  });
  it('shows no extra line for a final line feed', () => {
    expect(codeLines('a\n\nb\n')).toEqual(['a', '', 'b']);
    expect(codeLines('a')).toEqual(['a']);
  });
});
