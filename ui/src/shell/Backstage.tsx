import type { ComponentChildren, ComponentType } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { ArrowLeft, CircleQuestionMark, CircleUser, FileOutput, FileSpreadsheet, FileX, FolderOpen, House, Info, Lock, Printer, Save, SaveAll, Search, Settings, CloudOff, FilePlus, Sheet } from 'lucide-preact';
import type { RecentFile, SessionState } from '../base/protocol';
import { tr } from '../locale/tr';
import { tb } from '../locale/tr-backstage';
import { PrintDialog } from '../print/PrintDialog';
import type { Workspace } from '../state/workspace';
import { commandById, isEnabled, runCommand, type CommandEnv } from './commands';
import {
  avatarLetter,
  filterComponents,
  greeting,
  infoRows,
  KEY_COMPONENTS,
  openedAtText,
  readComponents,
  sourceCounts,
  versionOf,
  type Component,
  type Section,
  type WorkbookFacts,
} from './backstage-model';
import { Logo } from './icons';

type Icon = ComponentType<{ size?: number; strokeWidth?: number; 'aria-hidden'?: boolean | 'true' }>;

/** The options dialog is another screen's; its command may not exist in every build. */
export const OPTIONS_COMMAND = 'openOptions';

interface RailItem {
  id: keyof typeof tb.rail;
  icon: Icon;
  /** A section shows a page; an action runs and closes the screen. */
  section?: Section;
  separator?: boolean;
  /** Pushed to the bottom of the rail. */
  bottom?: boolean;
}

const RAIL: RailItem[] = [
  { id: 'giris', icon: House, section: 'giris' },
  { id: 'yeni', icon: FilePlus, section: 'yeni' },
  { id: 'ac', icon: FolderOpen, section: 'ac' },
  { id: 'bilgi', icon: Info, section: 'bilgi', separator: true },
  { id: 'kaydet', icon: Save },
  { id: 'farkliKaydet', icon: SaveAll },
  { id: 'yazdir', icon: Printer, section: 'yazdir' },
  { id: 'disariAktar', icon: FileOutput, section: 'disariAktar' },
  { id: 'kapat', icon: FileX, separator: true },
  { id: 'hakkinda', icon: CircleQuestionMark, section: 'hakkinda', separator: true },
  { id: 'hesap', icon: CircleUser, section: 'hesap', separator: true, bottom: true },
  { id: 'secenekler', icon: Settings },
];

type Recent = RecentFile;

