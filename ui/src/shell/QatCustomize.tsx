import { useEffect, useRef, useState } from 'preact/hooks';
import { ChevronDown } from 'lucide-preact';
import { tq } from '../locale/tr-backstage';
import type { Workspace } from '../state/workspace';
import { qatCommand } from './commands';
import { Dialog } from './Dialog';
import { icons } from './icons';
import { addToBar, catalogueOf, DEFAULT_QAT, inCatalogue, moveOnBar, QAT_GROUPS, qatLabel, removeFromBar, toggleOnBar, type QatGroup } from './qat';
import { RibbonIcon } from './ribbon-icons';

export interface QatDraft {
  qat: string[];
  qatShow: boolean;
  qatLabels: boolean;
}

export function QatIcon({ id }: { id: string }) {
  const Own = icons[id];
  if (Own) return <Own />;
  const command = qatCommand(id);
  return <RibbonIcon name={command?.icon ?? 'list'} />;
}

/**
 * The two lists that edit the bar: the catalogue by group on the left, the bar in order on the right,
 * add, remove, move up and down, and the two check boxes. Works on a draft handed back through `onChange`.
 */
export function QatBlock({ draft, onChange }: { draft: QatDraft; onChange: (next: QatDraft) => void }) {
  const [group, setGroup] = useState<QatGroup | null>(null);
  const [left, setLeft] = useState<string | null>(null);
  const [right, setRight] = useState<string | null>(null);
  const bar = draft.qat;
  const set = (patch: Partial<QatDraft>) => onChange({ ...draft, ...patch });
  const add = (id: string | null) => {
    if (!id || bar.includes(id)) return;
    set({ qat: addToBar(bar, id) });
    setRight(id);
  };
  const index = right ? bar.indexOf(right) : -1;
  return (
    <div class="qat-block" data-testid="qat-block">
      <div class="qat-lists">
        <div class="qat-col">
          <label class="qat-caption" for="qat-group">{tq.chooseFrom}</label>
          <select id="qat-group" data-testid="qat-group" value={group ?? ''} onChange={(e) => setGroup((e.currentTarget.value || null) as QatGroup | null)}>
            <option value="">{tq.allCommands}</option>
            {QAT_GROUPS.map((g) => (
              <option key={g} value={g}>{tq.groups[g]}</option>
            ))}
          </select>
          <ul class="qat-list" role="listbox" aria-label={tq.chooseFrom} data-testid="qat-catalogue">
            {catalogueOf(group).map((c) => (
              <li
                key={c.id}
                role="option"
                aria-selected={left === c.id}
                data-qat-item={c.id}
                tabIndex={-1}
                onClick={() => setLeft(c.id)}
                onDblClick={() => {
                  setLeft(c.id);
                  add(c.id);
                }}
              >
                <QatIcon id={c.id} />
                <span class="qat-item-label">{qatLabel(c.id)}</span>
                {bar.includes(c.id) && <span class="qat-on" title={tq.onBarTooltip}>{tq.onBar}</span>}
              </li>
            ))}
          </ul>
        </div>
        <div class="qat-middle">
          <button class="btn" data-testid="qat-add" disabled={!left || bar.includes(left)} onClick={() => add(left)}>{tq.add}</button>
          <button
            class="btn"
            data-testid="qat-remove"
            disabled={!right}
            onClick={() => {
              if (!right) return;
              set({ qat: removeFromBar(bar, right) });
              setRight(null);
            }}
          >
            {tq.remove}
          </button>
        </div>
        <div class="qat-col right">
          <span class="qat-caption">{tq.customise}</span>
          <ul class="qat-list" role="listbox" aria-label={tq.customise} data-testid="qat-bar">
            {bar.length === 0 && <li class="qat-empty">{tq.empty}</li>}
            {bar.map((id) => {
              const missing = !inCatalogue(id);
              return (
                <li
                  key={id}
                  role="option"
                  aria-selected={right === id}
                  data-qat-item={id}
                  tabIndex={-1}
                  class={missing ? 'missing' : undefined}
                  title={missing ? tq.missingTooltip : undefined}
                  onClick={() => setRight(id)}
                >
                  {!missing && <QatIcon id={id} />}
                  <span class="qat-item-label">{missing ? id + tq.missing : qatLabel(id)}</span>
                </li>
              );
            })}
          </ul>
        </div>
        <div class="qat-move">
          <button class="btn small" title={tq.upTooltip} aria-label={tq.upTooltip} data-testid="qat-up" disabled={index <= 0} onClick={() => right && set({ qat: moveOnBar(bar, right, -1) })}>
            {tq.up}
          </button>
          <button
            class="btn small"
            title={tq.downTooltip}
            aria-label={tq.downTooltip}
            data-testid="qat-down"
            disabled={index < 0 || index >= bar.length - 1}
            onClick={() => right && set({ qat: moveOnBar(bar, right, 1) })}
          >
            {tq.down}
          </button>
        </div>
      </div>
      <label class="check">
        <input type="checkbox" data-testid="qat-show" checked={draft.qatShow} onChange={(e) => set({ qatShow: e.currentTarget.checked })} />
        <span>{tq.show}</span>
      </label>
      <label class="check">
        <input type="checkbox" data-testid="qat-labels" checked={draft.qatLabels} disabled={!draft.qatShow} onChange={(e) => set({ qatLabels: e.currentTarget.checked })} />
        <span>{tq.labels}</span>
      </label>
      <div class="qat-reset">
        <span>{tq.customisations}</span>
        <button
          class="btn"
          data-testid="qat-reset"
          onClick={() => {
            set({ qat: [...DEFAULT_QAT] });
            setRight(null);
          }}
        >
          {tq.reset}
        </button>
      </div>
    </div>
  );
}

