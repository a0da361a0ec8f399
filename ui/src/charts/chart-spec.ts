// The chart record as the engine keeps it and the chart library's option built from it.

export type ChartType = 'column' | 'bar' | 'line' | 'area' | 'pie' | 'doughnut' | 'scatter';

export interface ChartPoint {
  row: number;
  col: number;
  /** Offsets inside the cell, pixels. */
  dx: number;
  dy: number;
}

export interface ChartSeriesRecord {
  name?: string;
  nameRef?: string;
  catRef?: string;
  valRef?: string;
  xRef?: string;
  color?: string;
  type?: ChartType;
}

export interface ChartData {
  categories: string[];
  series: { name: string; values: (number | null)[]; type?: ChartType; color?: string }[];
}

export interface ChartRecord {
  id: string;
  type: ChartType;
  from: ChartPoint;
  to: ChartPoint;
  title?: string;
  xTitle?: string;
  yTitle?: string;
  legend?: 'b' | 'r' | 't' | 'l' | 'none';
  grouping?: 'clustered' | 'stacked' | 'percentStacked';
  /** Bars of the series drawn over each other. */
  overlap?: number;
  series: ChartSeriesRecord[];
  /** The package part it was read from, for a file's chart. */
  part?: string;
  data: ChartData;
}

export const PALETTE = ['#0E7A5F', '#2F9E8B', '#66C2A5', '#A8DDD0', '#B07D2E', '#D9A94E', '#5C6B66'];

type Option = Record<string, unknown>;

function legendOption(pos: ChartRecord['legend'], show: boolean): Option {
  if (!show || pos === 'none') return { show: false };
  const base: Option = { type: 'scroll' };
  if (pos === 'r') return { ...base, orient: 'vertical', right: 4, top: 'middle' };
  if (pos === 'l') return { ...base, orient: 'vertical', left: 4, top: 'middle' };
  if (pos === 't') return { ...base, top: 4 };
  return { ...base, bottom: 4 };
}

/** The series' values and combined types: the record's series paired with their data by position. */
function seriesOf(chart: ChartRecord): ChartData['series'] {
  return chart.data.series.map((s, i) => ({ ...s, type: s.type ?? chart.series[i]?.type, color: s.color ?? chart.series[i]?.color }));
}

/** The chart library's option for a chart and its values. */
export function chartOption(chart: ChartRecord, opts: { animation?: boolean } = {}): Option {
  const series = seriesOf(chart);
  const round = chart.type === 'pie' || chart.type === 'doughnut';
  const legendPos = chart.legend ?? (series.length > 1 || round ? 'b' : 'none');
  const option: Option = {
    color: PALETTE,
    animation: opts.animation ?? true,
    tooltip: { trigger: round ? 'item' : 'axis' },
    legend: legendOption(legendPos, series.length > 1 || round || chart.legend !== undefined),
  };
  if (chart.title) option.title = { text: chart.title, left: 'center', top: 4, textStyle: { fontSize: 14 } };
  const top = (chart.title ? 34 : 16) + (legendPos === 't' ? 24 : 0);
  if (round) {
    const first = series[0];
    option.series = first
      ? [
          {
            type: 'pie',
            name: first.name,
            radius: chart.type === 'doughnut' ? ['40%', '65%'] : ['0%', '65%'],
            center: ['50%', chart.title ? '55%' : '50%'],
            data: chart.data.categories.map((name, i) => ({ name, value: first.values[i] ?? 0 })),
            label: { formatter: '{b}: {d}%' },
          },
        ]
      : [];
    return option;
  }
  option.grid = {
    left: 8 + (chart.yTitle ? 18 : 0),
    right: 16 + (legendPos === 'r' ? 90 : 0),
    top,
    bottom: (legendPos === 'b' && series.length ? 36 : 24) + (chart.xTitle ? 18 : 0),
    containLabel: true,
  };
  const horizontal = chart.type === 'bar';
  const stacked = chart.grouping === 'stacked' || chart.grouping === 'percentStacked';
  const category: Option = {
    type: 'category',
    data: chart.data.categories,
    axisLabel: { hideOverlap: true },
    name: chart.xTitle,
    nameLocation: 'middle',
    nameGap: 28,
  };
  const value: Option = { type: 'value', name: chart.yTitle, nameLocation: 'middle', nameGap: 40 };
  if (chart.type === 'scatter') {
    const xs = chart.data.categories.map((c) => Number(String(c).replace(',', '.')));
    const numeric = xs.length > 0 && xs.every((x) => Number.isFinite(x));
    option.xAxis = numeric ? { type: 'value', name: chart.xTitle, nameLocation: 'middle', nameGap: 28, scale: true } : category;
    option.yAxis = { ...value, scale: true };
    option.series = series.map((s) => ({
      type: 'scatter',
      name: s.name,
      data: s.values.map((v, i) => (numeric ? [xs[i], v] : v)),
      ...(s.color ? { itemStyle: { color: s.color } } : {}),
    }));
    return option;
  }
  option.xAxis = horizontal ? value : category;
  option.yAxis = horizontal ? { ...category, inverse: true, nameGap: 60 } : value;
  option.series = series.map((s) => {
    const type = s.type ?? chart.type;
    const colour = s.color ? { itemStyle: { color: s.color }, lineStyle: { color: s.color } } : {};
    if (type === 'column' || type === 'bar') {
      return { type: 'bar', name: s.name, data: s.values, ...(stacked ? { stack: 'all' } : {}), ...(chart.overlap ? { barGap: '-100%' } : {}), ...colour };
    }
    const line: Option = { type: 'line', name: s.name, data: s.values, smooth: true, showSymbol: s.values.length <= 24, ...colour };
    if (type === 'area') {
      line.areaStyle = { opacity: 0.25 };
      if (stacked) line.stack = 'all';
    }
    return line;
  });
  return option;
}

/** A1 text of a reference without `$` marks ("Sayfa1!A1:B5"). */
export function plainRef(ref: string | undefined): string {
  return (ref ?? '').replace(/\$/g, '');
}

/** The cells a chart reads, for the panel's label: the union of its series' references. */
export function chartRangeLabel(chart: ChartRecord): string {
  const refs = chart.series.flatMap((s) => [s.catRef, s.nameRef, s.valRef, s.xRef]).filter((r): r is string => !!r);
  if (!refs.length) return '';
  let sheet = '';
  let r0 = Infinity, c0 = Infinity, r1 = -1, c1 = -1;
  for (const ref of refs) {
    const m = /^(?:(.+)!)?\$?([A-Z]+)\$?(\d+)(?::\$?([A-Z]+)\$?(\d+))?$/.exec(ref.trim());
    if (!m) return plainRef(refs[0]);
    sheet = m[1] ?? sheet;
    const col = (s: string) => [...s].reduce((a, ch) => a * 26 + ch.charCodeAt(0) - 64, 0) - 1;
    const a = { r: Number(m[3]) - 1, c: col(m[2]) };
    const b = m[4] ? { r: Number(m[5]) - 1, c: col(m[4]) } : a;
    r0 = Math.min(r0, a.r, b.r), c0 = Math.min(c0, a.c, b.c), r1 = Math.max(r1, a.r, b.r), c1 = Math.max(c1, a.c, b.c);
  }
  const letters = (c: number): string => (c >= 26 ? letters(Math.floor(c / 26) - 1) : '') + String.fromCharCode(65 + (c % 26));
  const a1 = `${letters(c0)}${r0 + 1}` + (r1 > r0 || c1 > c0 ? `:${letters(c1)}${r1 + 1}` : '');
  return sheet ? `${sheet}!${a1}` : a1;
}
