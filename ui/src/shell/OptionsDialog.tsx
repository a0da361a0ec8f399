import { Lock } from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { AiSettingsPage } from '../ai/AiSettings';
import { tr } from '../locale/tr';
import { inertTips, optionPages, to } from '../locale/tr-options';
import type { Workspace } from '../state/workspace';
import { icons } from './icons';
import {
  chosenValue,
  finishNumbers,
  initialPage,
  isDisabled,
  isLive,
  qatAdd,
  qatMove,
  QAT_DEFAULT,
  QAT_GROUPS,
  TEXT_MAX,
  typedNumber,
  withAi,
  type OptionPage,
  type Row,
  type RowAction,
  type Settings,
} from './options-pages';
import { qatCommand } from './commands';
import { RibbonIcon } from './ribbon-icons';
import './options.css';

interface Props {
  ws: Workspace;
  settings: Settings;
  page?: string;
  documentName: string;
  sheetName: string;
  onClose: () => void;
}

/** "Telvo Diru Seçenekleri": every setting on fifteen pages, edited as a draft applied with "Tamam". */
export function OptionsDialog({ ws, settings, page, documentName, sheetName, onClose }: Props) {
  const [draft, setDraft] = useState<Settings>(() => structuredClone(settings));
  const [current, setCurrent] = useState(() => initialPage(optionPages, page).key);
  const [done, setDone] = useState<Set<RowAction>>(new Set());
  const content = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  // Escape closes before anything else hears the key.
  useLayoutEffect(() => {
    const back = document.activeElement as HTMLElement | null;
    box.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      close.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      back?.focus({ preventScroll: true });
    };
  }, []);
  useEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [current]);

  const set = (key: string, value: unknown) => setDraft((d) => ({ ...d, [key]: value }));
  const act = async (action: RowAction) => {
    if (action === 'privacy') {
      setCurrent('guven');
      return;
    }
    await ws.bridge.request(action === 'clearRecent' ? 'settings.clearRecentFiles' : 'settings.deleteDraft');
    setDone((s) => new Set(s).add(action));
  };
  const apply = async () => {
    await ws.updateSettings(finishNumbers(optionPages, draft));
    onClose();
  };

  const shown = optionPages.find((p) => p.key === current) ?? optionPages[0];
  let telvoHeading = false;
  return (
    <div class="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div class="opt-dialog" role="dialog" aria-modal="true" aria-label={to.title} data-testid="options-dialog" ref={box} tabIndex={-1}>
        <div class="opt-titlebar">
          <h2>{to.title}</h2>
          <button class="opt-tb-btn" disabled aria-label={to.help}>
            {to.help}
          </button>
          <button class="opt-tb-btn" title={to.close} aria-label={to.close} data-testid="options-close" onClick={onClose}>
            ✕
          </button>
        </div>
        <div class="opt-main">
          <nav class="opt-pages" role="tablist" aria-orientation="vertical">
            {optionPages.map((p) => {
              const heading = p.telvo && !telvoHeading;
              if (heading) telvoHeading = true;
              return (
                <>
                  {p.separator && <hr class="opt-sep" />}
                  {heading && <div class="opt-group">{to.telvoGroup}</div>}
                  <button
                    key={p.key}
                    role="tab"
                    aria-selected={p.key === current}
                    class={p.key === current ? 'opt-page active' : 'opt-page'}
                    data-page={p.key}
                    onClick={() => setCurrent(p.key)}
                  >
                    {p.label}
                  </button>
                </>
              );
            })}
          </nav>
          <div class="opt-content" ref={content} data-testid="options-content" data-page={shown.key}>
            <p class="opt-description">{shown.description}</p>
            {shown.blockFirst && <PageBlock page={shown} ws={ws} draft={draft} setDraft={setDraft} />}
            {shown.rows.map((row, i) => (
              <RowView key={`${shown.key}-${i}`} row={row} draft={draft} set={set} act={act} done={done} documentName={documentName} sheetName={sheetName} />
            ))}
            {!shown.blockFirst && <PageBlock page={shown} ws={ws} draft={draft} setDraft={setDraft} />}
          </div>
        </div>
        <div class="opt-footer">
          <button class="btn primary" data-testid="options-ok" onClick={() => void apply()}>
            {to.ok}
          </button>
          <button class="btn" data-testid="options-cancel" onClick={onClose}>
            {to.cancel}
          </button>
        </div>
      </div>
    </div>
  );
}

