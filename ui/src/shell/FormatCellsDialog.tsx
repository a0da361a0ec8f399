import { useEffect, useMemo, useState } from 'preact/hooks';
import type { StyleRecord } from '../base/protocol';
import { borderLine, cssColor } from '../grid/cell-style';
import type { GridController } from '../grid/controller';
import { tr } from '../locale/tr';
import { Dialog } from './Dialog';
import {
  buildCode,
  choiceFromCode,
  CUSTOM_CODES,
  DATE_CODES,
  FRACTION_CODES,
  previewFormat,
  sampleValue,
  TIME_CODES,
  type FormatCategory,
  type FormatChoice,
  type NegativeStyle,
} from './format-codes';

const T = tr.formatCells;
type Tab = keyof typeof T.tabs;
const TABS = Object.keys(T.tabs) as Tab[];
const CATEGORIES = Object.keys(T.categories) as FormatCategory[];
const FONTS = ['Calibri', 'Arial', 'Cambria', 'Courier New', 'Georgia', 'Segoe UI', 'Tahoma', 'Times New Roman', 'Verdana', 'DejaVu Sans', 'Liberation Sans'];
const SIZES = [8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 36, 48, 72];
export const PALETTE = [
  '#000000', '#FFFFFF', '#44546A', '#E7E6E6', '#0F766E', '#1F8F84', '#2563EB', '#7C3AED',
  '#C00000', '#FF0000', '#FFC000', '#FFFF00', '#92D050', '#00B050', '#00B0F0', '#7F7F7F',
];
/** Line styles offered for borders (codes of the style model), thin first. */
const LINE_STYLES = [1, 2, 3, 4, 5, 7, 8, 9, 13];
type Side = 't' | 'b' | 'l' | 'r' | 'h' | 'v';
const SIDES: Side[] = ['t', 'b', 'l', 'r', 'h', 'v'];
const SIDE_POSITION: Record<Side, string> = { t: 'top', b: 'bottom', l: 'left', r: 'right', h: 'horizontal', v: 'vertical' };

const flag = (v: unknown) => v === true || v === 1;

export interface FormatState {
  choice: FormatChoice;
  ht: number;
  vt: number;
  wrap: boolean;
  merge: boolean;
  angle: number;
  verticalText: boolean;
  font: string;
  size: number;
  bold: boolean;
  italic: boolean;
  underline: boolean;
  strike: boolean;
  color: string | null;
  fill: string | null;
  /** Locked on a protected sheet (the default). */
  locked: boolean;
}

export function stateFromStyle(s: StyleRecord, merged: boolean): FormatState {
  return {
    choice: choiceFromCode(s.n?.pattern),
    ht: s.ht ?? 0,
    vt: s.vt ?? 3,
    wrap: s.tb === 3,
    merge: merged,
    angle: s.tr?.v ? 0 : (s.tr?.a ?? 0),
    verticalText: !!s.tr?.v,
    font: s.ff ?? 'Calibri',
    size: typeof s.fs === 'number' && s.fs > 0 ? s.fs : 11,
    bold: flag(s.bl),
    italic: flag(s.it),
    underline: flag(s.ul?.s),
    strike: flag(s.st?.s),
    color: cssColor(s.cl?.rgb),
    fill: cssColor(s.bg?.rgb),
    locked: s.pr?.l === undefined ? true : flag(s.pr.l),
  };
}

/** One kit command the dialog issues. */
export interface StyleCommand {
  id: string;
  params: Record<string, unknown>;
}

