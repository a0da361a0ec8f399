import { describe, expect, it } from 'vitest';
import { newWidthMemory, placeDropdown, planCollapse, refitLeft, type MeasuredGroup } from './ribbon-layout';
import { TABS } from './ribbon-tabs';

/** The Giriş groups with their priorities, each `width` wide. */
const giris = (width: number): MeasuredGroup[] =>
  TABS[0].groups.map((g) => ({ label: g.label, priority: g.priority, width, collapsed: false }));

/** Narrows step by step; returns the order in which groups collapsed. */
function collapseOrder(groups: MeasuredGroup[], widths: number[]): string[] {
  const memory = newWidthMemory();
  const order: string[] = [];
  let current = new Set<string>();
  for (const w of widths) {
    const shown = groups.map((g) => ({ ...g, collapsed: current.has(g.label), width: current.has(g.label) ? 60 : g.width }));
    current = planCollapse(shown, shown.slice(1).map(() => 1), w, memory);
    for (const l of current) if (!order.includes(l)) order.push(l);
  }
  return order;
}

describe('planCollapse', () => {
  it('collapses Giriş from Düzenleme to Geri Al as the window narrows', () => {
    const widths = Array.from({ length: 40 }, (_, i) => 1800 - i * 45);
    expect(collapseOrder(giris(200), widths)).toEqual(['Düzenleme', 'Hücreler', 'Sayı', 'Hizalama', 'Stiller', 'Yazı Tipi', 'Pano', 'Geri Al']);
  });

  it('collapses the rightmost group first among equal priorities', () => {
    const groups = TABS[4].groups.map((g) => ({ label: g.label, priority: g.priority, width: 150, collapsed: false }));
    const order = collapseOrder(groups, Array.from({ length: 30 }, (_, i) => 1200 - i * 40));
    expect(order).toEqual(groups.map((g) => g.label).reverse());
  });

  it('keeps everything open when the tab fits', () => {
    expect(planCollapse(giris(100), Array(7).fill(1), 2000, newWidthMemory()).size).toBe(0);
  });

  it('never collapses a group within 8 of its collapsed width', () => {
    const groups: MeasuredGroup[] = [
      { label: 'A', priority: 50, width: 300, collapsed: false },
      { label: 'B', priority: 90, width: 82, collapsed: false },
    ];
    // B is the first candidate but only 8 wider than the default collapsed 74: A goes instead.
    expect([...planCollapse(groups, [1], 300, newWidthMemory())]).toEqual(['A']);
    groups[1].width = 83;
    expect([...planCollapse(groups, [1], 300, newWidthMemory())]).toEqual(['B', 'A']);
  });

  it('expands again when the window widens, from the remembered full widths', () => {
    const memory = newWidthMemory();
    const groups: MeasuredGroup[] = [
      { label: 'A', priority: 50, width: 300, collapsed: false },
      { label: 'B', priority: 50, width: 300, collapsed: false },
    ];
    const narrow = planCollapse(groups, [1], 500, memory);
    expect([...narrow]).toEqual(['B']);
    // Now B shows collapsed at 60 wide; the window grows back.
    const after = [groups[0], { ...groups[1], width: 60, collapsed: true }];
    expect(planCollapse(after, [1], 500, memory).size).toBe(1);
    expect(planCollapse(after, [1], 700, memory).size).toBe(0);
  });
});

describe('placeDropdown', () => {
  const win = { width: 1000, height: 700 };
  it('opens under the trigger, at least 120 wide', () => {
    expect(placeDropdown({ left: 100, right: 140, top: 50, bottom: 80 }, win, {})).toEqual({ left: 100, top: 82, width: 120, maxHeight: 606 });
  });
  it('moves a menu near the right edge so that it ends 8 from it', () => {
    const p = placeDropdown({ left: 900, right: 960, top: 50, bottom: 80 }, win, { menuWidth: 200 });
    expect(p.left + p.width).toBe(992);
  });
  it('never starts left of 8, and right-aligned menus end at the trigger', () => {
    expect(placeDropdown({ left: 0, right: 60, top: 0, bottom: 20 }, win, { menuWidth: 200, alignRight: true }).left).toBe(8);
    expect(placeDropdown({ left: 300, right: 500, top: 0, bottom: 20 }, win, { menuWidth: 150, alignRight: true }).left).toBe(350);
  });
  it('is at least 120 high near the bottom', () => {
    expect(placeDropdown({ left: 0, right: 60, top: 640, bottom: 680 }, win, {}).maxHeight).toBe(120);
  });
  it('scales the width', () => {
    expect(placeDropdown({ left: 0, right: 60, top: 0, bottom: 20 }, win, { menuWidth: 200, scale: 1.25 }).width).toBe(250);
  });
  it('refits after drawing', () => {
    expect(refitLeft(900, 200, 1000)).toBe(792);
    expect(refitLeft(100, 200, 1000)).toBe(100);
    expect(refitLeft(100, 2000, 1000)).toBe(8);
  });
});
