import { tr } from '../locale/tr';
import { Fragment } from 'preact';
import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { rt } from '../locale/tr-ribbon';
import type { AppActions } from './actions';
import { clampZoom, commandById, zoomToFit, isEnabled, runCommand, type CommandEnv } from './commands';
import { KeyTips } from './KeyTips';
import { currentSetup } from './commands-page';
import { useRecording } from './Recorder';
import { RibbonIcon } from './ribbon-icons';
import { newWidthMemory, placeDropdown, planCollapse, refitLeft, sameSet, type MeasuredGroup, type WidthMemory } from './ribbon-layout';
import { TABS, type Control, type Group, type MenuItem } from './ribbon-tabs';

/** One open drop-down: where it hangs and what it holds. */
interface Drop {
  id: string;
  trigger: HTMLElement;
  width?: number;
  content: () => ComponentChildren;
}

interface Ctx {
  env: CommandEnv;
  /** The interface scale (CSS zoom of the page), to draw screen sizes. */
  scale: number;
  drops: Drop[];
  openDrop: (d: Drop) => void;
  closeAll: () => void;
  run: (cmd: string | undefined, arg?: unknown) => void;
  enabled: (cmd: string | undefined) => boolean;
  picks: { font: string; size: string; numfmt: string };
  setPick: (which: 'font' | 'size' | 'numfmt', v: string) => void;
  zoom: number;
  gridlines: boolean;
  formulaBar: boolean;
  /** The active sheet's page setup while the page layout tab shows (print area, breaks, fit, gridlines). */
  pageSetup: Record<string, unknown> | null;
  /** A control shown as open until it is clicked (a menu entry points at it). */
  highlight: string | null;
  setHighlight: (label: string | null) => void;
  recording: boolean;
}

/** A press on the ribbon keeps the focus where it was (the grid), except on fields. */
function keepFocus(e: MouseEvent) {
  const t = e.target as HTMLElement;
  if (t.closest('input, textarea, select, [contenteditable=true], [role=listbox]')) return;
  e.preventDefault();
}

const SPECIAL = new Set(['noop', 'toggleFormulaBar', 'highlight']);

function tipFor(label: string, tip: string | undefined, on: boolean, large: boolean): string {
  if (on) return tip ?? label;
  return `${label} — ${large ? rt.laterLarge : rt.later}`;
}

function isOpen(ctx: Ctx, id: string) {
  return ctx.drops.some((d) => d.id === id);
}

function toggleDrop(ctx: Ctx, id: string, e: MouseEvent, width: number | undefined, content: () => ComponentChildren) {
  if (isOpen(ctx, id)) {
    ctx.closeAll();
    return;
  }
  ctx.openDrop({ id, trigger: e.currentTarget as HTMLElement, width, content });
}

function MenuList({ ctx, items, onPick }: { ctx: Ctx; items: MenuItem[]; onPick?: (item: MenuItem, e: MouseEvent) => boolean }) {
  return (
    <div class="rb-menu" role="menu">
      {items.filter((item) => !item.onlyWith || !!ctx.pageSetup?.[item.onlyWith]).map((item, i, items) => {
        const on = ctx.enabled(item.cmd);
        const heading = item.group !== undefined && (i === 0 || items[i - 1].group !== item.group);
        return (
          <Fragment key={`${i}:${item.label}`}>
            {heading && (item.group ? <div class="rb-menu-heading">{item.group}</div> : <div class="rb-menu-sep" role="separator" />)}
          <button
            key={item.label}
            role="menuitem"
            class="rb-menu-item"
            disabled={!on}
            title={on ? undefined : `${item.label} — ${rt.later}`}
            onClick={(e) => {
              if (onPick?.(item, e)) return;
              ctx.closeAll();
              ctx.run(item.cmd, item.arg);
            }}
          >
            {item.label}
          </button>
          </Fragment>
        );
      })}
    </div>
  );
}