function Info({ text }: { text?: string }) {
  return text ? (
    <span class="opt-info" title={text} aria-label={text}>
      i
    </span>
  ) : null;
}

function RowView({
  row,
  draft,
  set,
  act,
  done,
  documentName,
  sheetName,
}: {
  row: Row;
  draft: Settings;
  set: (key: string, value: unknown) => void;
  act: (a: RowAction) => void;
  done: Set<RowAction>;
  documentName: string;
  sheetName: string;
}) {
  const live = isLive(row);
  const disabled = isDisabled(row, draft);
  const tip = live ? undefined : inertTips[row.reason ?? 'none'];
  const style = row.indent ? { marginLeft: `${24 * row.indent}px` } : undefined;
  const cls = `opt-row${live ? '' : ' inert'}`;
  const bound = 'bind' in row && row.bind ? row.bind : undefined;
  const value = bound ? draft[bound] : undefined;
  switch (row.kind) {
    case 'section':
      return (
        <h3 class="opt-section">
          <span>{row.title}</span>
          {row.scope && (
            <select disabled class="opt-scope" title={inertTips.none}>
              <option>{row.scope === 'workbook' ? documentName : sheetName}</option>
            </select>
          )}
        </h3>
      );
    case 'note':
      return (
        <p class="opt-note" style={style}>
          {row.text}
        </p>
      );
    case 'check':
      return (
        <label class={cls} style={style} title={tip} data-testid="option-row">
          <input
            type="checkbox"
            data-bind={bound}
            checked={bound ? !!value : !!row.shown}
            disabled={disabled}
            onChange={(e) => bound && set(bound, (e.currentTarget as HTMLInputElement).checked)}
          />
          <span>{row.label}</span>
          <Info text={row.info} />
        </label>
      );
    case 'radio':
      return (
        <div class={cls} style={style} title={tip} data-testid="option-row">
          <span class="opt-label">{row.label}</span>
          {row.choices.map((c, i) => (
            <label class="opt-radio">
              <input type="radio" checked={i === row.shown} disabled />
              {c}
            </label>
          ))}
          <Info text={row.info} />
        </div>
      );
    case 'select':
      return (
        <label class={cls} style={style} title={tip} data-testid="option-row">
          <span class="opt-label">{row.label}</span>
          <select
            data-bind={bound}
            disabled={disabled}
            value={String(bound ? value : row.shown)}
            onChange={(e) => bound && set(bound, chosenValue(value, (e.currentTarget as HTMLSelectElement).value))}
          >
            {row.options.map((o) => (
              <option value={String(o.value)}>{o.label}</option>
            ))}
          </select>
          <Info text={row.info} />
        </label>
      );
    case 'number':
      return (
        <label class={cls} style={style} title={tip} data-testid="option-row">
          <span class="opt-label">{row.label}</span>
          {bound ? (
            <input
              type="number"
              class="opt-number"
              data-bind={bound}
              min={row.min}
              max={row.max}
              disabled={disabled}
              value={typeof value === 'number' ? String(value) : ''}
              onInput={(e) => set(bound, typedNumber(value, (e.currentTarget as HTMLInputElement).value))}
            />
          ) : (
            <input type="text" class="opt-number" value={String(row.shown ?? '')} disabled />
          )}
          {row.after && <span class="opt-after">{row.after}</span>}
          <Info text={row.info} />
        </label>
      );
    case 'text':
      return (
        <label class={cls} style={style} title={tip} data-testid="option-row">
          <span class="opt-label">{row.label}</span>
          <input
            type="text"
            class={row.wide ? 'opt-text wide' : 'opt-text'}
            data-bind={bound}
            maxLength={TEXT_MAX}
            placeholder={row.placeholder}
            disabled={!live}
            value={bound ? String(value ?? '') : (row.shown ?? '')}
            onInput={(e) => bound && set(bound, (e.currentTarget as HTMLInputElement).value)}
          />
          <Info text={row.info} />
        </label>
      );
    case 'button':
      return (
        <div class={cls} style={style} title={tip} data-testid="option-row">
          {row.prefix && <span class="opt-label">{row.prefix}</span>}
          <button class="btn small" data-action={row.action} disabled={disabled} onClick={() => row.action && act(row.action)}>
            {row.label}
          </button>
          {row.action && done.has(row.action) && (
            <span class="opt-done" data-testid="option-done">
              {to.done}
            </span>
          )}
          <Info text={row.info} />
        </div>
      );
  }
}

