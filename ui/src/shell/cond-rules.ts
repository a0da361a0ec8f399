// Conditional-format rules as the ribbon and the rules panel make and show
// them: the records sent to the engine's add/set-conditional-rule commands.
import type { ConditionalFormatEntry, ConditionalRuleRecord, Range, StyleRecord } from '../base/protocol';
import { tr } from '../locale/tr';
import { rangeRef } from './history';

const T = tr.condFmt;

export type PresetId = keyof typeof T.presets;
export const PRESET_IDS = Object.keys(T.presets) as PresetId[];

/** How many values a preset asks for (0, 1 or 2), and of which kind. */
export function presetInputs(id: PresetId): { count: number; kind: 'value' | 'text' | 'period' | 'number' | 'formula' } {
  switch (id) {
    case 'between':
      return { count: 2, kind: 'value' };
    case 'greaterThan':
    case 'lessThan':
    case 'equal':
      return { count: 1, kind: 'value' };
    case 'containsText':
      return { count: 1, kind: 'text' };
    case 'timePeriod':
      return { count: 1, kind: 'period' };
    case 'top':
    case 'bottom':
    case 'topPercent':
      return { count: 1, kind: 'number' };
    case 'formula':
      return { count: 1, kind: 'formula' };
    default:
      return { count: 0, kind: 'value' };
  }
}

/** The first value a preset's field shows. */
export function presetDefault(id: PresetId): string {
  if (id === 'top' || id === 'bottom' || id === 'topPercent') return '10';
  if (id === 'timePeriod') return 'yesterday';
  return '';
}

/**
 * A value typed for a cell-value rule: a Turkish or plain number, a formula
 * ("=$A$1"), or else a text compared as written. Null when empty.
 */
export function ruleOperand(input: string): number | string | null {
  const s = input.trim();
  if (!s) return null;
  if (s.startsWith('=')) return s.length > 1 ? s : null;
  const plain = s.replace(/\s/g, '');
  const normal = /^-?\d{1,3}(\.\d{3})+(,\d+)?$/.test(plain) ? plain.replace(/\./g, '').replace(',', '.') : plain.replace(',', '.');
  if (/^-?(\d+\.?\d*|\.\d+)(e-?\d+)?$/i.test(normal)) return Number(normal);
  return `"${s.replace(/"/g, '""')}"`;
}

/** The rule record of a preset with the values typed; null when a value is missing or unreadable. */
export function presetRule(id: PresetId, values: string[], style: StyleRecord): ConditionalRuleRecord | null {
  const need = presetInputs(id);
  switch (id) {
    case 'greaterThan':
    case 'lessThan':
    case 'equal':
    case 'between': {
      const ops = values.slice(0, need.count).map(ruleOperand);
      if (ops.some((v) => v === null)) return null;
      return { type: 'highlightCell', subType: 'number', operator: id, value: ops, style };
    }
    case 'containsText':
      return values[0]?.trim() ? { type: 'highlightCell', subType: 'containsText', text: values[0].trim(), style } : null;
    case 'timePeriod':
      return values[0] && values[0] in T.periods ? { type: 'highlightCell', subType: 'timePeriod', operator: values[0], style } : null;
    case 'duplicateValues':
    case 'uniqueValues':
      return { type: id, style };
    case 'top':
    case 'bottom':
    case 'topPercent': {
      const n = Number((values[0] ?? '').replace(',', '.'));
      if (!Number.isFinite(n) || n <= 0 || (id === 'topPercent' && n > 100)) return null;
      return { type: 'rank', value: Math.floor(n), isBottom: id === 'bottom', isPercent: id === 'topPercent', style };
    }
    case 'aboveAverage':
    case 'belowAverage':
      return { type: 'average', operator: id === 'aboveAverage' ? 'greaterThan' : 'lessThan', stdDev: 0, style };
    case 'formula': {
      const f = (values[0] ?? '').trim();
      return f ? { type: 'formula', formula: f.startsWith('=') ? f : `=${f}`, style } : null;
    }
  }
  return null;
}