/** A one-field form (row height, column width) in a drop-down. */
function SizeForm({ ctx, cmd, title, min = 1, max = 2000, emptyAs }: { ctx: Ctx; cmd: string; title: string; min?: number; max?: number; emptyAs?: number }) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => ref.current?.focus(), []);
  const submit = () => {
    const text = (ref.current?.value ?? '').trim();
    if (!text && emptyAs !== undefined) {
      ctx.closeAll();
      ctx.run(cmd, emptyAs);
      return;
    }
    const v = Number(text.replace(',', '.'));
    if (!Number.isFinite(v) || v < min || v > max) return;
    ctx.closeAll();
    ctx.run(cmd, Math.round(v));
  };
  return (
    <form
      class="rb-form"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <label>
        <span>{title}</span>
        <input ref={ref} type="number" min={min} max={max} placeholder={rt.sizePrompt} data-testid="rb-size-input" />
      </label>
      <div class="rb-form-buttons">
        <button type="button" onClick={() => ctx.closeAll()}>
          İptal
        </button>
        <button type="submit" class="primary">
          {rt.apply}
        </button>
      </div>
    </form>
  );
}

/** The recently used functions, read when the list opens. */
function RecentFunctions({ ctx }: { ctx: Ctx }) {
  const [names, setNames] = useState<string[] | null>(null);
  useEffect(() => {
    let live = true;
    void ctx.env.ws.bridge.request<{ names: string[] }>('functions.recent').then((r) => live && setNames(r.ok ? r.value.names : []));
    return () => {
      live = false;
    };
  }, []);
  if (!names) return null;
  if (!names.length) return <div class="rb-menu-hint">{rt.noRecentFunctions}</div>;
  return <MenuList ctx={ctx} items={names.map((n) => ({ label: n, cmd: 'insertFormula', arg: n }))} />;
}

/** The fields of a form drop-down; submitting an empty first field does nothing. */
function FormDrop({ ctx, control }: { ctx: Ctx; control: Extract<Control, { kind: 'form' }> }) {
  const first = useRef<HTMLInputElement>(null);
  const values = useRef<string[]>(control.fields.map(() => ''));
  useEffect(() => first.current?.focus(), []);
  const submit = () => {
    const v = values.current.map((x) => x.trim());
    if (!v[0]) return;
    ctx.closeAll();
    ctx.run(control.cmd, v.length === 1 ? v[0] : v);
  };
  return (
    <form
      class="rb-form"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      {control.fields.map((f, i) => (
        <label key={f.label}>
          <span>{f.label}</span>
          <input
            ref={i === 0 ? first : undefined}
            type="text"
            placeholder={f.placeholder}
            data-testid={`rb-form-field-${i}`}
            onInput={(e) => (values.current[i] = (e.currentTarget as HTMLInputElement).value)}
          />
        </label>
      ))}
      <div class="rb-form-buttons">
        <button type="button" onClick={() => ctx.closeAll()}>
          İptal
        </button>
        <button type="submit" class="primary">
          {control.submit}
        </button>
      </div>
    </form>
  );
}

function ColourPanel({ ctx, cmd }: { ctx: Ctx; cmd: string }) {
  return (
    <div class="rb-colours">
      <div class="rb-swatches">
        {rt.swatches.map((c) => (
          <button
            key={c}
            class="rb-swatch"
            title={c}
            style={{ background: c }}
            onClick={() => {
              ctx.closeAll();
              ctx.run(cmd, c);
            }}
          />
        ))}
      </div>
      <div class="rb-colour-foot">
        <label class="rb-custom">
          {rt.customColour}
          <input
            type="color"
            onChange={(e) => {
              const v = (e.currentTarget as HTMLInputElement).value;
              ctx.closeAll();
              ctx.run(cmd, v);
            }}
          />
        </label>
        <button
          onClick={() => {
            ctx.closeAll();
            ctx.run(cmd, '');
          }}
        >
          {rt.resetColour}
        </button>
      </div>
    </div>
  );
}

