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
              {t.icon} {t.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
