import { useEffect, useRef, useState } from 'preact/hooks';
import { tr } from '../locale/tr';
import type { AppActions, SimpleAction } from './actions';

const ITEMS: { id: keyof typeof tr.fileMenu; action: SimpleAction; separator?: boolean }[] = [
  { id: 'newBook', action: 'newBook' },
  { id: 'open', action: 'open' },
  { id: 'save', action: 'save', separator: true },
  { id: 'saveAs', action: 'saveAs' },
  { id: 'saveTelvo', action: 'saveTelvo', separator: true },
  { id: 'exportCsv', action: 'exportCsv' },
];

/** The file commands until the full file screen arrives. */
export function FileMenu({ actions }: { actions: AppActions }) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    window.addEventListener('mousedown', onDown, true);
    window.addEventListener('keydown', onKey, true);
    ref.current?.querySelector<HTMLElement>('[role=menuitem]')?.focus();
    return () => {
      window.removeEventListener('mousedown', onDown, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);
  return (
    <div class="file-menu" ref={ref}>
      <button
        class="file-button"
        aria-haspopup="menu"
        aria-expanded={open}
        data-testid="file-menu-button"
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => setOpen(!open)}
      >
        {tr.fileMenu.button}
      </button>
      {open && (
        <div class="menu file-menu-list" role="menu" data-testid="file-menu">
          {ITEMS.map((item) => [
            item.separator ? <div class="menu-sep" role="separator" key={`${item.id}-sep`} /> : null,
            <button
              key={item.id}
              role="menuitem"
              data-file={item.id}
              onClick={() => {
                setOpen(false);
                actions[item.action]();
              }}
            >
              {tr.fileMenu[item.id]}
            </button>,
          ])}
          <div class="menu-sep" role="separator" />
          {tr.templates.map((t) => (
            <button
              key={t.id}
              role="menuitem"
              data-template={t.id}
              title={t.description}
              onClick={() => {
                setOpen(false);
                actions.applyTemplate(t.id);
              }}
            >
              {t.icon} {t.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