function PageBlock({ page, ws, draft, setDraft }: { page: OptionPage; ws: Workspace; draft: Settings; setDraft: (f: (d: Settings) => Settings) => void }) {
  switch (page.block) {
    case 'qat':
      return <QatBlock draft={draft} setDraft={setDraft} />;
    case 'ribbon':
      return <RibbonBlock />;
    case 'languages':
      return <LanguagesBlock />;
    case 'addins':
      return <AddinsBlock />;
    case 'trust':
      return <TrustBlock ws={ws} />;
    case 'ai':
      return (
        <AiSettingsPage
          ws={ws}
          ai={(draft.ai ?? {}) as Record<string, unknown>}
          update={(patch) => setDraft((d) => withAi(d, patch))}
        />
      );
    default:
      return null;
  }
}

const inert = { title: inertTips.none };

function TwoLists({ left, middle, right }: { left: ComponentChildren; middle: ComponentChildren; right: ComponentChildren }) {
  return (
    <div class="opt-two">
      <div class="opt-two-side">{left}</div>
      <div class="opt-two-middle">{middle}</div>
      <div class="opt-two-side">{right}</div>
    </div>
  );
}

function QatBlock({ draft, setDraft }: { draft: Settings; setDraft: (f: (d: Settings) => Settings) => void }) {
  const t = to.qat;
  const [group, setGroup] = useState('');
  const [left, setLeft] = useState<string | null>(null);
  const [right, setRight] = useState<number | null>(null);
  const bar = Array.isArray(draft.qat) ? (draft.qat as string[]) : [];
  const setBar = (next: string[]) => setDraft((d) => ({ ...d, qat: next }));
  const listed = QAT_GROUPS.filter((g) => !group || g.group === group).flatMap((g) => g.ids);
  const add = (id: string) => {
    if (bar.includes(id)) return;
    const next = qatAdd(bar, id);
    setBar(next);
    setRight(next.length - 1);
  };
  const label = (id: string) => tr.qat[id]?.label;
  return (
    <div class="opt-block" data-testid="qat-block">
      <TwoLists
        left={
          <>
            <label class="opt-label">{t.chooseFrom}</label>
            <select value={group} data-testid="qat-group" onChange={(e) => setGroup((e.currentTarget as HTMLSelectElement).value)}>
              <option value="">{t.all}</option>
              {t.groups.map((g) => (
                <option value={g}>{g}</option>
              ))}
            </select>
            <ul class="opt-list" data-testid="qat-catalogue">
              {listed.map((id) => {
                const Icon = icons[id];
                const command = qatCommand(id);
                return (
                  <li
                    class={left === id ? 'selected' : ''}
                    data-qat={id}
                    onClick={() => setLeft(id)}
                    onDblClick={() => {
                      setLeft(id);
                      add(id);
                    }}
                  >
                    <span class="opt-icon">{Icon ? <Icon /> : command ? <RibbonIcon name={command.icon} /> : null}</span>
                    <span>{label(id)}</span>
                    {bar.includes(id) && (
                      <span class="opt-mark" title={t.onBarTip}>
                        {t.onBar}
                      </span>
                    )}
                  </li>
                );
              })}
            </ul>
          </>
        }
        middle={
          <>
            <button class="btn small" data-testid="qat-add" disabled={!left || bar.includes(left)} onClick={() => left && add(left)}>
              {t.add}
            </button>
            <button
              class="btn small"
              data-testid="qat-remove"
              disabled={right === null}
              onClick={() => {
                if (right === null) return;
                setBar(bar.filter((_, i) => i !== right));
                setRight(null);
              }}
            >
              {t.remove}
            </button>
          </>
        }
        right={
          <>
            <label class="opt-label">{t.customize}</label>
            <div class="opt-list-row">
              <ul class="opt-list" data-testid="qat-bar">
                {bar.length === 0 && <li class="opt-empty">{t.empty}</li>}
                {bar.map((id, i) => (
                  <li class={right === i ? 'selected' : ''} data-qat={id} title={label(id) ? undefined : t.missingTip} onClick={() => setRight(i)}>
                    {label(id) ?? `${id}${t.missing}`}
                  </li>
                ))}
              </ul>
              <div class="opt-updown">
                <button
                  class="btn small"
                  title={t.upTip}
                  aria-label={t.upTip}
                  disabled={right === null || right === 0}
                  onClick={() => {
                    if (right === null) return;
                    setBar(qatMove(bar, right, -1));
                    setRight(right - 1);
                  }}
                >
                  {t.up}
                </button>
                <button
                  class="btn small"
                  title={t.downTip}
                  aria-label={t.downTip}
                  disabled={right === null || right === bar.length - 1}
                  onClick={() => {
                    if (right === null) return;
                    setBar(qatMove(bar, right, 1));
                    setRight(right + 1);
                  }}
                >
                  {t.down}
                </button>
              </div>
            </div>
          </>
        }
      />
      <label class="opt-row">
        <input type="checkbox" data-bind="qatShow" checked={!!draft.qatShow} onChange={(e) => setDraft((d) => ({ ...d, qatShow: (e.currentTarget as HTMLInputElement).checked }))} />
        <span>{t.show}</span>
      </label>
      <label class="opt-row">
        <input
          type="checkbox"
          data-bind="qatLabels"
          checked={!!draft.qatLabels}
          disabled={!draft.qatShow}
          onChange={(e) => setDraft((d) => ({ ...d, qatLabels: (e.currentTarget as HTMLInputElement).checked }))}
        />
        <span>{t.labels}</span>
      </label>
      <div class="opt-row">
        <span class="opt-label">{t.customizations}</span>
        <button
          class="btn small"
          data-testid="qat-reset"
          onClick={() => {
            setBar([...QAT_DEFAULT]);
            setRight(null);
          }}
        >
          {t.reset}
        </button>
      </div>
    </div>
  );
}

