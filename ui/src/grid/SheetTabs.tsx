import { useEffect, useRef, useState } from 'preact/hooks';
import type { SheetSummary, WorkbookInfo } from '../base/protocol';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { cssColor } from './cell-style';
import { dropBefore, dropOrder, neighbourSheet } from './sheet-order';

/** How far the pointer moves before pressing on a tab becomes dragging it. */
const DRAG_START_PX = 5;

interface TabDrag {
  id: string;
  startX: number;
  moving: boolean;
  before: string | null;
}

/** Sheet tabs: switch, add, rename (double-click), reorder by dragging; the tab menu lives with the other context menus. */
export function SheetTabs({ ws, workbook }: { ws: Workspace; workbook: WorkbookInfo }) {
  const [renaming, setRenaming] = useState<string | null>(null);
  const [list, setList] = useState(false);
  const [overflow, setOverflow] = useState(false);
  const [drag, setDrag] = useState<TabDrag | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const tabsRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (renaming) {
      inputRef.current?.focus();
      inputRef.current?.select();
    }
  }, [renaming]);

  // Scroll buttons and the list of sheets appear when the tabs do not fit.
  useEffect(() => {
    const el = tabsRef.current;
    if (!el) return;
    const check = () => setOverflow(el.scrollWidth > el.clientWidth + 1);
    const ro = new ResizeObserver(check);
    ro.observe(el);
    check();
    return () => ro.disconnect();
  }, [workbook.sheets]);

  // The active tab is kept in view.
  useEffect(() => {
    const el = tabsRef.current?.querySelector<HTMLElement>('.tab.active');
    el?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }, [workbook.activeSheetId, workbook.sheets, overflow]);

  useEffect(() => {
    if (!list) return;
    const close = (e: Event) => {
      if (!(e.target as HTMLElement).closest?.('.sheet-list, .tab-list-button')) setList(false);
    };
    const esc = (e: KeyboardEvent) => e.key === 'Escape' && setList(false);
    window.addEventListener('mousedown', close);
    window.addEventListener('keydown', esc);
    return () => {
      window.removeEventListener('mousedown', close);
      window.removeEventListener('keydown', esc);
    };
  }, [list]);

  // Ctrl+PageUp / Ctrl+PageDown move to the previous / next visible sheet (not while a cell or a name is being edited).
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!e.ctrlKey || e.altKey || e.metaKey || e.shiftKey || (e.key !== 'PageUp' && e.key !== 'PageDown')) return;
      if (renaming || document.querySelector('.grid-host.editing')) return;
      e.preventDefault();
      const current = wanted.current ?? workbook.activeSheetId;
      const next = neighbourSheet(workbook.sheets.filter((s) => !s.hidden).map((s) => s.id), current, e.key === 'PageUp' ? -1 : 1);
      if (next) activate(next);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  // Dragging a tab reorders the sheets; the drop goes to the engine as one command.
  useEffect(() => {
    if (!drag) return;
    const onMove = (e: MouseEvent) => {
      const moving = drag.moving || Math.abs(e.clientX - drag.startX) >= DRAG_START_PX;
      if (!moving) return;
      const boxes = [...(tabsRef.current?.querySelectorAll<HTMLElement>('[data-testid=sheet-tab]') ?? [])].map((t) => {
        const r = t.getBoundingClientRect();
        return { id: t.dataset.sheetId!, left: r.left, right: r.right };
      });
      const before = dropBefore(boxes, e.clientX);
      if (!drag.moving || before !== drag.before) setDrag({ ...drag, moving: true, before });
    };
    const onUp = () => {
      const d = drag;
      setDrag(null);
      if (!d.moving) return;
      const visible = workbook.sheets.filter((s) => !s.hidden);
      const order = dropOrder(workbook.sheets.map((s) => s.id), d.id, d.before, visible[visible.length - 1]?.id ?? d.id);
      if (order !== null) void run('sheet.command.set-worksheet-order', { unitId: workbook.unitId, subUnitId: d.id, order });
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
    };
  }, [drag, workbook]);

  const scrollTabs = (dir: -1 | 1) => {
    const el = tabsRef.current;
    if (el) el.scrollBy({ left: dir * Math.max(80, el.clientWidth * 0.6) });
  };

  const focusGrid = () => (document.querySelector('.cell-editor') as HTMLTextAreaElement | null)?.focus();
  const run = (id: string, params: Record<string, unknown>) => ws.command(id, params);

  // The sheet last asked for, until the engine confirms it: keys pressed quickly step on from there.
  const wanted = useRef<string | null>(null);
  const activate = (id: string) => {
    if (id === (wanted.current ?? workbook.activeSheetId)) return;
    wanted.current = id;
    void run('sheet.command.set-worksheet-activate', { unitId: workbook.unitId, subUnitId: id }).finally(() => {
      if (wanted.current === id) wanted.current = null;
    });
  };

  const commitRename = async (sheet: SheetSummary, name: string) => {
    if (name === sheet.name) {
      setRenaming(null);
      focusGrid();
      return;
    }
    const r = await run('sheet.command.set-worksheet-name', { unitId: workbook.unitId, subUnitId: sheet.id, name });
    // A refused name keeps the field open; the engine's message is in the status line.
    if (r.ok) {
      setRenaming(null);
      focusGrid();
    } else inputRef.current?.focus();
  };

  const visible = workbook.sheets.filter((s) => !s.hidden);

  return (
    <div class="sheet-bar">
      <button
        class="tab-add"
        title={tr.addSheet}
        aria-label={tr.addSheet}
        data-testid="add-sheet"
        onClick={() => void run('sheet.command.insert-sheet', { unitId: workbook.unitId })}
      >
        <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
          <path d="M8 3v10M3 8h10" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" />
        </svg>
      </button>
      <div class={`tabs${drag?.moving ? ' dragging' : ''}`} role="tablist" ref={tabsRef}>
        {visible.map((s) => {
          const active = s.id === workbook.activeSheetId;
          const colour = cssColor(s.tabColor ?? undefined);
          return (
            <div
              key={s.id}
              role="tab"
              aria-selected={active}
              class={`tab${active ? ' active' : ''}${drag?.moving && drag.id === s.id ? ' moving' : ''}${drag?.moving && drag.before === s.id ? ' drop-before' : ''}${drag?.moving && drag.before === null && s === visible[visible.length - 1] ? ' drop-after' : ''}`}
              data-testid="sheet-tab"
              data-sheet-id={s.id}
              style={colour ? { '--tab-colour': colour } : undefined}
              onMouseDown={(e) => {
                if (e.button !== 0 || renaming === s.id) return;
                activate(s.id);
                setDrag({ id: s.id, startX: e.clientX, moving: false, before: null });
              }}
              onDblClick={() => setRenaming(s.id)}
            >
              {renaming === s.id ? (
                <input
                  ref={inputRef}
                  class="tab-rename"
                  data-testid="sheet-rename"
                  defaultValue={s.name}
                  spellcheck={false}
                  size={Math.max(4, s.name.length + 1)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') {
                      e.preventDefault();
                      void commitRename(s, (e.currentTarget as HTMLInputElement).value);
                    } else if (e.key === 'Escape') {
                      e.preventDefault();
                      setRenaming(null);
                      focusGrid();
                    }
                  }}
                  onBlur={(e) => {
                    if (renaming === s.id) void commitRename(s, (e.currentTarget as HTMLInputElement).value);
                  }}
                />
              ) : (
                <span class="tab-name">{s.name}</span>
              )}
            </div>
          );
        })}
      </div>
      {overflow && (
        <div class="tab-nav">
          <button class="tab-nav-button" title={tr.sheetTabs.scrollLeft} aria-label={tr.sheetTabs.scrollLeft} data-testid="tabs-left" onClick={() => scrollTabs(-1)}>
            <svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true"><path d="M10 3 5 8l5 5" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" /></svg>
          </button>
          <button class="tab-nav-button" title={tr.sheetTabs.scrollRight} aria-label={tr.sheetTabs.scrollRight} data-testid="tabs-right" onClick={() => scrollTabs(1)}>
            <svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true"><path d="m6 3 5 5-5 5" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" /></svg>
          </button>
          <button class="tab-nav-button tab-list-button" title={tr.sheetTabs.allSheets} aria-label={tr.sheetTabs.allSheets} aria-haspopup="menu" aria-expanded={list} data-testid="sheet-list-button" onClick={() => setList(!list)}>
            <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M3 4.5h10M3 8h10M3 11.5h10" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" /></svg>
          </button>
        </div>
      )}
      {list && (
        <div class="tab-menu sheet-list" role="menu" aria-label={tr.sheetTabs.allSheets} data-testid="sheet-list">
          {visible.map((s) => (
            <button key={s.id} role="menuitemradio" aria-checked={s.id === workbook.activeSheetId} class={s.id === workbook.activeSheetId ? 'current' : ''}
              onClick={() => { setList(false); activate(s.id); focusGrid(); }}>{s.name}</button>
          ))}
        </div>
      )}
    </div>
  );
}
