import { useEffect, useRef, useState } from 'preact/hooks';
import type { SheetSummary, WorkbookInfo } from '../base/protocol';
import { tr } from '../locale/tr';
import type { Workspace } from '../state/workspace';
import { cssColor } from './cell-style';

const TAB_COLOURS = ['#0F766E', '#1F8F84', '#2563EB', '#7C3AED', '#DB2777', '#DC2626', '#EA580C', '#CA8A04', '#16A34A', '#475569'];

interface Menu {
  sheet: SheetSummary;
  x: number;
  y: number;
  colours: boolean;
}

/** Sheet tabs: switch, add, rename (double-click or menu), colour, hide, show and delete. */
export function SheetTabs({ ws, workbook }: { ws: Workspace; workbook: WorkbookInfo }) {
  const [renaming, setRenaming] = useState<string | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (renaming) {
      inputRef.current?.focus();
      inputRef.current?.select();
    }
  }, [renaming]);

  useEffect(() => {
    if (!menu) return;
    const close = (e: Event) => {
      if (!(e.target as HTMLElement).closest?.('.tab-menu')) setMenu(null);
    };
    const esc = (e: KeyboardEvent) => e.key === 'Escape' && setMenu(null);
    window.addEventListener('mousedown', close);
    window.addEventListener('keydown', esc);
    return () => {
      window.removeEventListener('mousedown', close);
      window.removeEventListener('keydown', esc);
    };
  }, [menu]);

  const focusGrid = () => (document.querySelector('.cell-editor') as HTMLTextAreaElement | null)?.focus();
  const run = (id: string, params: Record<string, unknown>) => ws.command(id, params);

  const activate = (id: string) => {
    if (id !== workbook.activeSheetId) void run('sheet.command.set-worksheet-activate', { unitId: workbook.unitId, subUnitId: id });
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
  const hidden = workbook.sheets.filter((s) => s.hidden);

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
      <div class="tabs" role="tablist">
        {visible.map((s) => {
          const active = s.id === workbook.activeSheetId;
          const colour = cssColor(s.tabColor ?? undefined);
          return (
            <div
              key={s.id}
              role="tab"
              aria-selected={active}
              class={`tab${active ? ' active' : ''}`}
              data-testid="sheet-tab"
              data-sheet-id={s.id}
              style={colour ? { '--tab-colour': colour } : undefined}
              onMouseDown={(e) => e.button === 0 && activate(s.id)}
              onDblClick={() => setRenaming(s.id)}
              onContextMenu={(e) => {
                e.preventDefault();
                activate(s.id);
                setMenu({ sheet: s, x: e.clientX, y: e.clientY, colours: false });
              }}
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
      {menu && (
        <div class="tab-menu" role="menu" style={{ left: `${menu.x}px`, bottom: `${window.innerHeight - menu.y + 4}px` }}>
          <button role="menuitem" onClick={() => { setMenu(null); setRenaming(menu.sheet.id); }}>{tr.sheetMenu.rename}</button>
          <button role="menuitem" onClick={() => setMenu({ ...menu, colours: !menu.colours })}>{tr.sheetMenu.changeColor}</button>
          {menu.colours && (
            <div class="tab-colours">
              {TAB_COLOURS.map((c) => (
                <button
                  key={c}
                  class="swatch"
                  style={{ background: c }}
                  aria-label={c}
                  onClick={() => { setMenu(null); void run('sheet.command.set-tab-color', { unitId: workbook.unitId, subUnitId: menu.sheet.id, value: c }); }}
                />
              ))}
              <button class="swatch none" aria-label={tr.sheetMenu.noColor} title={tr.sheetMenu.noColor}
                onClick={() => { setMenu(null); void run('sheet.command.set-tab-color', { unitId: workbook.unitId, subUnitId: menu.sheet.id, value: '' }); }} />
            </div>
          )}
          <button role="menuitem" onClick={() => { setMenu(null); void run('sheet.command.set-worksheet-hide', { unitId: workbook.unitId, subUnitId: menu.sheet.id }); }}>{tr.sheetMenu.hide}</button>
          {hidden.length > 0 && (
            <div class="menu-group">
              <div class="menu-label">{tr.sheetMenu.unhide}</div>
              {hidden.map((h) => (
                <button key={h.id} role="menuitem" class="indent" onClick={() => { setMenu(null); void run('sheet.command.set-worksheet-show', { unitId: workbook.unitId, subUnitId: h.id }); }}>{h.name}</button>
              ))}
            </div>
          )}
          <div class="menu-sep" />
          <button role="menuitem" class="danger" onClick={() => { setMenu(null); void run('sheet.command.remove-sheet', { unitId: workbook.unitId, subUnitId: menu.sheet.id }); }}>{tr.sheetMenu.delete}</button>
        </div>
      )}
    </div>
  );
}