/** The preset and values an existing rule was made from, for editing it; null for rules the dialog cannot show. */
export function presetOf(rule: ConditionalRuleRecord): { id: PresetId; values: string[] } | null {
  const text = (v: unknown) => (typeof v === 'number' ? String(v).replace('.', ',') : typeof v === 'string' ? (/^".*"$/.test(v) ? v.slice(1, -1).replace(/""/g, '"') : v.startsWith('=') ? v : `=${v}`) : '');
  if (rule.type === 'highlightCell' && rule.subType === 'number') {
    const vals = Array.isArray(rule.value) ? rule.value.map(text) : [];
    if (rule.operator === 'greaterThan' || rule.operator === 'lessThan' || rule.operator === 'equal' || rule.operator === 'between') return { id: rule.operator, values: vals };
    return null;
  }
  if (rule.type === 'highlightCell' && rule.subType === 'containsText') return { id: 'containsText', values: [rule.text ?? ''] };
  if (rule.type === 'highlightCell' && rule.subType === 'timePeriod') return { id: 'timePeriod', values: [rule.operator ?? 'today'] };
  if (rule.type === 'duplicateValues' || rule.type === 'uniqueValues') return { id: rule.type, values: [] };
  if (rule.type === 'rank') return { id: rule.isBottom ? 'bottom' : rule.isPercent ? 'topPercent' : 'top', values: [String(rule.value ?? 10)] };
  if (rule.type === 'average' && (rule.stdDev ?? 0) === 0) return { id: String(rule.operator).startsWith('less') ? 'belowAverage' : 'aboveAverage', values: [] };
  if (rule.type === 'formula' && typeof rule.formula === 'string') return { id: 'formula', values: [rule.formula.startsWith('=') ? rule.formula : `=${rule.formula}`] };
  return null;
}

export function dataBarRule(color: string, gradient: boolean): ConditionalRuleRecord {
  return {
    type: 'dataBar',
    config: { min: { type: 'autoMin' }, max: { type: 'autoMax' }, positiveColor: color, negativeColor: '#FF0000', isGradient: gradient, axisPosition: 'automatic', axisColor: '#000000', isShowValue: true, minLength: 0, maxLength: 100 },
  };
}

export function colorScaleRule(colors: readonly string[]): ConditionalRuleRecord {
  const stops = colors.map((color, i) => ({
    color,
    value: i === 0 ? { type: 'min' } : i === colors.length - 1 ? { type: 'max' } : { type: 'percentile', value: 50 },
  }));
  return { type: 'colorScale', config: stops };
}

export function iconSetRule(set: string): ConditionalRuleRecord {
  const n = Number(set[0]) === 4 || Number(set[0]) === 5 ? Number(set[0]) : 3;
  const config = Array.from({ length: n }, (_, i) => ({ operator: 'greaterThanOrEqual', value: { type: 'percent', value: Math.round((100 * i) / n) } }));
  return { type: 'iconSet', iconSet: set, reverse: false, isShowValue: true, config };
}

const fill = (pattern: string, ...args: string[]) => args.reduce((s, a, i) => s.replace(`{${i}}`, a), pattern);
const shown = (v: unknown) => (typeof v === 'number' ? String(v).replace('.', ',') : String(v ?? ''));

/** One line saying what a rule does. */
export function describeRule(rule: ConditionalRuleRecord): string {
  const d = T.describe;
  if (rule.type === 'highlightCell') {
    const sub = rule.subType ?? '';
    if (sub === 'number') {
      const vals = Array.isArray(rule.value) ? rule.value.map(shown) : [];
      const op = (rule.operator ?? 'greaterThan') as keyof typeof d;
      return fill(d[op] ?? d.other, vals[0] ?? '', vals[1] ?? '');
    }
    if (sub === 'timePeriod') return fill(d.timePeriod, T.periods[(rule.operator ?? 'today') as keyof typeof T.periods] ?? rule.operator ?? '');
    if (sub in d) return fill(d[sub as keyof typeof d], rule.text ?? '');
    return d.other;
  }
  if (rule.type === 'formula') return fill(d.formula, String(rule.formula ?? ''));
  if (rule.type === 'rank') {
    const n = `${rule.isPercent ? '%' : ''}${shown(rule.value ?? 10)}`;
    return fill(rule.isBottom ? d.bottom : d.top, n);
  }
  if (rule.type === 'average') return String(rule.operator ?? '').startsWith('less') ? d.belowAverage : d.aboveAverage;
  if (rule.type === 'iconSet') return fill(d.iconSet, String(rule.iconSet ?? ''));
  if (rule.type === 'duplicateValues' || rule.type === 'uniqueValues' || rule.type === 'dataBar' || rule.type === 'colorScale') return d[rule.type];
  return d.other;
}

/** "A1:B5, D2" */
export function rangesText(ranges: readonly Range[]): string {
  return ranges.map(rangeRef).join(', ');
}

/** The rules panel's row of an entry. */
export function entryRow(e: ConditionalFormatEntry): { id: string; text: string; where: string; style: StyleRecord | undefined } {
  return { id: e.cfId, text: describeRule(e.rule), where: rangesText(e.ranges ?? []), style: e.rule.style };
}
