import { describe, expect, it } from 'vitest';
import { chartOption, chartRangeLabel, type ChartRecord } from './chart-spec';

const base = (over: Partial<ChartRecord>): ChartRecord => ({
  id: 'c1',
  type: 'column',
  from: { row: 0, col: 3, dx: 0, dy: 0 },
  to: { row: 15, col: 10, dx: 0, dy: 0 },
  series: [
    { nameRef: 'Sayfa1!$B$1', catRef: 'Sayfa1!$A$2:$A$4', valRef: 'Sayfa1!$B$2:$B$4' },
    { nameRef: 'Sayfa1!$C$1', catRef: 'Sayfa1!$A$2:$A$4', valRef: 'Sayfa1!$C$2:$C$4' },
  ],
  data: {
    categories: ['Ocak', 'Şubat', 'Mart'],
    series: [
      { name: 'Gelir', values: [10, 20, 30] },
      { name: 'Gider', values: [5, null, 7] },
    ],
  },
  ...over,
});

type Opt = Record<string, any>;

describe('chartOption', () => {
  it.each([
    ['column', 'bar', 'category', 'value', undefined],
    ['bar', 'bar', 'value', 'category', undefined],
    ['line', 'line', 'category', 'value', undefined],
    ['area', 'line', 'category', 'value', 0.25],
  ] as const)('%s draws %s series on a %s x axis', (type, seriesType, xType, yType, area) => {
    const o = chartOption(base({ type })) as Opt;
    expect(o.series.map((s: Opt) => s.type)).toEqual([seriesType, seriesType]);
    expect(o.xAxis.type).toBe(xType);
    expect(o.yAxis.type).toBe(yType);
    expect(o.series[0].areaStyle?.opacity).toBe(area);
    expect(o.series[1].data).toEqual([5, null, 7]);
    const cat = xType === 'category' ? o.xAxis : o.yAxis;
    expect(cat.data).toEqual(['Ocak', 'Şubat', 'Mart']);
  });

  it('a pie draws the first series only, as named slices', () => {
    const o = chartOption(base({ type: 'pie' })) as Opt;
    expect(o.series).toHaveLength(1);
    expect(o.series[0].data).toEqual([
      { name: 'Ocak', value: 10 },
      { name: 'Şubat', value: 20 },
      { name: 'Mart', value: 30 },
    ]);
    expect(o.tooltip.trigger).toBe('item');
    expect(o.series[0].radius[0]).toBe('0%');
    expect((chartOption(base({ type: 'doughnut' })) as Opt).series[0].radius[0]).not.toBe('0%');
  });

  it('a combination keeps each series its own type and colour', () => {
    const c = base({ series: [base({}).series[0], { ...base({}).series[1], type: 'line', color: '#FF0000' }] });
    const o = chartOption(c) as Opt;
    expect(o.series.map((s: Opt) => s.type)).toEqual(['bar', 'line']);
    expect(o.series[1].itemStyle.color).toBe('#FF0000');
  });

  it('overlapping bars share their place', () => {
    const o = chartOption(base({ overlap: 100 })) as Opt;
    expect(o.series.map((s: Opt) => s.barGap)).toEqual(['-100%', '-100%']);
    expect((chartOption(base({})) as Opt).series[0].barGap).toBeUndefined();
  });

  it('titles, axis titles and the legend follow the record', () => {
    const o = chartOption(base({ title: 'Bütçe', xTitle: 'Ay', yTitle: 'TL', legend: 'r' })) as Opt;
    expect(o.title.text).toBe('Bütçe');
    expect(o.xAxis.name).toBe('Ay');
    expect(o.yAxis.name).toBe('TL');
    expect(o.legend.orient).toBe('vertical');
    expect((chartOption(base({ legend: 'none' })) as Opt).legend.show).toBe(false);
  });

  it('scatter with numeric x values puts points on a value axis', () => {
    const c = base({ type: 'scatter', data: { categories: ['1', '2,5', '4'], series: [{ name: 'y', values: [3, 4, 5] }] } });
    const o = chartOption(c) as Opt;
    expect(o.xAxis.type).toBe('value');
    expect(o.series[0].data).toEqual([
      [1, 3],
      [2.5, 4],
      [4, 5],
    ]);
  });
});

describe('chartRangeLabel', () => {
  it.each([
    [base({}).series, 'Sayfa1!A1:C4'],
    [[{ valRef: "'Gelir Tablosu'!$D$5:$D$9" }], "'Gelir Tablosu'!D5:D9"],
    [[], ''],
  ])('%j → %s', (series, label) => {
    expect(chartRangeLabel(base({ series }))).toBe(label);
  });
});