/** The customisation in its own dialog: the block on a draft, applied on "Tamam". */
export function QatDialog({ ws, initial, onClose }: { ws: Workspace; initial: QatDraft; onClose: () => void }) {
  const [draft, setDraft] = useState<QatDraft>(initial);
  return (
    <Dialog
      title={tq.title}
      testId="qat-dialog"
      onCancel={onClose}
      actions={
        <>
          <button class="btn" data-testid="dialog-cancel" onClick={onClose}>{tq.cancel}</button>
          <button
            class="btn primary"
            data-testid="dialog-confirm"
            onClick={() => {
              onClose();
              void ws.updateSettings({ qat: draft.qat, qatShow: draft.qatShow, qatLabels: draft.qatLabels });
            }}
          >
            {tq.ok}
          </button>
        </>
      }
    >
      <p class="qat-description">{tq.description}</p>
      <QatBlock draft={draft} onChange={setDraft} />
    </Dialog>
  );
}

/** Commands the drop-down offers as check marks: the ones most put on the bar. */
const MENU_IDS = ['new', 'open', 'save', 'saveAs', 'print', 'undo', 'redo', 'sortAsc', 'sortDesc', 'filter', 'bold', 'freeze'];

/** The arrow at the bar's end: common commands on or off at once, labels, and the full customisation. */
export function QatMenu({ ws, draft }: { ws: Workspace; draft: QatDraft }) {
  const [open, setOpen] = useState(false);
  const [dialog, setDialog] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        setOpen(false);
      }
    };
    window.addEventListener('mousedown', onDown, true);
    window.addEventListener('keydown', onKey, true);
    ref.current?.querySelector<HTMLElement>('[role=menuitemcheckbox]')?.focus();
    return () => {
      window.removeEventListener('mousedown', onDown, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);
  return (
    <div class="qat-menu" ref={ref}>
      <button
        class="qat-button qat-more"
        title={tq.menuButton}
        aria-label={tq.menuButton}
        aria-haspopup="menu"
        aria-expanded={open}
        data-testid="qat-menu-button"
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => setOpen(!open)}
      >
        <ChevronDown size={16} strokeWidth={2} aria-hidden="true" />
      </button>
      {open && (
        <div class="menu qat-menu-list" role="menu" data-testid="qat-menu">
          <div class="menu-heading">{tq.menuHeading}</div>
          {MENU_IDS.map((id) => (
            <button
              key={id}
              role="menuitemcheckbox"
              aria-checked={draft.qat.includes(id)}
              data-qat-toggle={id}
              onClick={() => void ws.updateSettings({ qat: toggleOnBar(draft.qat, id) })}
            >
              <span class="menu-check" aria-hidden="true">{draft.qat.includes(id) ? '✓' : ''}</span>
              {qatLabel(id)}
            </button>
          ))}
          <div class="menu-sep" role="separator" />
          <button
            role="menuitem"
            data-testid="qat-more"
            onClick={() => {
              setOpen(false);
              setDialog(true);
            }}
          >
            <span class="menu-check" aria-hidden="true" />
            {tq.more}
          </button>
          <button role="menuitemcheckbox" aria-checked={draft.qatLabels} data-testid="qat-menu-labels" onClick={() => void ws.updateSettings({ qatLabels: !draft.qatLabels })}>
            <span class="menu-check" aria-hidden="true">{draft.qatLabels ? '✓' : ''}</span>
            {tq.showLabels}
          </button>
        </div>
      )}
      {dialog && <QatDialog ws={ws} initial={draft} onClose={() => setDialog(false)} />}
    </div>
  );
}