const iconAttrs = { width: 28, height: 28, viewBox: '0 0 16 16', fill: 'none', stroke: 'currentColor', 'stroke-width': 1.2, 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true', class: 'template-icon' } as const;

/** Template icons are drawn, not taken from a font: a font without the glyph shows an empty box. */
const TEMPLATE_ICONS: Record<string, () => preact.JSX.Element> = {
  bos: () => <svg {...iconAttrs}><path d="M8 3.5v9M3.5 8h9" /></svg>,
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

/** A large button of the pages: icon, title and a line below. */
function BigButton({ icon: I, title, line, action, disabled, onClick }: { icon: Icon; title: string; line: string; action: string; disabled?: boolean; onClick?: () => void }) {
  return (
    <button class="bs-big" data-action={action} disabled={disabled} onClick={onClick}>
      <span class="bs-big-icon"><I size={26} strokeWidth={1.4} aria-hidden="true" /></span>
      <span class="bs-big-text">
        <strong>{title}</strong>
        <small>{line}</small>
      </span>
    </button>
  );
}

function Templates({ onPick }: { onPick: (id: string) => void }) {
  return (
    <div class="bs-templates" data-testid="backstage-templates">
      {tb.templates.map((t) => (
        <button key={t.id} class={`bs-template bs-template-${t.id}`} data-template={t.id} title={t.description} onClick={() => onPick(t.id)}>
          <span class="bs-template-thumb">{templateIcon(t.id)}</span>
          <span class="bs-template-label">{t.label}</span>
          <small class="bs-template-desc">{t.description}</small>
        </button>
      ))}
    </div>
  );
}

function RecentList({ recent, onOpen }: { recent: Recent[] | null; onOpen: () => void }) {
  const t = tb.recent;
  if (recent === null) return null;
  if (!recent.length) {
    return (
      <p class="bs-empty" data-testid="recent-empty">
        {t.empty}
        <button class="bs-link" data-action="open-link" onClick={onOpen}>{t.emptyLink}</button>
      </p>
    );
  }
  return (
    <table class="bs-recent" data-testid="recent-list">
      <thead>
        <tr><th colSpan={2}>{t.name}</th><th>{t.openedAt}</th></tr>
      </thead>
      <tbody>
        {recent.map((r) => (
          <tr key={`${r.name}-${r.openedAt}`} class="bs-recent-row" data-recent={r.name} title={t.tooltip} tabIndex={0} onClick={onOpen} onKeyDown={(e) => e.key === 'Enter' && onOpen()}>
            <td class="bs-recent-icon" aria-hidden="true"><Sheet size={18} strokeWidth={1.4} aria-hidden="true" /></td>
            <td class="bs-recent-name">{r.name}</td>
            <td class="bs-recent-time">{openedAtText(r.openedAt)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Page({ title, children, wide }: { title: string; children: ComponentChildren; wide?: boolean }) {
  return (
    <div class={`bs-page${wide ? ' wide' : ''}`}>
      <h1 class="bs-title">{title}</h1>
      {children}
    </div>
  );
}

function AccountPage({ ws, session }: { ws: Workspace; session: SessionState }) {
  const t = tb.account;
  const [name, setName] = useState<string | null>(null);
  const [theme, setTheme] = useState<string>('system');
  useEffect(() => {
    void ws.settings().then((s) => {
      setName(typeof s?.displayName === 'string' ? s.displayName : '');
      if (typeof s?.theme === 'string') setTheme(s.theme);
    });
  }, [ws]);
  return (
    <Page title={t.title}>
      <div class="bs-account">
        <div class="bs-avatar" data-testid="account-avatar" aria-hidden="true">{avatarLetter(name ?? '')}</div>
        <label class="bs-field">
          <span>{t.displayName}</span>
          <input
            type="text"
            data-testid="account-name"
            placeholder={t.displayNamePlaceholder}
            maxLength={120}
            spellcheck={false}
            autocomplete="off"
            value={name ?? ''}
            disabled={name === null}
            onInput={(e) => {
              const v = e.currentTarget.value;
              setName(v);
              void ws.updateSettings({ displayName: v });
            }}
          />
          <small>
            {t.displayNameNote[0]}
            <b>{t.displayNameNote[1]}</b>
            {t.displayNameNote[2]}
          </small>
        </label>
      </div>
      <h2 class="bs-heading">{t.product}</h2>
      <table class="bs-facts">
        <tbody>
          <tr><th>{t.product}</th><td>{t.productName}</td></tr>
          <tr><th>{t.version}</th><td data-testid="account-version">{t.versionText(session.appVersion || '0.2.2')}</td></tr>
        </tbody>
      </table>
      <h2 class="bs-heading">{t.theme}</h2>
      <div class="bs-switch" role="radiogroup" aria-label={t.theme} data-testid="theme-switch">
        {t.themes.map((o) => (
          <button
            key={o.value}
            role="radio"
            aria-checked={theme === o.value}
            data-theme-choice={o.value}
            title={o.tooltip}
            onClick={() => {
              setTheme(o.value);
              void ws.updateSettings({ theme: o.value });
            }}
          >
            {o.label}
          </button>
        ))}
      </div>
      <h2 class="bs-heading">{t.privacy}</h2>
      <div class="bs-privacy">
        <Lock size={20} strokeWidth={1.5} aria-hidden="true" />
        <div>
          <b>{t.privacyLead}</b>
          <p>{t.privacyNote}</p>
        </div>
      </div>
      <BigButton icon={CloudOff} title={t.signIn} line={t.signInLine} action="sign-in" disabled />
    </Page>
  );
}

/** The component list served with the program; a failed load is an empty list. */
function useComponents(): Component[] | null {
  const [list, setList] = useState<Component[] | null>(null);
  useEffect(() => {
    let live = true;
    fetch('third-party.json')
      .then((r) => (r.ok ? r.json() : []))
      .catch(() => [])
      .then((data) => live && setList(readComponents(data)));
    return () => {
      live = false;
    };
  }, []);
  return list;
}

function AboutPage({ session, components, onLicences }: { session: SessionState; components: Component[] | null; onLicences: () => void }) {
  const t = tb.about;
  return (
    <Page title={t.title}>
      <div class="bs-about-head">
        <Logo />
        <p class="bs-about-product">
          {t.product}
          <span class="bs-muted">{t.version(session.appVersion || '0.2.2')}</span>
        </p>
      </div>
      <p class="bs-note">{t.owner(tr.feedbackAddress)}</p>
      <h2 class="bs-heading">{t.heading}</h2>
      <table class="bs-components" data-testid="key-components">
        <tbody>
          {KEY_COMPONENTS.map((c) => {
            const version = components ? versionOf(components, c.lookup) : undefined;
            return (
              <tr key={c.name}>
                <th>{c.name}{version && <span class="bs-muted"> {version}</span>}</th>
                <td class="bs-licence">{c.license}</td>
                <td>{c.description}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <p class="bs-note" data-testid="components-total">
        {components === null ? (
          t.loading
        ) : (
          <>
            {t.total(components.length)}
            {components.length > 0 && (
              <button class="bs-link" data-action="licences" onClick={onLicences}>{t.showAll}</button>
            )}
          </>
        )}
      </p>
    </Page>
  );
}

function LicencesPage({ components, onBack }: { components: Component[]; onBack: () => void }) {
  const t = tb.licences;
  const [source, setSource] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const rows = filterComponents(components, source, query);
  return (
    <Page title={t.title} wide>
      <button class="bs-link bs-back-link" data-action="about" onClick={onBack}>{t.back}</button>
      <div class="bs-filter">
        <div class="bs-tabs" role="tablist">
          <button role="tab" aria-selected={source === null} data-source="all" onClick={() => setSource(null)}>{t.all(components.length)}</button>
          {sourceCounts(components).map((s) => (
            <button key={s.source} role="tab" aria-selected={source === s.source} data-source={s.source} onClick={() => setSource(s.source)}>
              {t.sourceTab(t.sources[s.source] ?? s.source, s.count)}
            </button>
          ))}
        </div>
        <label class="bs-search">
          <Search size={14} strokeWidth={1.5} aria-hidden="true" />
          <input type="search" placeholder={t.search} aria-label={t.search} data-testid="licence-search" value={query} onInput={(e) => setQuery(e.currentTarget.value)} />
        </label>
      </div>
      <a class="bs-link" href="THIRD_PARTY_NOTICES.txt" target="_blank" rel="noopener" data-testid="notices-link">{t.notices}</a>
      {rows.length ? (
        <table class="bs-components bs-licence-table" data-testid="licence-rows">
          <thead>
            <tr><th>{t.name}</th><th>{t.version}</th><th>{t.licence}</th></tr>
          </thead>
          <tbody>
            {rows.map((c) => (
              <tr key={c.name} data-component={c.name}>
                <td>{c.name}</td>
                <td class="bs-muted">{c.version ?? ''}</td>
                <td class="bs-licence">{c.license}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        <p class="bs-empty" data-testid="licence-none">{t.none}</p>
      )}
    </Page>
  );
}

/**
 * The file screen over the whole window: a rail of sections and actions on the left, the page on the right.
 * Escape or the back arrow closes it; every action closes it before it runs.
 */
export function Backstage({
  ws,
  env,
  session,
  initial,
  request = 0,
  onClose,
}: {
  ws: Workspace;
  env: CommandEnv;
  session: SessionState;
  initial: Section;
  /** Counts the requests to show the screen: a new one shows `initial` again. */
  request?: number;
  onClose: () => void;
}) {
  const [section, setSection] = useState<Section>(initial);
  // Asked again while open (Ctrl+P on another page): the asked page shows.
  useEffect(() => setSection(initial), [initial, request]);
  const [recent, setRecent] = useState<Recent[] | null>(null);
  const [facts, setFacts] = useState<WorkbookFacts | null>(null);
  const components = useComponents();
  const root = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    void ws.bridge.request('session.recentFiles').then((r) => setRecent(r.ok && Array.isArray(r.value) ? r.value : []));
  }, [ws]);
  useEffect(() => {
    if (section !== 'bilgi') return;
    void ws.bridge.request('session.info').then((r) => r.ok && setFacts(r.value));
  }, [ws, section, session.memoryCount, session.documentName]);

  // Escape closes the screen and nothing else; Tab stays inside it.
  useLayoutEffect(() => {
    const back = document.activeElement as HTMLElement | null;
    root.current?.querySelector<HTMLElement>('.bs-rail [aria-current=page]')?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        close.current();
        return;
      }
      if (e.key === 'Tab' && root.current) {
        const items = [...root.current.querySelectorAll<HTMLElement>('button:not([disabled]), input:not([disabled]), select, a[href], [tabindex="0"]')].filter(
          (el) => el.offsetParent !== null,
        );
        if (!items.length) return;
        const first = items[0];
        const last = items[items.length - 1];
        const inside = root.current.contains(document.activeElement);
        if (!inside || (e.shiftKey && document.activeElement === first)) {
          e.preventDefault();
          (e.shiftKey ? last : first).focus();
        } else if (!e.shiftKey && document.activeElement === last) {
          e.preventDefault();
          first.focus();
        }
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      back?.focus({ preventScroll: true });
    };
  }, []);

  /** Closes the screen, then runs the action. */
  const act = (fn: () => void) => () => {
    onClose();
    fn();
  };
  const app = env.app;
  const openDialog = act(app.open);
  const pickTemplate = (id: string) => (id === 'bos' ? act(app.newBook)() : act(() => app.applyTemplate(id))());
  const options = commandById.get(OPTIONS_COMMAND);
  const optionsEnabled = !!options && isEnabled(options, env);
  const ACTIONS: Partial<Record<RailItem['id'], () => void>> = {
    kaydet: act(app.save),
    farkliKaydet: act(app.saveAs),
    kapat: act(app.newBook),
    secenekler: act(() => runCommand(env, OPTIONS_COMMAND, 'genel')),
  };
  const fileBusy = session.busy;

  const onRailKey = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const items = [...(root.current?.querySelectorAll<HTMLElement>('.bs-rail button:not([disabled])') ?? [])];
    const i = items.indexOf(document.activeElement as HTMLElement);
    if (i < 0) return;
    e.preventDefault();
    items[(i + (e.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length].focus();
  };

  let page: preact.JSX.Element;
  switch (section) {
    case 'giris':
      page = (
        <Page title={greeting(new Date().getHours())}>
          <h2 class="bs-heading">{tb.newHeading}</h2>
          <Templates onPick={pickTemplate} />
          <h2 class="bs-heading">{tb.recentHeading}</h2>
          <RecentList recent={recent} onOpen={openDialog} />
        </Page>
      );
      break;
    case 'yeni':
      page = (
        <Page title={tb.newHeading}>
          <Templates onPick={pickTemplate} />
        </Page>
      );
      break;
    case 'ac':
      page = (
        <Page title={tb.open.title}>
          <BigButton icon={FolderOpen} title={tb.open.browse} line={tb.open.browseLine} action="browse" disabled={fileBusy} onClick={openDialog} />
          <h2 class="bs-heading">{tb.recentHeading}</h2>
          <RecentList recent={recent} onOpen={openDialog} />
        </Page>
      );
      break;
    case 'bilgi':
      page = (
        <Page title={tb.info.title}>
          <p class="bs-docname" data-testid="info-name">{facts?.documentName || session.documentName}</p>
          <table class="bs-facts" data-testid="info-table">
            <tbody>
              {facts &&
                infoRows(facts).map(([label, value]) => (
                  <tr key={label}>
                    <th>{label}</th>
                    <td>{value}</td>
                  </tr>
                ))}
            </tbody>
          </table>
        </Page>
      );
      break;
    case 'yazdir':
      page = (
        <div class="bs-page wide bs-print">
          <h1 class="bs-title">{tb.print.title}</h1>
          <PrintDialog ws={ws} onClose={onClose} embedded />
        </div>
      );
      break;
    case 'disariAktar': {
      const t = tb.export;
      page = (
        <Page title={t.title}>
          <div class="bs-bigs">
            <BigButton icon={FileSpreadsheet} title={t.csv} line={t.csvLine} action="export-csv" disabled={fileBusy} onClick={act(app.exportCsv)} />
            <BigButton icon={Save} title={t.telvo} line={t.telvoLine} action="export-telvo" disabled={fileBusy} onClick={act(app.saveTelvo)} />
            <BigButton icon={Printer} title={t.pdf} line={t.pdfLine} action="export-pdf" onClick={() => setSection('yazdir')} />
          </div>
        </Page>
      );
      break;
    }
    case 'hakkinda':
      page = <AboutPage session={session} components={components} onLicences={() => setSection('lisanslar')} />;
      break;
    case 'lisanslar':
      page = <LicencesPage components={components ?? []} onBack={() => setSection('hakkinda')} />;
      break;
    case 'hesap':
      page = <AccountPage ws={ws} session={session} />;
      break;
  }

  const current = section === 'lisanslar' ? 'hakkinda' : section;
  return (
    <div class="backstage" role="dialog" aria-modal="true" aria-label={tb.label} data-testid="backstage" data-section={section} ref={root}>
      <nav class="bs-rail" aria-label={tb.label} onKeyDown={onRailKey}>
        <button class="bs-back" title={tb.back} aria-label={tb.back} data-rail="back" onClick={onClose}>
          <ArrowLeft size={20} strokeWidth={1.6} aria-hidden="true" />
        </button>
        {RAIL.map((item) => {
          const I = item.icon;
          const isSection = !!item.section;
          const disabled = isSection ? false : item.id === 'secenekler' ? !optionsEnabled : fileBusy;
          return [
            item.bottom ? <div key={`${item.id}-space`} class="bs-rail-space" /> : null,
            item.separator ? <div key={`${item.id}-sep`} class="bs-rail-sep" role="separator" /> : null,
            <button
              key={item.id}
              class="bs-rail-item"
              data-rail={item.id}
              aria-current={isSection && item.section === current ? 'page' : undefined}
              disabled={disabled}
              title={item.id === 'secenekler' && !options ? tb.optionsLater : undefined}
              onClick={() => (isSection ? setSection(item.section!) : ACTIONS[item.id]?.())}
            >
              <I size={17} strokeWidth={1.5} aria-hidden="true" />
              <span>{tb.rail[item.id]}</span>
            </button>,
          ];
        })}
      </nav>
      <section class="bs-main" data-testid="backstage-page">
        {page}
      </section>
    </div>
  );
}
