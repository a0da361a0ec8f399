import { describe, expect, it } from 'vitest';
import { pythonNoticeNames, draftTime, visibleNotices } from './notices';

describe('visibleNotices', () => {
  it('shows only the recovery bar while a draft was found', () => {
    const recovery = { kind: 'recovery', name: 'Bütçe', savedAt: 0 };
    expect(visibleNotices([{ kind: 'macro' }, recovery, { kind: 'pivot' }])).toEqual([recovery]);
  });

  it('shows the others in order otherwise, skipping empty slots', () => {
    expect(visibleNotices([null, { kind: 'python' }, undefined, { kind: 'macro' }])).toEqual([{ kind: 'python' }, { kind: 'macro' }]);
  });
});

describe('draftTime', () => {
  it('is a Turkish local date and time', () => {
    expect(draftTime(Date.UTC(2026, 2, 5, 6, 7), 'Europe/Istanbul')).toBe('5.03.2026 09:07');
  });
});

describe('pythonNoticeNames', () => {
  it('lists up to three names and marks the rest', () => {
    expect(pythonNoticeNames([])).toBe('');
    expect(pythonNoticeNames(['Iki_Kati'])).toBe(' (Iki_Kati)');
    expect(pythonNoticeNames(['A', 'B', 'C'])).toBe(' (A, B, C)');
    expect(pythonNoticeNames(['A', 'B', 'C', 'D'])).toBe(' (A, B, C…)');
  });
});