/** The commands that turn `from` into `to`; unchanged parts are left alone so mixed selections keep them. */
export function formatCommands(from: FormatState, to: FormatState, borders: { sides: Partial<Record<Side, boolean>>; none: boolean; style: number; color: string }): StyleCommand[] {
  const out: StyleCommand[] = [];
  const style = (type: string, value: unknown) => out.push({ id: 'sheet.command.set-style', params: { style: { type, value } } });
  const code = buildCode(to.choice);
  if (code !== buildCode(from.choice)) out.push({ id: 'sheet.command.numfmt.set.numfmt', params: { pattern: code } });
  if (to.ht !== from.ht) style('ht', to.ht || null);
  if (to.vt !== from.vt) style('vt', to.vt);
  if (to.wrap !== from.wrap) style('tb', to.wrap ? 3 : 1);
  if (to.angle !== from.angle || to.verticalText !== from.verticalText)
    out.push({ id: 'sheet.command.set-text-rotation', params: { value: to.verticalText ? 'v' : Math.max(-90, Math.min(90, Math.round(to.angle))) } });
  if (to.font !== from.font) style('ff', to.font);
  if (to.size !== from.size) style('fs', to.size);
  if (to.bold !== from.bold) style('bl', to.bold ? 1 : 0);
  if (to.italic !== from.italic) style('it', to.italic ? 1 : 0);
  if (to.underline !== from.underline) style('ul', { s: to.underline ? 1 : 0 });
  if (to.strike !== from.strike) style('st', { s: to.strike ? 1 : 0 });
  if (to.color !== from.color) style('cl', to.color ? { rgb: to.color } : null);
  if (to.fill !== from.fill) style('bg', to.fill ? { rgb: to.fill } : null);
  if (to.locked !== from.locked) style('pr', { l: to.locked ? 1 : 0 });
  if (borders.none) out.push({ id: 'sheet.command.set-border-position', params: { value: 'none' } });
  for (const side of SIDES) {
    const on = borders.sides[side];
    if (on === undefined) continue;
    out.push({ id: 'sheet.command.set-border-position', params: { value: SIDE_POSITION[side], style: on ? borders.style : 0, color: borders.color } });
  }
  if (to.merge !== from.merge) out.push({ id: to.merge ? 'sheet.command.add-worksheet-merge' : 'sheet.command.remove-worksheet-merge', params: {} });
  return out;
}

function Swatches({ value, onPick, testId, none }: { value: string | null; onPick: (c: string | null) => void; testId: string; none: string }) {
  return (
    <div class="fc-swatches" data-testid={testId}>
      <button type="button" class={`fc-swatch none${value === null ? ' on' : ''}`} title={none} aria-label={none} onClick={() => onPick(null)} />
      {PALETTE.map((c) => (
        <button
          type="button"
          key={c}
          class={`fc-swatch${value?.toUpperCase() === c ? ' on' : ''}`}
          style={{ background: c }}
          title={c}
          aria-label={c}
          onClick={() => onPick(c)}
        />
      ))}
      <label class="fc-more" title={T.moreColors}>
        <input type="color" value={value ?? '#000000'} data-testid={`${testId}-input`} onInput={(e) => onPick((e.currentTarget as HTMLInputElement).value.toUpperCase())} />
      </label>
    </div>
  );
}

