import { describe, expect, it } from 'vitest';
import { base64ToBytes, bytesToBase64, isOpenable, OPEN_ACCEPT } from './files';

describe('isOpenable', () => {
  it.each([
    ['Bütçe.XLSM', true],
    ['rapor.xlsx', true],
    ['liste.Csv', true],
    ['belge.telvo', true],
    ['notlar.txt', false],
    ['xlsx', false],
    ['eski.xls', false],
    ['arşiv.xlsx.zip', false],
  ])('%s → %s', (name, yes) => expect(isOpenable(name)).toBe(yes));

  it('agrees with what the open dialog offers', () => {
    for (const ext of OPEN_ACCEPT.split(',')) expect(isOpenable(`a${ext}`)).toBe(true);
  });
});

describe('Base64', () => {
  it('encodes an ArrayBuffer as the standard alphabet does', () => {
    const text = new TextEncoder().encode('ad;tutar\nElma;12');
    expect(bytesToBase64(text.buffer)).toBe('YWQ7dHV0YXIKRWxtYTsxMg==');
    expect(bytesToBase64(new Uint8Array([0, 255, 128, 1]))).toBe('AP+AAQ==');
  });

  it('round-trips every byte value across chunk boundaries', () => {
    const bytes = new Uint8Array(0x8000 * 2 + 7).map((_, i) => (i * 31 + 7) & 0xff);
    const text = bytesToBase64(bytes.buffer);
    expect(text).toMatch(/^[A-Za-z0-9+/]+=*$/);
    expect(base64ToBytes(text)).toEqual(bytes);
  });

  it('encodes nothing as the empty text', () => {
    expect(bytesToBase64(new ArrayBuffer(0))).toBe('');
  });
});