function RibbonBlock() {
  const t = to.ribbon;
  return (
    <div class="opt-block inert" {...inert}>
      <TwoLists
        left={
          <>
            <label class="opt-label">{t.chooseFrom}</label>
            <select disabled>
              <option>{t.popular}</option>
            </select>
            <ul class="opt-list disabled">
              {t.commands.map((c) => (
                <li>{c}</li>
              ))}
            </ul>
          </>
        }
        middle={
          <>
            <button class="btn small" disabled>
              {t.add}
            </button>
            <button class="btn small" disabled>
              {t.remove}
            </button>
          </>
        }
        right={
          <>
            <label class="opt-label">{t.customize}</label>
            <select disabled>
              <option>{t.mainTabs}</option>
            </select>
            <ul class="opt-list disabled opt-tree">
              <li class="opt-tree-head">{t.mainTabs}</li>
              {t.tabs.map((tab) => (
                <li>
                  <label>
                    <input type="checkbox" checked disabled /> {tab.label}
                  </label>
                  {tab.groups.length > 0 && (
                    <ul>
                      {tab.groups.map((g) => (
                        <li>{g}</li>
                      ))}
                    </ul>
                  )}
                </li>
              ))}
            </ul>
            <div class="opt-buttons">
              <button class="btn small" disabled>
                {t.newTab}
              </button>
              <button class="btn small" disabled>
                {t.newGroup}
              </button>
              <button class="btn small" disabled>
                {t.rename}
              </button>
            </div>
            <div class="opt-buttons">
              <span class="opt-label">{t.customizations}</span>
              <button class="btn small" disabled>
                {t.reset}
              </button>
              <button class="btn small" disabled>
                {t.importExport}
              </button>
            </div>
          </>
        }
      />
    </div>
  );
}

