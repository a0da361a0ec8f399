import { useEffect, useRef, useState } from 'preact/hooks';
import { tr } from '../locale/tr';
import { commandById, isEnabled, runCommand, type CommandEnv } from './commands';

/** Registry commands of the menu, in order; the ids name their texts too. */
const ITEMS: { id: Exclude<keyof typeof tr.fileMenu, 'button'>; separator?: boolean }[] = [
  { id: 'newBook' },
  { id: 'open' },
  { id: 'save', separator: true },
  { id: 'saveAs' },
  { id: 'saveTelvo', separator: true },
  { id: 'exportCsv' },
];

/** The file commands until the full file screen arrives. */
export function FileMenu({ env }: { env: CommandEnv }) {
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
              disabled={!isEnabled(commandById.get(item.id)!, env)}
              onClick={() => {
                setOpen(false);
                runCommand(env, item.id);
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
                env.app.applyTemplate(t.id);
              }}
            >
              {templateIcon(t.id)} {t.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

const iconAttrs = { width: 16, height: 16, viewBox: '0 0 16 16', fill: 'none', stroke: 'currentColor', 'stroke-width': 1.5, 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true', class: 'template-icon' } as const;

/** Template icons are drawn, not taken from a font: a font without the glyph shows an empty box. */
const TEMPLATE_ICONS: Record<string, () => preact.JSX.Element> = {
  // A lira sign on a note.
  butce: () => <svg {...iconAttrs}><rect x="1.5" y="3.5" width="13" height="9" rx="1" /><path d="M7 5.5v5a2.5 2.5 0 0 0 2.5-2.5M5.5 7.5l3-1.2M5.5 9l3-1.2" /></svg>,
  // A receipt with a torn edge.
  fatura: () => <svg {...iconAttrs}><path d="M3.5 1.5h9v13l-1.5-1-1.5 1-1.5-1-1.5 1-1.5-1-1.5 1z" /><path d="M5.5 5h5M5.5 7.5h5M5.5 10h3" /></svg>,
  // A ticked list.
  gorev: () => <svg {...iconAttrs}><path d="m2 4 1.2 1.2L5.5 3M2 9.5l1.2 1.2 2.3-2.2M7.5 4.5h6.5M7.5 10h6.5" /></svg>,
};

export function templateIcon(id: string): preact.JSX.Element {
  return (TEMPLATE_ICONS[id] ?? TEMPLATE_ICONS.gorev)();
}