function renderControl(c: Control, ctx: Ctx, key: string | number): ComponentChildren {
  switch (c.kind) {
    case 'row':
      return (
        <div class="rb-row" key={key}>
          {c.items.map((x, i) => renderControl(x, ctx, i))}
        </div>
      );
    case 'stack':
      return (
        <div class="rb-stack" key={key}>
          {c.items.map((x, i) => renderControl(x, ctx, i))}
        </div>
      );
    case 'large': {
      const on = ctx.enabled(c.cmd);
      // The recorder's toggle reads "Kaydı Durdur" while a recording runs.
      const { label, tip } = c.whileRecording && ctx.recording ? c.whileRecording : c;
      return (
        <button
          key={key}
          class={`rb-large${c.wide ? ' wide' : ''}`}
          title={tipFor(label, tip, on, true)}
          aria-disabled={!on}
          data-control={c.label}
          data-testid={c.testid}
          onClick={() => on && ctx.run(c.cmd, c.arg)}
        >
          <RibbonIcon name={c.icon} size={22} />
          <span class="rb-label">{label}</span>
        </button>
      );
    }
    case 'small': {
      // The scale is a number, and means nothing while the page is fitted to a width.
      const isScale = c.cmd === 'pageScale';
      const on = ctx.enabled(c.cmd) && !(isScale && Number(ctx.pageSetup?.fitToWidth ?? 0) > 0);
      return (
        <button
          key={key}
          class="rb-small"
          title={tipFor(c.label, c.tip, on, false)}
          aria-disabled={!on}
          data-control={c.label}
          onClick={(e) => {
            if (!on) return;
            if (isScale) {
              const cmd = c.cmd!;
              return toggleDrop(ctx, `form:${cmd}`, e, 220, () => <SizeForm ctx={ctx} cmd={cmd} title={`${c.label} (%)`} min={10} max={400} emptyAs={100} />);
            }
            ctx.run(c.cmd, c.arg);
          }}
          // As in Excel, a double click keeps the format painter on until Escape.
          onDblClick={() => on && c.cmd === 'formatPainter' && ctx.run('formatPainterInfinite')}
        >
          <RibbonIcon name={c.icon} />
          <span class="rb-label">{c.label}</span>
        </button>
      );
    }
    case 'icon': {
      const on = ctx.enabled(c.cmd);
      return (
        <button
          key={key}
          class="rb-icon"
          title={on ? c.tip : `${c.tip} — ${rt.later}`}
          aria-label={c.tip}
          aria-disabled={!on}
          data-control={c.tip}
          onClick={() => on && ctx.run(c.cmd, c.arg)}
        >
          {c.text ? <span class="rb-icon-text">{c.text}</span> : <RibbonIcon name={c.icon} />}
        </button>
      );
    }
    case 'inert':
      return (
        <span key={key} class="rb-small rb-inert" aria-disabled="true">
          <RibbonIcon name={c.icon} />
          <span class="rb-label">{c.label}</span>
        </span>
      );
    case 'check': {
      const on = !!c.cmd && ctx.enabled(c.cmd);
      const checked =
        c.state === 'gridlines' ? ctx.gridlines : c.state === 'formulaBar' ? ctx.formulaBar : c.state === 'printGridlines' ? ctx.pageSetup?.printGridlines === true : c.state === 'headers';
      return (
        <label key={key} class={`rb-check${on ? '' : ' off'}`} data-control={c.label.trim()} title={on ? undefined : `${c.label.trim()} — ${rt.later}`}>
          <input type="checkbox" checked={checked} disabled={!on} onChange={() => on && ctx.run(c.cmd)} />
          {c.label}
        </label>
      );
    }
    case 'menu': {
      const id = `menu:${c.label}`;
      const isCellStyles = c.label === 'Hücre Stilleri';
      const content = () =>
        isCellStyles ? (
          <div class="rb-styles">
            {rt.cellStyles.map((s) => (
              <button
                key={s.label}
                class="rb-style"
                style={{ background: s.fill, color: s.color, fontWeight: s.bold ? 700 : 400 }}
                onClick={() => {
                  ctx.closeAll();
                  ctx.run('applyCellStyle', s.label);
                }}
              >
                {s.label}
              </button>
            ))}
          </div>
        ) : (
          <MenuList
            ctx={ctx}
            items={c.items}
            onPick={(item, e) => {
              // Sizes need a number first: the list gives way to a small form.
              if (item.cmd === 'rowHeight' || item.cmd === 'colWidth') {
                const trigger = ctx.drops[ctx.drops.length - 1]?.trigger ?? (e.currentTarget as HTMLElement);
                ctx.closeAll();
                const cmd = item.cmd;
                ctx.openDrop({ id: `form:${cmd}`, trigger, width: 220, content: () => <SizeForm ctx={ctx} cmd={cmd} title={item.label} /> });
                return true;
              }
              return false;
            }}
          />
        );
      const label = (
        <>
          <RibbonIcon name={c.icon} size={c.size === 'large' ? 22 : 16} />
          <span class="rb-label">
            {c.label}
            <span class="rb-caret"> ▾</span>
          </span>
        </>
      );
      return (
        <button
          key={key}
          class={`${c.size === 'large' ? 'rb-large' : 'rb-small'}${c.wide ? ' wide' : ''}`}
          title={c.tip ?? c.label}
          aria-haspopup="menu"
          aria-expanded={isOpen(ctx, id)}
          data-control={c.label}
          onClick={(e) => toggleDrop(ctx, id, e, c.width, content)}
        >
          {label}
        </button>
      );
    }
    case 'picker': {
      const id = `picker:${c.which}`;
      const values =
        c.which === 'font' ? rt.fonts : c.which === 'size' ? rt.sizes.map(String) : rt.numberFormats.map((f) => f.label);
      const content = () => (
        <div class="rb-menu" role="listbox">
          {values.map((v) => (
            <button
              key={v}
              role="option"
              class="rb-menu-item"
              aria-selected={ctx.picks[c.which] === v}
              style={c.which === 'font' ? { fontFamily: v } : undefined}
              onClick={() => {
                ctx.closeAll();
                ctx.setPick(c.which, v);
                if (c.which === 'font') ctx.run('setFontFamily', v);
                else if (c.which === 'size') ctx.run('setFontSize', Number(v));
                else ctx.run('setNumberFormat', rt.numberFormats.find((f) => f.label === v)!.pattern);
              }}
            >
              {v}
            </button>
          ))}
        </div>
      );
      return (
        <button
          key={key}
          class="rb-picker"
          style={{ width: `${c.width}px` }}
          title={c.tip}
          aria-haspopup="listbox"
          data-control={c.tip}
          onClick={(e) => toggleDrop(ctx, id, e, Math.max(70, c.width), content)}
        >
          <span class="rb-picker-value">{ctx.picks[c.which]}</span>
          <span class="rb-caret">▾</span>
        </button>
      );
    }
    case 'split': {
      const id = `split:${c.panel}`;
      const content = () =>
        c.panel === 'border' ? (
          <MenuList ctx={ctx} items={rt.borders.map((b) => ({ label: b.label, cmd: 'setBorder', arg: b.value }))} />
        ) : (
          <ColourPanel ctx={ctx} cmd={c.panel === 'fill' ? 'setBackground' : 'setFontColor'} />
        );
      return (
        <button key={key} class="rb-split" title={c.label} aria-label={c.label} data-control={c.label} onClick={(e) => toggleDrop(ctx, id, e, c.panel === 'border' ? 170 : 232, content)}>
          <RibbonIcon name={c.icon} />
          <span class="rb-caret">▾</span>
        </button>
      );
    }
    case 'form': {
      const id = `form:${c.label}`;
      const on = ctx.enabled(c.cmd);
      const content = () => <FormDrop ctx={ctx} control={c} />;
      return (
        <button
          key={key}
          class={`rb-large${c.wide ? ' wide' : ''}${ctx.highlight === c.label ? ' highlighted' : ''}`}
          title={tipFor(c.label, c.tip, on, true)}
          aria-haspopup="dialog"
          aria-disabled={!on}
          aria-expanded={isOpen(ctx, id) || ctx.highlight === c.label}
          data-control={c.label}
          onClick={(e) => {
            if (ctx.highlight === c.label) ctx.setHighlight(null);
            if (on) toggleDrop(ctx, id, e, c.width, content);
          }}
        >
          <RibbonIcon name={c.icon} size={22} />
          <span class="rb-label">
            {c.label}
            <span class="rb-caret"> ▾</span>
          </span>
        </button>
      );
    }
    case 'recentFunctions': {
      const id = `recent:${c.label}`;
      const on = ctx.enabled('insertFormula');
      const content = () => <RecentFunctions ctx={ctx} />;
      return (
        <button
          key={key}
          class="rb-large wide"
          title={tipFor(c.label, c.tip, on, true)}
          aria-haspopup="menu"
          aria-disabled={!on}
          aria-expanded={isOpen(ctx, id)}
          data-control={c.label}
          onClick={(e) => on && toggleDrop(ctx, id, e, c.width, content)}
        >
          <RibbonIcon name={c.icon} size={22} />
          <span class="rb-label">
            {c.label}
            <span class="rb-caret"> ▾</span>
          </span>
        </button>
      );
    }
    case 'symbols': {
      const id = `symbols:${c.label}`;
      const on = ctx.enabled('insertSymbol');
      const content = () => (
        <div class="rb-symbols" role="grid">
          {rt.symbols.map((sym) => (
            <button
              key={sym}
              class="rb-symbol"
              title={sym}
              onClick={() => {
                ctx.closeAll();
                ctx.run('insertSymbol', sym);
              }}
            >
              {sym}
            </button>
          ))}
        </div>
      );
      return (
        <button
          key={key}
          class="rb-large"
          title={tipFor(c.label, c.tip, on, true)}
          aria-haspopup="grid"
          aria-disabled={!on}
          aria-expanded={isOpen(ctx, id)}
          data-control={c.label}
          onClick={(e) => on && toggleDrop(ctx, id, e, c.width, content)}
        >
          <RibbonIcon name={c.icon} size={22} />
          <span class="rb-label">
            {c.label}
            <span class="rb-caret"> ▾</span>
          </span>
        </button>
      );
    }
    case 'zoom':
      return (
        <div key={key} class="rb-zoom">
          <button class="rb-icon" title={rt.zoomOut} aria-label={rt.zoomOut} onClick={() => ctx.run('setZoom', ctx.zoom - 10)}>
            −
          </button>
          <span class="rb-zoom-value" data-testid="rb-zoom">
            %{ctx.zoom}
          </span>
          <button class="rb-icon" title={rt.zoomIn} aria-label={rt.zoomIn} onClick={() => ctx.run('setZoom', ctx.zoom + 10)}>
            +
          </button>
        </div>
      );
  }
}

