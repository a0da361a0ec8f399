import { describe, expect, it } from 'vitest';
import { carriesFiles, feedbackHref, qatTooltip, statusText } from './status';

describe('statusText', () => {
  it.each([
    [{ statusMessage: '', autosaveNotice: '', memoryCount: 0 }, 'Geçmiş'],
    [{ statusMessage: '', autosaveNotice: '14:05 otomatik kaydedildi', memoryCount: 0 }, '14:05 otomatik kaydedildi'],
    [{ statusMessage: 'Kaydedildi', autosaveNotice: '14:05 otomatik kaydedildi', memoryCount: 0 }, 'Kaydedildi'],
    [{ statusMessage: '', autosaveNotice: '', memoryCount: 3 }, 'Geçmiş (3)'],
    [{ statusMessage: '', autosaveNotice: '14:05 otomatik kaydedildi', memoryCount: 1 }, '14:05 otomatik kaydedildi · Geçmiş (1)'],
    [{ statusMessage: 'Hata', autosaveNotice: '', memoryCount: 12 }, 'Hata · Geçmiş (12)'],
  ])('%o → %s', (state, text) => expect(statusText(state)).toBe(text));

  it('names the history once whatever the count', () => {
    for (const memoryCount of [0, 1, 2, 40]) {
      const text = statusText({ statusMessage: '', autosaveNotice: '', memoryCount });
      expect(text.split('Geçmiş').length - 1).toBe(1);
    }
  });
});

describe('app bar helpers', () => {
  it('builds quick-access tooltips from label and hint, and none for unknown ids', () => {
    expect(qatTooltip('save')).toBe('Kaydet (Ctrl+S)');
    expect(qatTooltip('redo')).toBe('Yinele (Ctrl+Y)');
    expect(qatTooltip('saveTelvo')).toBe('.telvo olarak Kaydet');
    expect(qatTooltip('history')).toBe('Geçmiş (Dosya hafızası)');
    expect(qatTooltip('nope')).toBeNull();
  });

  it('puts the version into the feedback subject', () => {
    const url = new URL(feedbackHref('0.2.2'));
    expect(url.protocol).toBe('mailto:');
    expect(url.searchParams.get('subject')).toBe('Telvo Diru v0.2.2 geri bildirim');
  });

  it('reacts only to drags of files', () => {
    expect(carriesFiles(['Files'])).toBe(true);
    expect(carriesFiles(['text/plain'])).toBe(false);
    expect(carriesFiles(undefined)).toBe(false);
  });
});
