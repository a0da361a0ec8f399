import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { tr } from '../locale/tr';

export type MenuEntry =
  | { kind?: 'item'; id: string; label: string; run?: () => void; disabled?: boolean; note?: string; hint?: string; danger?: boolean }
  | { kind: 'separator' }
  | { kind: 'swatches'; id: string; label: string; colours: string[]; none: string; pick: (colour: string) => void };

/** Where a menu of size w×h opened at (x, y) fits inside a window of W×H: flipped at the right and bottom edges, then clamped. */
export function placeMenu(x: number, y: number, w: number, h: number, W: number, H: number, margin = 4): { left: number; top: number } {
  let left = x + w + margin > W ? x - w : x;
  let top = y + h + margin > H ? y - h : y;
  left = Math.max(margin, Math.min(left, W - w - margin));
  top = Math.max(margin, Math.min(top, H - h - margin));
  return { left, top };
}

const enabled = (e: MenuEntry) => (e.kind === undefined || e.kind === 'item') && !e.disabled;

/** A context menu at a point: arrows move, Enter runs, Escape or a click elsewhere closes. */
export function ContextMenu({ x, y, items, onClose, testId = 'context-menu' }: { x: number; y: number; items: MenuEntry[]; onClose: () => void; testId?: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: x, top: y });
  const [open, setOpen] = useState<string | null>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const box = ref.current;
    if (!box) return;
    const r = box.getBoundingClientRect();
    setPos(placeMenu(x, y, r.width, r.height, window.innerWidth, window.innerHeight));
  }, [x, y, items, open]);

  useEffect(() => {
    const back = document.activeElement as HTMLElement | null;
    ref.current?.focus({ preventScroll: true });
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) close.current();
    };
    const onBlur = () => close.current();
    window.addEventListener('mousedown', onDown, true);
    window.addEventListener('blur', onBlur);
    window.addEventListener('resize', onBlur);
    return () => {
      window.removeEventListener('mousedown', onDown, true);
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('resize', onBlur);
      if (document.activeElement === document.body || ref.current?.contains(document.activeElement)) back?.focus({ preventScroll: true });
    };
  }, []);

  const buttons = () => Array.from(ref.current?.querySelectorAll<HTMLElement>('[role=menuitem]:not([aria-disabled=true])') ?? []);
  const onKey = (e: KeyboardEvent) => {
    const list = buttons();
    const i = list.indexOf(document.activeElement as HTMLElement);
    let next = -1;
    if (e.key === 'ArrowDown') next = i < 0 ? 0 : (i + 1) % list.length;
    else if (e.key === 'ArrowUp') next = i < 0 ? list.length - 1 : (i + list.length - 1) % list.length;
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = list.length - 1;
    else if (e.key === 'Escape' || e.key === 'Tab' || (e.key === 'F10' && e.shiftKey) || e.key === 'ContextMenu') {
      e.preventDefault();
      e.stopPropagation();
      close.current();
      return;
    } else return;
    e.preventDefault();
    e.stopPropagation();
    list[next]?.focus();
  };

  return (
    <div
      class="context-menu"
      role="menu"
      aria-label={tr.contextMenu.label}
      tabIndex={-1}
      ref={ref}
      data-testid={testId}
      style={{ left: `${pos.left}px`, top: `${pos.top}px` }}
      onKeyDown={onKey}
      onContextMenu={(e) => e.preventDefault()}
    >
      {items.map((item, i) => {
        if (item.kind === 'separator') return <div key={`sep${i}`} class="menu-sep" role="separator" />;
        if (item.kind === 'swatches') {
          return (
            <div key={item.id}>
              <button role="menuitem" class="cm-item" data-id={item.id} aria-expanded={open === item.id} onClick={() => setOpen(open === item.id ? null : item.id)}>
                <span class="cm-label">{item.label}</span>
                <span class="cm-hint">›</span>
              </button>
              {open === item.id && (
                <div class="cm-swatches">
                  {item.colours.map((c) => (
                    <button key={c} role="menuitem" class="fc-swatch" style={{ background: c }} aria-label={c} title={c} onClick={() => { close.current(); item.pick(c); }} />
                  ))}
                  <button role="menuitem" class="fc-swatch none" aria-label={item.none} title={item.none} onClick={() => { close.current(); item.pick(''); }} />
                </div>
              )}
            </div>
          );
        }
        return (
          <button
            key={item.id}
            role="menuitem"
            class={`cm-item${item.danger ? ' danger' : ''}`}
            data-id={item.id}
            aria-disabled={item.disabled ? 'true' : undefined}
            title={item.disabled ? item.note : undefined}
            onClick={() => {
              if (item.disabled) return;
              close.current();
              item.run?.();
            }}
          >
            <span class="cm-label">{item.label}</span>
            {(item.hint || (item.disabled && item.note)) && <span class="cm-hint">{item.disabled && item.note ? item.note : item.hint}</span>}
          </button>
        );
      })}
    </div>
  );
}

export { enabled as menuEntryEnabled };
