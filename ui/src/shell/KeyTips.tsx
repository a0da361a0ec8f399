import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { TAB_TIPS, matchTip, tipCodes } from './keytips';

type Level = 'tabs' | 'controls';
interface Badge {
  code: string;
  el: HTMLElement;
  x: number;
  y: number;
}

/**
 * Alt key tips: Alt pressed and released alone shows a letter on each tab; the letter opens the tab and
 * shows a tip on each of its controls; typing a tip presses that control. Escape steps back, a click ends it.
 */
export function KeyTips({ root, tab, selectTab, scale }: { root: { current: HTMLElement | null }; tab: string; selectTab: (key: string) => void; scale: number }) {
  const [level, setLevel] = useState<Level | null>(null);
  const [typed, setTyped] = useState('');
  const [badges, setBadges] = useState<Badge[]>([]);
  const state = useRef({ level, typed, badges, armed: false });
  state.current = { ...state.current, level, typed, badges };
  const select = useRef(selectTab);
  select.current = selectTab;

  const end = () => {
    setLevel(null);
    setTyped('');
  };

  // Where the tips sit: measured after the tab they belong to is shown.
  useLayoutEffect(() => {
    const el = root.current;
    if (!level || !el) return setBadges([]);
    const place = (target: HTMLElement, code: string): Badge => {
      const r = target.getBoundingClientRect();
      return { code, el: target, x: (r.left + r.width / 2) / scale, y: r.bottom / scale };
    };
    if (level === 'tabs') {
      const list: Badge[] = [];
      const file = el.querySelector<HTMLElement>('[data-testid=file-menu-button]');
      if (file) list.push(place(file, TAB_TIPS.file));
      for (const t of el.querySelectorAll<HTMLElement>('[data-ribbon-tab]')) {
        const code = TAB_TIPS[t.dataset.ribbonTab!];
        if (code) list.push(place(t, code));
      }
      setBadges(list);
    } else {
      const controls = [...el.querySelectorAll<HTMLElement>('.rb-body button:not([disabled]), .rb-body input:not([disabled]), .rb-body select:not([disabled])')].filter(
        (c) => c.getClientRects().length > 0,
      );
      const codes = tipCodes(controls.length);
      setBadges(controls.map((c, i) => place(c, codes[i])));
    }
  }, [level, tab, scale]);

  useEffect(() => {
    const onDown = (e: KeyboardEvent) => {
      const s = state.current;
      if (e.key === 'Alt') {
        if (!e.repeat) s.armed = true;
        return;
      }
      s.armed = false;
      if (!s.level) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.key === 'Escape') {
        if (s.level === 'controls') {
          setLevel('tabs');
          setTyped('');
        } else end();
        return;
      }
      if ([...e.key].length !== 1 || e.ctrlKey || e.metaKey) return end();
      const typedNow = s.typed + e.key;
      const m = matchTip(
        s.badges.map((b) => b.code),
        typedNow,
      );
      if (!m) return;
      if ('prefix' in m) return setTyped(typedNow);
      const badge = s.badges[m.hit];
      setTyped('');
      if (s.level === 'tabs') {
        const key = badge.el.dataset.ribbonTab;
        if (!key) {
          end();
          badge.el.click();
          return;
        }
        select.current(key);
        setLevel('controls');
        return;
      }
      end();
      badge.el.focus();
      badge.el.click();
    };
    const onUp = (e: KeyboardEvent) => {
      const s = state.current;
      if (e.key !== 'Alt' || !s.armed) return;
      s.armed = false;
      e.preventDefault();
      if (s.level) end();
      else setLevel('tabs');
    };
    const onPointer = () => {
      state.current.armed = false;
      if (state.current.level) end();
    };
    window.addEventListener('keydown', onDown, true);
    window.addEventListener('keyup', onUp, true);
    window.addEventListener('mousedown', onPointer, true);
    return () => {
      window.removeEventListener('keydown', onDown, true);
      window.removeEventListener('keyup', onUp, true);
      window.removeEventListener('mousedown', onPointer, true);
    };
  }, []);

  if (!level) return null;
  return (
    <div class="keytips" data-testid="keytips" data-level={level}>
      {badges
        .filter((b) => b.code.startsWith(typed.toLocaleUpperCase('tr')))
        .map((b) => (
          <span key={b.code} class="keytip" style={{ left: `${b.x}px`, top: `${b.y}px` }}>
            {b.code}
          </span>
        ))}
    </div>
  );
}