function GroupView({ group, ctx, collapsed }: { group: Group; ctx: Ctx; collapsed: boolean }) {
  const id = `group:${group.label}`;
  if (collapsed) {
    return (
      <div class="rb-group collapsed" data-group={group.label}>
        <button
          class="rb-large"
          title={group.label}
          aria-haspopup="true"
          aria-expanded={isOpen(ctx, id)}
          onClick={(e) =>
            toggleDrop(ctx, id, e, undefined, () => (
              <div class="rb-group-drop">
                <div class="rb-group-body">{group.body.map((c, i) => renderControl(c, ctx, i))}</div>
                <div class="rb-group-label">{group.label}</div>
              </div>
            ))
          }
        >
          <RibbonIcon name={group.icon} size={22} />
          <span class="rb-label">
            {group.label}
            {rt.collapsedCaret}
          </span>
        </button>
      </div>
    );
  }
  return (
    <div class="rb-group" data-group={group.label}>
      <div class="rb-group-body">{group.body.map((c, i) => renderControl(c, ctx, i))}</div>
      <div class="rb-group-label">{group.label}</div>
    </div>
  );
}

function DropLayer({ drop, ctx, depth }: { drop: Drop; ctx: Ctx; depth: number }) {
  const ref = useRef<HTMLDivElement>(null);
  const r = drop.trigger.getBoundingClientRect();
  const s = ctx.scale;
  // Rectangles are in page units under the CSS zoom; placement works in screen pixels.
  const p = placeDropdown(
    { left: r.left * s, right: r.right * s, top: r.top * s, bottom: r.bottom * s },
    { width: window.innerWidth, height: window.innerHeight },
    { menuWidth: drop.width, scale: s },
  );
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const real = el.getBoundingClientRect().width * s;
    const left = refitLeft(p.left, real, window.innerWidth);
    if (left !== p.left) el.style.left = `${left / s}px`;
  });
  return (
    <div
      ref={ref}
      class="rb-drop"
      data-testid="rb-drop"
      data-drop={drop.id}
      style={{ left: `${p.left / s}px`, top: `${p.top / s}px`, minWidth: `${p.width / s}px`, maxHeight: `${p.maxHeight / s}px`, zIndex: 1000 + depth }}
      onMouseDown={keepFocus}
    >
      {drop.content()}
    </div>
  );
}