function LanguagesBlock() {
  const t = to.languages;
  return (
    <div class="opt-block inert" {...inert}>
      <h3 class="opt-section">{t.uiHeading}</h3>
      <p class="opt-note">{t.uiNote}</p>
      <div class="opt-list-row">
        <ul class="opt-list disabled">
          {t.uiList.map((l) => (
            <li>{l}</li>
          ))}
        </ul>
        <div class="opt-buttons column">
          {t.uiButtons.map((b) => (
            <button class="btn small" disabled>
              {b}
            </button>
          ))}
        </div>
      </div>
      <h3 class="opt-section">{t.editHeading}</h3>
      <p class="opt-note">{t.editNote}</p>
      <div class="opt-list-row">
        <ul class="opt-list disabled">
          {t.editList.map(([l, state]) => (
            <li>
              {l} <span class="opt-dim">{state}</span>
            </li>
          ))}
        </ul>
        <div class="opt-buttons column">
          {t.editButtons.map((b) => (
            <button class="btn small" disabled>
              {b}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

function AddinsBlock() {
  const t = to.addins;
  return (
    <div class="opt-block inert" {...inert}>
      <h3 class="opt-section">{t.heading}</h3>
      <table class="opt-table">
        <thead>
          <tr>
            {t.columns.map((c) => (
              <th>{c}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {t.groups.map(([g, none]) => (
            <>
              <tr>
                <td colSpan={3} class="opt-table-group">
                  {g}
                </td>
              </tr>
              <tr>
                <td colSpan={3} class="opt-dim">
                  {none}
                </td>
              </tr>
            </>
          ))}
        </tbody>
      </table>
      <p class="opt-note">{t.note}</p>
      <div class="opt-row inert">
        <span class="opt-label">{t.manage}</span>
        <select disabled>
          <option>{t.manageList}</option>
        </select>
        <button class="btn small" disabled>
          {t.go}
        </button>
      </div>
    </div>
  );
}

function TrustBlock({ ws }: { ws: Workspace }) {
  const t = to.trust;
  const [codes, setCodes] = useState<string[] | null>(null);
  useEffect(() => {
    let live = true;
    void ws.bridge.request<{ codes: string[] }>('options.trusted.list').then((r) => live && setCodes(r.ok ? r.value.codes : []));
    return () => {
      live = false;
    };
  }, [ws]);
  const remove = async (digest: string) => {
    const r = await ws.bridge.request<{ codes: string[] }>('options.trusted.remove', { digest });
    if (r.ok) setCodes(r.value.codes);
  };
  return (
    <div class="opt-block">
      <h3 class="opt-section">{t.heading}</h3>
      <div class="opt-callout">
        <span class="opt-lock" aria-hidden="true">
          <Lock />
        </span>
        <div>
          <b>{t.dataStays}</b>
          <p class="opt-note">{t.dataNote}</p>
        </div>
      </div>
      <h3 class="opt-section">{t.centreHeading}</h3>
      <div class="opt-row inert" title={inertTips.none}>
        <span class="opt-label">{t.centreRow}</span>
        <button class="btn small" disabled>
          {t.centreButton}
        </button>
      </div>
      <p class="opt-note">{t.macros}</p>
      <h3 class="opt-section">{t.codesHeading}</h3>
      <p class="opt-note">{t.codesNote}</p>
      <ul class="opt-codes" data-testid="trusted-codes">
        {codes && codes.length === 0 && <li class="opt-dim">{t.codesEmpty}</li>}
        {codes?.map((d) => (
          <li data-digest={d}>
            <code title={d}>{d.length > 24 ? `${d.slice(0, 24)}…` : d}</code>
            <button class="btn small" data-testid="trusted-remove" onClick={() => void remove(d)}>
              {t.codeRemove}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
