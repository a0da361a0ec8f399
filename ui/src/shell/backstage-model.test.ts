import { describe, expect, it } from 'vitest';
import { avatarLetter, filterComponents, greeting, infoRows, openedAtText, readComponents, sourceCounts } from './backstage-model';

describe('start page title', () => {
  const cases: [number, string][] = [
    [0, 'İyi geceler'],
    [5, 'İyi geceler'],
    [6, 'Günaydın'],
    [11, 'Günaydın'],
    [12, 'İyi günler'],
    [17, 'İyi günler'],
    [18, 'İyi akşamlar'],
    [23, 'İyi akşamlar'],
  ];
  it.each(cases)('at %i o’clock', (hour, title) => expect(greeting(hour)).toBe(title));
});

describe('information page', () => {
  it('groups digits the Turkish way and names the formats', () => {
    expect(infoRows({ documentName: 'x', sheets: 3, cells: 1234567, memoryCount: 1500 })).toEqual([
      ['Sayfa sayısı', '3'],
      ['Dolu hücre', '1.234.567'],
      ['Dosya hafızası', '1.500 işlem'],
      ['Biçim', 'Excel Çalışma Kitabı (.xlsx) / Telvo (.telvo)'],
    ]);
  });
  it('says "yok" without memory events', () => {
    expect(infoRows({ documentName: '', sheets: 0, cells: 0, memoryCount: 0 })[2]).toEqual(['Dosya hafızası', 'yok']);
  });
});

describe('account avatar', () => {
  const cases: [string, string][] = [
    ['  ilker Yılmaz', 'İ'],
    ['ışıl', 'I'],
    ['çağla', 'Ç'],
    ['   ', 'K'],
    ['', 'K'],
    ['😀 Ali', '😀'],
  ];
  it.each(cases)('%j → %s', (name, letter) => expect(avatarLetter(name)).toBe(letter));
});

describe('recent file time', () => {
  it('is a Turkish local date and time', () => {
    expect(openedAtText(Date.UTC(2026, 11, 15, 9, 5), 'Europe/Istanbul')).toBe('15 Ara 2026 12:05');
  });
});

describe('component list', () => {
  const list = readComponents([
    { name: 'preact', version: '11.3.0', license: 'MIT', source: 'web' },
    { name: 'Preact-signals', license: 'MIT', source: 'web' },
    { name: 'GTK', version: '3.24', license: 'LGPL-2.1-or-later', source: 'desktop' },
    { name: 'CPython', version: '', license: 'PSF-2.0', source: 'python' },
    { name: 'broken' },
    null,
  ]);
  it('keeps only whole records; an empty version counts as unknown', () => {
    expect(list.map((c) => c.name)).toEqual(['preact', 'Preact-signals', 'GTK', 'CPython']);
    expect(list[3].version).toBeUndefined();
  });
  it('reads anything but a list as no component', () => {
    expect(readComponents({ name: 'x' })).toEqual([]);
    expect(readComponents(null)).toEqual([]);
  });
  it('counts per source in tab order, empty sources too', () => {
    expect(sourceCounts(list.filter((c) => c.source !== 'desktop')).map((s) => s.count)).toEqual([2, 0, 1]);
    expect(sourceCounts(list)).toEqual([
      { source: 'web', count: 2 },
      { source: 'desktop', count: 1 },
      { source: 'python', count: 1 },
    ]);
  });
  const filters: [string | null, string, string[]][] = [
    [null, '', ['preact', 'Preact-signals', 'GTK', 'CPython']],
    [null, '  PREACT ', ['preact', 'Preact-signals']],
    [null, 'SIGNALS', ['Preact-signals']],
    [null, 'sıgnals', ['Preact-signals']],
    [null, 'CPYTHON', ['CPython']],
    ['web', 'signal', ['Preact-signals']],
    ['desktop', 'preact', []],
    ['python', '', ['CPython']],
  ];
  it.each(filters)('source %s, search %j', (source, query, names) => expect(filterComponents(list, source, query).map((c) => c.name)).toEqual(names));
});