export interface RibbonProps {
  env: CommandEnv;
  app: AppActions;
  formulaBar: boolean;
  scale: number;
}

export function Ribbon({ env, app, formulaBar, scale }: RibbonProps) {
  const [tab, setTab] = useState('giris');
  const [drops, setDrops] = useState<Drop[]>([]);
  const [picks, setPicks] = useState({ font: 'Arial', size: '11', numfmt: 'Genel' });
  const [zoom, setZoom] = useState(100);
  const [gridlines, setGridlines] = useState(true);
  const [highlight, setHighlight] = useState<string | null>(null);
  const [pageSetup, setPageSetup] = useState<Record<string, unknown> | null>(null);
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const recording = useRecording();
  const memory = useRef<WidthMemory>(newWidthMemory());
  const body = useRef<HTMLDivElement>(null);
  const root = useRef<HTMLDivElement>(null);
  const dropsRef = useRef(drops);
  dropsRef.current = drops;

  const closeAll = () => setDrops([]);
  const openDrop = (d: Drop) => setDrops((list) => [...list.filter((x) => x.id !== d.id), d]);

  // Closing: a press outside the drop-downs and their triggers, Escape, or a resize.
  useEffect(() => {
    if (!drops.length) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (dropsRef.current.some((d) => d.trigger.contains(t))) return;
      if ((t as HTMLElement).closest?.('.rb-drop')) return;
      setDrops([]);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setDrops([]);
    };
    const onResize = () => setDrops([]);
    window.addEventListener('mousedown', onDown, true);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('mousedown', onDown, true);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('resize', onResize);
    };
  }, [drops.length > 0]);

  const current = TABS.find((t) => t.key === tab)!;

  // Group collapse: measured after every layout and whenever the body's size changes.
  const relayout = () => {
    const el = body.current;
    if (!el) return;
    const groups: MeasuredGroup[] = [];
    for (const g of el.querySelectorAll<HTMLElement>(':scope > .rb-group')) {
      const def = current.groups.find((x) => x.label === g.dataset.group);
      if (def) groups.push({ label: def.label, priority: def.priority, width: g.getBoundingClientRect().width, collapsed: g.classList.contains('collapsed') });
    }
    const dividers = [...el.querySelectorAll<HTMLElement>(':scope > .rb-divider')].map((d) => d.getBoundingClientRect().width);
    const style = getComputedStyle(el);
    const inner = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const next = planCollapse(groups, dividers, inner, memory.current);
    setCollapsed((prev) => (sameSet(prev, next) ? prev : next));
  };
  useLayoutEffect(relayout);
  useEffect(() => {
    const el = body.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => relayout());
    ro.observe(el);
    return () => ro.disconnect();
  }, [tab]);

  // The page layout tab shows the page setup's state; it is read again after every change of the sheet.
  const sheetId = env.grid.sheet?.id;
  useEffect(() => {
    if (tab !== 'sayfaDuzeni' || !sheetId) return setPageSetup(null);
    let live = true;
    const load = () => void currentSetup(env).then((s) => live && setPageSetup(s));
    load();
    const sub = env.ws.cellsChanged.on((c) => c.sheetId === sheetId && load());
    return () => {
      live = false;
      sub.dispose();
    };
  }, [tab, sheetId]);

  const selectTab = (key: string) => {
    if (key === tab) return;
    memory.current = newWidthMemory();
    setCollapsed(new Set());
    setDrops([]);
    setTab(key);
  };

  const enabled = (cmd: string | undefined) => {
    if (!cmd) return false;
    if (SPECIAL.has(cmd) || cmd.startsWith('tab:')) return true;
    const c = commandById.get(cmd);
    return !!c && isEnabled(c, env);
  };
  const run = (cmd: string | undefined, arg?: unknown) => {
    if (!cmd || cmd === 'noop') return;
    if (cmd.startsWith('tab:')) return selectTab(cmd.slice(4));
    if (cmd === 'toggleFormulaBar') return app.toggleFormulaBar();
    if (cmd === 'highlight') return setHighlight(String(arg));
    if (cmd === 'toggleGridlines') setGridlines((v) => !v);
    if (cmd === 'setZoom') setZoom(clampZoom(Number(arg)));
    if (cmd === 'zoomToSelection') {
      const range = env.grid.selection.ranges[env.grid.selection.ranges.length - 1];
      if (range) setZoom(clampZoom(zoomToFit(range, env.grid.viewWidth * (env.grid.sheet?.zoomRatio || 1), env.grid.viewHeight * (env.grid.sheet?.zoomRatio || 1)) * 100));
    }
    runCommand(env, cmd, cmd === 'setZoom' ? clampZoom(Number(arg)) : arg);
  };

  const ctx: Ctx = {
    env,
    scale,
    drops,
    openDrop,
    closeAll,
    run,
    enabled,
    picks,
    setPick: (which, v) => setPicks((p) => ({ ...p, [which]: v })),
    zoom,
    gridlines,
    formulaBar,
    pageSetup,
    highlight,
    setHighlight,
    recording,
  };

  return (
    <div class="ribbon" ref={root} data-testid="ribbon" data-tab={tab} onMouseDown={keepFocus}>
      <div class="rb-tabs" role="tablist" aria-label={rt.ribbonLabel}>
        <button class="file-button" data-testid="file-menu-button" onClick={() => app.openBackstage()}>
          {tr.fileMenu.button}
        </button>
        {TABS.map((t) => (
          <button key={t.key} role="tab" class="rb-tab" aria-selected={t.key === tab} data-ribbon-tab={t.key} onClick={() => selectTab(t.key)}>
            {t.label}
          </button>
        ))}
      </div>
      <div class="rb-body" ref={body} role="tabpanel" data-collapsed={[...collapsed].join('|')}>
        {current.groups.map((g, i) => [
          <GroupView key={`${tab}:${g.label}`} group={g} ctx={ctx} collapsed={collapsed.has(g.label)} />,
          i < current.groups.length - 1 ? <div key={`${tab}:${g.label}:div`} class="rb-divider" /> : null,
        ])}
      </div>
      {drops.map((d, i) => (
        <DropLayer key={d.id} drop={d} ctx={ctx} depth={i} />
      ))}
      <KeyTips root={root} tab={tab} selectTab={selectTab} scale={scale} />
    </div>
  );
}