/** Format Cells: number format, alignment, font, borders, fill and protection of the selection. */
export function FormatCellsDialog({ grid, onClose, initialTab = 'number', style }: { grid: GridController; onClose: () => void; initialTab?: Tab; style?: StyleRecord | null }) {
  const initial = useMemo(() => {
    const { row, col } = grid.selection.active;
    const cache = grid.cache;
    const view = cache?.cell(row, col);
    const own = style ?? (view ? cache?.style(view.style) : undefined);
    const merged = (grid.sheet?.merges ?? []).some((m) => grid.selection.ranges.some((r) => m.startRow === r.startRow && m.startColumn === r.startColumn && m.endRow === r.endRow && m.endColumn === r.endColumn));
    return { state: stateFromStyle({ ...(grid.sheet?.defaultStyle ?? {}), ...(own ?? {}) }, merged), bd: own?.bd ?? {} };
  }, [grid, style]);
  const [tab, setTab] = useState<Tab>(initialTab);
  const [s, setS] = useState<FormatState>(initial.state);
  const [sample, setSample] = useState<number | string>(1234.5);
  const [sides, setSides] = useState<Partial<Record<Side, boolean>>>({});
  const [clearBorders, setClearBorders] = useState(false);
  const [lineStyle, setLineStyle] = useState(1);
  const [lineColor, setLineColor] = useState('#000000');
  const set = (patch: Partial<FormatState>) => setS((cur) => ({ ...cur, ...patch }));
  const setChoice = (patch: Partial<FormatChoice>) => setS((cur) => ({ ...cur, choice: { ...cur.choice, ...patch } }));

  useEffect(() => {
    const { row, col } = grid.selection.active;
    if (grid.sheet) void grid.ws.cellInput(grid.sheet.id, row, col).then((t) => t !== null && setSample(sampleValue(t)));
  }, [grid]);

  const code = buildCode(s.choice);
  const preview = previewFormat(sample, code);
  const c = s.choice;
  const single = grid.selection.ranges.every((r) => r.startRow === r.endRow && r.startColumn === r.endColumn);

  const apply = async () => {
    onClose();
    const sheetId = grid.sheet?.id;
    if (!sheetId) return;
    const ranges = grid.selection.ranges.map((r) => ({
      ...r,
      endRow: Math.min(r.endRow, grid.rows.count - 1),
      endColumn: Math.min(r.endColumn, grid.cols.count - 1),
    }));
    // Commands run in turn: each one's refusal is reported and the rest still apply.
    for (const cmd of formatCommands(initial.state, s, { sides, none: clearBorders, style: lineStyle, color: lineColor })) {
      await grid.ws.command(cmd.id, { subUnitId: sheetId, ranges, ...cmd.params });
    }
  };

  const pickCategory = (cat: FormatCategory) => {
    const list = cat === 'date' ? DATE_CODES : cat === 'time' ? TIME_CODES : cat === 'fraction' ? FRACTION_CODES : null;
    setChoice({ category: cat, listCode: list && !list.includes(c.listCode) ? list[0] : c.listCode, custom: cat === 'custom' ? code : c.custom });
  };

  const list = c.category === 'date' ? DATE_CODES : c.category === 'time' ? TIME_CODES : c.category === 'fraction' ? FRACTION_CODES : null;
  const sideOn = (side: Side) => sides[side] ?? (!clearBorders && !!borderLine((initial.bd as Record<string, undefined>)[side] as never));
  const previewLine = (side: Side) => {
    if (!sideOn(side)) return 'none';
    const l = borderLine({ s: sides[side] !== undefined ? lineStyle : ((initial.bd as Record<string, { s: number }>)[side]?.s ?? lineStyle) });
    return `${l?.double ? 3 : (l?.width ?? 1)}px ${l?.double ? 'double' : l?.dash.length ? 'dashed' : 'solid'} ${sides[side] !== undefined ? lineColor : 'currentColor'}`;
  };

  return (
    <Dialog
      title={T.title}
      testId="format-cells"
      onCancel={onClose}
      focus={`[data-tab=${tab}]`}
      actions={
        <>
          <button class="btn" data-testid="fc-cancel" onClick={onClose}>{T.cancel}</button>
          <button class="btn primary" data-testid="fc-ok" onClick={() => void apply()}>{T.ok}</button>
        </>
      }
    >
      <div class="fc">
        <div class="fc-tabs" role="tablist">
          {TABS.map((t) => (
            <button
              key={t}
              role="tab"
              type="button"
              data-tab={t}
              data-testid={`fc-tab-${t}`}
              aria-selected={tab === t}
              class={`fc-tab${tab === t ? ' on' : ''}`}
              onClick={() => setTab(t)}
              onKeyDown={(e) => {
                const i = TABS.indexOf(t);
                const next = e.key === 'ArrowRight' ? TABS[(i + 1) % TABS.length] : e.key === 'ArrowLeft' ? TABS[(i + TABS.length - 1) % TABS.length] : null;
                if (next) {
                  e.preventDefault();
                  setTab(next);
                  (e.currentTarget.parentElement?.querySelector(`[data-tab=${next}]`) as HTMLElement | null)?.focus();
                }
              }}
            >
              {T.tabs[t]}
            </button>
          ))}
        </div>
        <div class="fc-page" role="tabpanel">
          {tab === 'number' && (
            <div class="fc-number">
              <div class="fc-field">
                <span class="fc-label">{T.category}</span>
                <div class="fc-list" role="listbox" aria-label={T.category} data-testid="fc-categories">
                  {CATEGORIES.map((cat) => (
                    <div key={cat} role="option" aria-selected={c.category === cat} class={`fc-option${c.category === cat ? ' on' : ''}`} data-testid={`fc-cat-${cat}`} onClick={() => pickCategory(cat)}>
                      {T.categories[cat]}
                    </div>
                  ))}
                </div>
              </div>
              <div class="fc-detail">
                <fieldset class="fc-sample">
                  <legend>{T.sample}</legend>
                  <span data-testid="fc-sample" class={preview.red ? 'red' : ''}>{preview.text || '\u00a0'}</span>
                </fieldset>
                {['number', 'currency', 'accounting', 'percent', 'scientific'].includes(c.category) && (
                  <label class="fc-row">
                    <span>{T.decimals}</span>
                    <input type="number" min={0} max={30} class="fc-input narrow" data-testid="fc-decimals" value={c.decimals} onInput={(e) => setChoice({ decimals: Number((e.currentTarget as HTMLInputElement).value) })} />
                  </label>
                )}
                {c.category === 'number' && (
                  <label class="check">
                    <input type="checkbox" checked={c.thousands} data-testid="fc-thousands" onChange={(e) => setChoice({ thousands: (e.currentTarget as HTMLInputElement).checked })} />
                    <span>{T.thousands}</span>
                  </label>
                )}
                {(c.category === 'number' || c.category === 'currency') && (
                  <div class="fc-field">
                    <span class="fc-label">{T.negative}</span>
                    <div class="fc-list short" role="listbox" aria-label={T.negative} data-testid="fc-negative">
                      {tr.negativeSamples.map((text, i) => (
                        <div key={i} role="option" aria-selected={c.negative === i} class={`fc-option${c.negative === i ? ' on' : ''}${i % 2 ? ' red' : ''}`} onClick={() => setChoice({ negative: i as NegativeStyle })}>
                          {c.category === 'currency' ? `${text} ₺` : text}
                        </div>
                      ))}
                    </div>
                  </div>
                )}
                {list && (
                  <div class="fc-field">
                    <span class="fc-label">{T.type}</span>
                    <div class="fc-list short" role="listbox" aria-label={T.type} data-testid="fc-types">
                      {list.map((code) => (
                        <div key={code} role="option" aria-selected={c.listCode === code} class={`fc-option${c.listCode === code ? ' on' : ''}`} onClick={() => setChoice({ listCode: code })}>
                          {previewFormat(typeof sample === 'number' ? sample : 45000.5, code).text}
                        </div>
                      ))}
                    </div>
                  </div>
                )}
                {c.category === 'custom' && (
                  <div class="fc-field">
                    <label class="fc-label" for="fc-custom">{T.customCode}</label>
                    <input id="fc-custom" class="fc-input" data-testid="fc-custom" value={c.custom} spellcheck={false} onInput={(e) => setChoice({ custom: (e.currentTarget as HTMLInputElement).value })} />
                    <div class="fc-list short" role="listbox" aria-label={T.type}>
                      {CUSTOM_CODES.map((code) => (
                        <div key={code} role="option" aria-selected={c.custom === code} class={`fc-option mono${c.custom === code ? ' on' : ''}`} onClick={() => setChoice({ custom: code })}>
                          {code}
                        </div>
                      ))}
                    </div>
                  </div>
                )}
                {c.category === 'general' && <p class="fc-note">{T.generalNote}</p>}
                {c.category === 'text' && <p class="fc-note">{T.textNote}</p>}
                {c.category === 'accounting' && <p class="fc-note">{T.accountingNote}</p>}
              </div>
            </div>
          )}
          {tab === 'alignment' && (
            <div class="fc-grid2">
              <div>
                <label class="fc-row">
                  <span>{T.horizontal}</span>
                  <select class="fc-input" data-testid="fc-halign" value={String(s.ht)} onChange={(e) => set({ ht: Number((e.currentTarget as HTMLSelectElement).value) })}>
                    {T.hAlign.map((label, i) => <option key={i} value={String(i)}>{label}</option>)}
                  </select>
                </label>
                <label class="fc-row">
                  <span>{T.vertical}</span>
                  <select class="fc-input" data-testid="fc-valign" value={String(s.vt)} onChange={(e) => set({ vt: Number((e.currentTarget as HTMLSelectElement).value) })}>
                    {T.vAlign.map((label, i) => <option key={i} value={String(i + 1)}>{label}</option>)}
                  </select>
                </label>
                <label class="fc-row disabled" title={T.notInModel}>
                  <span>{T.indent}</span>
                  <input type="number" class="fc-input narrow" value={0} disabled />
                </label>
                <fieldset class="fc-group">
                  <legend>{T.textControl}</legend>
                  <label class="check">
                    <input type="checkbox" checked={s.wrap} data-testid="fc-wrap" onChange={(e) => set({ wrap: (e.currentTarget as HTMLInputElement).checked })} />
                    <span>{T.wrap}</span>
                  </label>
                  <label class="check disabled" title={T.notInModel}>
                    <input type="checkbox" disabled />
                    <span>{T.shrink}</span>
                  </label>
                  <label class={`check${single && !s.merge ? ' disabled' : ''}`}>
                    <input type="checkbox" checked={s.merge} disabled={single && !s.merge} data-testid="fc-merge" onChange={(e) => set({ merge: (e.currentTarget as HTMLInputElement).checked })} />
                    <span>{T.merge}</span>
                  </label>
                </fieldset>
                <p class="fc-note">{T.shrink}, {T.indent.toLowerCase()}: {T.notInModel}</p>
              </div>
              <fieldset class="fc-group">
                <legend>{T.orientation}</legend>
                <div class="fc-dial" aria-hidden="true">
                  <span style={{ transform: `rotate(${s.verticalText ? 0 : -s.angle}deg)` }} class={s.verticalText ? 'vertical' : ''}>{s.verticalText ? 'M\nE\nT\nİ\nN' : 'Metin ——'}</span>
                </div>
                <label class="fc-row">
                  <span>{T.degrees}</span>
                  <input type="number" min={-90} max={90} class="fc-input narrow" data-testid="fc-angle" value={s.angle} disabled={s.verticalText} onInput={(e) => set({ angle: Number((e.currentTarget as HTMLInputElement).value) || 0 })} />
                </label>
                <label class="check">
                  <input type="checkbox" checked={s.verticalText} onChange={(e) => set({ verticalText: (e.currentTarget as HTMLInputElement).checked })} />
                  <span>{T.vertical_text}</span>
                </label>
              </fieldset>
            </div>
          )}
          {tab === 'font' && (
            <div class="fc-font">
              <div class="fc-grid3">
                <label class="fc-field">
                  <span class="fc-label">{T.fontName}</span>
                  <input class="fc-input" list="fc-fonts" data-testid="fc-font-name" value={s.font} onInput={(e) => set({ font: (e.currentTarget as HTMLInputElement).value })} />
                  <datalist id="fc-fonts">{FONTS.map((f) => <option key={f} value={f} />)}</datalist>
                </label>
                <label class="fc-field">
                  <span class="fc-label">{T.fontStyle}</span>
                  <select
                    class="fc-input"
                    data-testid="fc-font-style"
                    value={String((s.bold ? 2 : 0) + (s.italic ? 1 : 0))}
                    onChange={(e) => {
                      const v = Number((e.currentTarget as HTMLSelectElement).value);
                      set({ bold: v >= 2, italic: v % 2 === 1 });
                    }}
                  >
                    {T.styles.map((label, i) => <option key={i} value={String(i === 1 ? 1 : i === 2 ? 2 : i === 3 ? 3 : 0)}>{label}</option>)}
                  </select>
                </label>
                <label class="fc-field">
                  <span class="fc-label">{T.fontSize}</span>
                  <input class="fc-input" type="number" min={1} max={409} list="fc-sizes" data-testid="fc-font-size" value={s.size} onInput={(e) => {
                    const v = Number((e.currentTarget as HTMLInputElement).value);
                    if (v >= 1 && v <= 409) set({ size: v });
                  }} />
                  <datalist id="fc-sizes">{SIZES.map((n) => <option key={n} value={String(n)} />)}</datalist>
                </label>
              </div>
              <div class="fc-grid2">
                <div>
                  <label class="fc-row">
                    <span>{T.underline}</span>
                    <select class="fc-input" data-testid="fc-underline" value={s.underline ? '1' : '0'} onChange={(e) => set({ underline: (e.currentTarget as HTMLSelectElement).value === '1' })}>
                      {T.underlineKinds.map((label, i) => <option key={i} value={String(i)}>{label}</option>)}
                    </select>
                  </label>
                  <label class="check">
                    <input type="checkbox" checked={s.strike} data-testid="fc-strike" onChange={(e) => set({ strike: (e.currentTarget as HTMLInputElement).checked })} />
                    <span>{T.strike}</span>
                  </label>
                  <div class="fc-field">
                    <span class="fc-label">{T.color}</span>
                    <Swatches value={s.color} onPick={(color) => set({ color })} testId="fc-font-color" none={T.automatic} />
                  </div>
                </div>
                <fieldset class="fc-sample">
                  <legend>{T.sample}</legend>
                  <span
                    class="fc-font-sample"
                    style={{
                      fontFamily: `"${s.font}", Arial, sans-serif`,
                      fontSize: `${Math.min(s.size, 36) * (96 / 72)}px`,
                      fontWeight: s.bold ? 700 : 400,
                      fontStyle: s.italic ? 'italic' : 'normal',
                      textDecoration: [s.underline ? 'underline' : '', s.strike ? 'line-through' : ''].join(' ').trim() || 'none',
                      color: s.color ?? undefined,
                    }}
                  >
                    AaBbÇçĞğİıŞş
                  </span>
                </fieldset>
              </div>
            </div>
          )}
          {tab === 'border' && (
            <div class="fc-grid2 fc-border">
              <div>
                <fieldset class="fc-group">
                  <legend>{T.presets}</legend>
                  <div class="fc-presets">
                    <button type="button" class="btn small" data-testid="fc-border-none" onClick={() => { setClearBorders(true); setSides({}); }}>{T.presetNone}</button>
                    <button type="button" class="btn small" data-testid="fc-border-outline" onClick={() => setSides((cur) => ({ ...cur, t: true, b: true, l: true, r: true }))}>{T.presetOutline}</button>
                    <button type="button" class="btn small" disabled={single} onClick={() => setSides((cur) => ({ ...cur, h: true, v: true }))}>{T.presetInside}</button>
                    <button type="button" class="btn small" data-testid="fc-border-all" onClick={() => setSides({ t: true, b: true, l: true, r: true, ...(single ? {} : { h: true, v: true }) })}>{T.presetAll}</button>
                  </div>
                </fieldset>
                <fieldset class="fc-group">
                  <legend>{T.sides}</legend>
                  <div class="fc-sides">
                    {SIDES.map((side) => (
                      <button
                        type="button"
                        key={side}
                        class={`btn small${sideOn(side) ? ' pressed' : ''}`}
                        aria-pressed={sideOn(side)}
                        disabled={single && (side === 'h' || side === 'v')}
                        data-testid={`fc-side-${side}`}
                        onClick={() => setSides((cur) => ({ ...cur, [side]: !sideOn(side) }))}
                      >
                        {T.sideNames[side]}
                      </button>
                    ))}
                  </div>
                  <div class="fc-border-preview" style={{ borderTop: previewLine('t'), borderBottom: previewLine('b'), borderLeft: previewLine('l'), borderRight: previewLine('r') }}>
                    <span style={{ borderRight: single ? 'none' : previewLine('v') }} />
                    <span />
                    <i style={{ borderTop: single ? 'none' : previewLine('h') }} />
                  </div>
                </fieldset>
                <p class="fc-note">{T.borderHint}</p>
              </div>
              <div>
                <div class="fc-field">
                  <span class="fc-label">{T.lineStyle}</span>
                  <div class="fc-lines" role="listbox" aria-label={T.lineStyle}>
                    {LINE_STYLES.map((code) => {
                      const l = borderLine({ s: code })!;
                      return (
                        <div key={code} role="option" aria-selected={lineStyle === code} class={`fc-line${lineStyle === code ? ' on' : ''}`} onClick={() => setLineStyle(code)}>
                          <span style={{ borderTop: `${l.double ? 3 : l.width}px ${l.double ? 'double' : l.dash.length ? (l.dash[0] <= 1 ? 'dotted' : 'dashed') : 'solid'} currentColor` }} />
                        </div>
                      );
                    })}
                  </div>
                </div>
                <div class="fc-field">
                  <span class="fc-label">{T.lineColor}</span>
                  <Swatches value={lineColor} onPick={(color) => setLineColor(color ?? '#000000')} testId="fc-line-color" none={T.automatic} />
                </div>
              </div>
            </div>
          )}
          {tab === 'fill' && (
            <div class="fc-fill">
              <div class="fc-field">
                <span class="fc-label">{T.background}</span>
                <Swatches value={s.fill} onPick={(fill) => set({ fill })} testId="fc-fill" none={T.noFill} />
              </div>
              <fieldset class="fc-sample">
                <legend>{T.sample}</legend>
                <div class="fc-fill-sample" style={{ background: s.fill ?? 'transparent' }} />
              </fieldset>
            </div>
          )}
          {tab === 'protection' && (
            <div class="fc-protection">
              <label class="check">
                <input type="checkbox" data-testid="fc-locked" checked={s.locked} onChange={(e) => set({ locked: (e.currentTarget as HTMLInputElement).checked })} />
                <span>{T.locked}</span>
              </label>
              <label class="check disabled">
                <input type="checkbox" disabled />
                <span>{T.hidden}</span>
              </label>
              <p class="fc-note">{T.protectionNote}</p>
            </div>
          )}
        </div>
      </div>
    </Dialog>
  );
}
