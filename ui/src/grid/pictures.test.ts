import { describe, expect, it } from 'vitest';
import { insertedSize } from './pictures';

describe('insertedSize', () => {
  it.each([
    ['small pictures keep their size', 120, 80, 120, 80],
    ['wide ones fit the width', 1920, 1080, 480, 270],
    ['tall ones fit the height', 300, 1200, 90, 360],
    ['a zero size still gives a visible picture', 0, 0, 1, 1],
  ])('%s', (_name, w, h, width, height) => {
    expect(insertedSize(w, h)).toEqual({ width, height });
  });
});
