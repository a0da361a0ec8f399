import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { GridController } from '../grid/controller';
import { tr } from '../locale/tr';
import { buildEdit, HF_PRESETS, joinSections, MARGIN_KEYS, PAPERS, parseSections, validate, workingState, type HfField, type PageSetupRecord, type Sections, type WorkingState } from './page-setup';
import { pageSetupRequests, type PageSetupTab } from './page-setup-state';

const T = tr.pageSetup;
const TABS: PageSetupTab[] = ['page', 'margins', 'headerFooter', 'sheet'];

function SectionEditor({ field, value, onChange }: { field: HfField; value: Sections; onChange: (s: Sections) => void }) {
  const title = T.editors[field];
  const joined = joinSections(value);
  const preset = HF_PRESETS.findIndex((p) => p.code === joined);
  return (
    <fieldset class="ps-group">
      <legend>{title}</legend>
      <select
        aria-label={title + T.presetSuffix}
        value={preset >= 0 ? String(preset) : 'custom'}
        onChange={(e) => {
          const v = (e.currentTarget as HTMLSelectElement).value;
          if (v !== 'custom') onChange(parseSections(HF_PRESETS[Number(v)].code));
        }}
      >
        {HF_PRESETS.map((p, i) => (
          <option key={p.label} value={String(i)}>
            {p.label}
          </option>
        ))}
        {preset < 0 && <option value="custom">{T.custom}</option>}
      </select>
      <div class="ps-sections">
        {(['left', 'center', 'right'] as const).map((k) => (
          <label key={k}>
            <span>{T.sections[k]}</span>
            <input type="text" aria-label={title + T.sectionSuffix[k]} value={value[k]} onInput={(e) => onChange({ ...value, [k]: (e.currentTarget as HTMLInputElement).value })} />
          </label>
        ))}
      </div>
    </fieldset>
  );
}

/** "Sayfa Yapısı": the active sheet's page setup on four tabs; "Tamam" hands back the changed fields. */
export function PageSetupDialog({
  initialTab,
  value,
  onApply,
  onClose,
}: {
  initialTab: PageSetupTab;
  value: PageSetupRecord;
  onApply: (edit: PageSetupRecord) => void;
  onClose: () => void;
}) {
  const [tab, setTab] = useState<PageSetupTab>(initialTab);
  const [w, setW] = useState<WorkingState>(() => workingState(value));
  const [error, setError] = useState('');
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const set = (patch: Partial<WorkingState>) => setW((cur) => ({ ...cur, ...patch }));

  useLayoutEffect(() => {
    box.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      close.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const apply = () => {
    const bad = validate(w);
    if (bad) {
      setError(bad.message);
      setTab(bad.tab);
      return;
    }
    onApply(buildEdit(value, w));
  };

  const check = (label: string, key: keyof WorkingState) => (
    <label class="ps-check">
      <input type="checkbox" checked={w[key] as boolean} onChange={(e) => set({ [key]: (e.currentTarget as HTMLInputElement).checked } as Partial<WorkingState>)} />
      {label}
    </label>
  );
  const cm = (inches: number) => String(Math.round(inches * 2.54 * 100) / 100);
  const hfEditors: HfField[] = ['header', 'footer', ...(w.differentFirst ? (['firstHeader', 'firstFooter'] as HfField[]) : []), ...(w.differentOddEven ? (['evenHeader', 'evenFooter'] as HfField[]) : [])];

  return (
    <div class="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div class="dialog page-setup" role="dialog" aria-modal="true" aria-label={T.title} data-testid="page-setup-dialog" ref={box} tabIndex={-1}>
        <div class="ps-head">
          <h2 class="dialog-title">{T.title}</h2>
          <button type="button" class="icon-button" aria-label={T.close} onClick={onClose}>
            ×
          </button>
        </div>
        <div class="ps-tabs" role="tablist">
          {TABS.map((t) => (
            <button type="button" role="tab" key={t} aria-selected={tab === t} class={tab === t ? 'on' : ''} onClick={() => setTab(t)}>
              {T.tabs[t]}
            </button>
          ))}
        </div>
        <div class="dialog-body ps-body" role="tabpanel">
          {tab === 'page' && (
            <>
              <fieldset class="ps-group">
                <legend>{T.orientation}</legend>
                <label class="ps-check">
                  <input type="radio" name="ps-orient" checked={w.orientation !== 'landscape'} onChange={() => set({ orientation: 'portrait' })} />
                  {T.portrait}
                </label>
                <label class="ps-check">
                  <input type="radio" name="ps-orient" checked={w.orientation === 'landscape'} onChange={() => set({ orientation: 'landscape' })} />
                  {T.landscape}
                </label>
              </fieldset>
              <fieldset class="ps-group">
                <legend>{T.scaling}</legend>
                <div class="ps-line">
                  <label class="ps-check">
                    <input type="radio" name="ps-mode" checked={w.mode === 'scale'} onChange={() => set({ mode: 'scale' })} />
                    {T.adjust}
                  </label>
                  <input type="number" min={10} max={400} aria-label={T.scaleName} disabled={w.mode !== 'scale'} value={w.scale} onInput={(e) => set({ scale: (e.currentTarget as HTMLInputElement).value })} />
                  <span>{T.normalSize}</span>
                </div>
                <div class="ps-line">
                  <label class="ps-check">
                    <input type="radio" name="ps-mode" checked={w.mode === 'fit'} onChange={() => set({ mode: 'fit' })} />
                    {T.fit}
                  </label>
                  <input type="number" min={0} max={99} aria-label={T.pagesWide} disabled={w.mode !== 'fit'} value={w.fitToWidth} onInput={(e) => set({ fitToWidth: (e.currentTarget as HTMLInputElement).value })} />
                  <span>{T.wideText}</span>
                  <input type="number" min={0} max={99} aria-label={T.pagesTall} disabled={w.mode !== 'fit'} value={w.fitToHeight} onInput={(e) => set({ fitToHeight: (e.currentTarget as HTMLInputElement).value })} />
                  <span>{T.tallText}</span>
                </div>
                <p class="ps-hint">{T.fitHint}</p>
              </fieldset>
              <label class="ps-field">
                <span>{T.paper}</span>
                <select value={w.paper} onChange={(e) => set({ paper: (e.currentTarget as HTMLSelectElement).value })}>
                  {PAPERS.map((p) => (
                    <option key={p} value={p}>
                      {p}
                    </option>
                  ))}
                </select>
              </label>
              <label class="ps-field">
                <span>{T.firstPage}</span>
                <input type="text" placeholder={T.automatic} value={w.firstPage} onInput={(e) => set({ firstPage: (e.currentTarget as HTMLInputElement).value })} />
              </label>
            </>
          )}
          {tab === 'margins' && (
            <>
              <div class="ps-margins">
                {MARGIN_KEYS.map((k) => (
                  <label class="ps-field" key={k}>
                    <span>{T.margins[k] + T.cm}</span>
                    <input
                      type="number"
                      step={0.1}
                      min={0}
                      defaultValue={cm(w.margins[k])}
                      onInput={(e) => {
                        const v = Number((e.currentTarget as HTMLInputElement).value.replace(',', '.'));
                        if (Number.isFinite(v)) setW((cur) => ({ ...cur, margins: { ...cur.margins, [k]: Math.max(0, v / 2.54) } }));
                      }}
                    />
                  </label>
                ))}
              </div>
              <fieldset class="ps-group">
                <legend>{T.center}</legend>
                {check(T.centerH, 'centerHorizontally')}
                {check(T.centerV, 'centerVertically')}
              </fieldset>
            </>
          )}
          {tab === 'headerFooter' && (
            <>
              <fieldset class="ps-group">
                <legend>{T.options}</legend>
                {check(T.differentFirst, 'differentFirst')}
                {check(T.differentOddEven, 'differentOddEven')}
              </fieldset>
              {hfEditors.map((f) => (
                <SectionEditor key={f} field={f} value={w.hf[f]} onChange={(s) => setW((cur) => ({ ...cur, hf: { ...cur.hf, [f]: s } }))} />
              ))}
              <p class="ps-hint">{T.codesHint}</p>
            </>
          )}
          {tab === 'sheet' && (
            <>
              <label class="ps-field">
                <span>{T.printArea}</span>
                <input type="text" placeholder={T.printAreaPlaceholder} value={w.printArea} onInput={(e) => set({ printArea: (e.currentTarget as HTMLInputElement).value })} />
              </label>
              <fieldset class="ps-group">
                <legend>{T.titles}</legend>
                <label class="ps-field">
                  <span>{T.titleRows}</span>
                  <input type="text" placeholder={T.titleRowsPlaceholder} value={w.printTitleRows} onInput={(e) => set({ printTitleRows: (e.currentTarget as HTMLInputElement).value })} />
                </label>
                <label class="ps-field">
                  <span>{T.titleCols}</span>
                  <input type="text" placeholder={T.titleColsPlaceholder} value={w.printTitleColumns} onInput={(e) => set({ printTitleColumns: (e.currentTarget as HTMLInputElement).value })} />
                </label>
              </fieldset>
              <fieldset class="ps-group">
                <legend>{T.print}</legend>
                {check(T.gridlines, 'printGridlines')}
                {check(T.blackAndWhite, 'blackAndWhite')}
                {check(T.draft, 'draft')}
                {check(T.headings, 'printHeadings')}
                <label class="ps-field">
                  <span>{T.comments}</span>
                  <select value={w.comments} onChange={(e) => set({ comments: (e.currentTarget as HTMLSelectElement).value })}>
                    <option value="">{T.commentsNone}</option>
                    <option value="atEnd">{T.commentsAtEnd}</option>
                    <option value="asDisplayed">{T.commentsAsDisplayed}</option>
                  </select>
                </label>
                <label class="ps-field">
                  <span>{T.errors}</span>
                  <select value={w.errors} onChange={(e) => set({ errors: (e.currentTarget as HTMLSelectElement).value })}>
                    <option value="">{T.errorsDisplayed}</option>
                    <option value="blank">{T.errorsBlank}</option>
                    <option value="dash">{T.errorsDash}</option>
                    <option value="NA">{T.errorsNA}</option>
                  </select>
                </label>
              </fieldset>
              <fieldset class="ps-group">
                <legend>{T.pageOrder}</legend>
                <label class="ps-check">
                  <input type="radio" name="ps-order" checked={w.pageOrder !== 'overThenDown'} onChange={() => set({ pageOrder: 'downThenOver' })} />
                  {T.downThenOver}
                </label>
                <label class="ps-check">
                  <input type="radio" name="ps-order" checked={w.pageOrder === 'overThenDown'} onChange={() => set({ pageOrder: 'overThenDown' })} />
                  {T.overThenDown}
                </label>
              </fieldset>
            </>
          )}
          <p class="ps-error" role="alert">
            {error}
          </p>
        </div>
        <div class="dialog-actions">
          <button type="button" class="primary" onClick={apply}>
            {T.ok}
          </button>
          <button type="button" onClick={onClose}>
            {T.cancel}
          </button>
        </div>
      </div>
    </div>
  );
}

/** Opens the dialog on request with the active sheet's effective page setup and applies the edit as one command. */
export function PageSetupHost({ grid }: { grid: GridController }) {
  const [open, setOpen] = useState<{ tab: PageSetupTab; value: PageSetupRecord } | null>(null);
  useEffect(() => {
    const sub = pageSetupRequests.on((tab) => {
      const sheetId = grid.sheet?.id;
      if (!sheetId) return;
      void grid.ws.bridge.request('print.pageSetup', { sheetId }).then((r) => {
        if (r.ok) setOpen({ tab, value: r.value });
      });
    });
    return () => sub.dispose();
  }, [grid]);
  if (!open) return null;
  return (
    <PageSetupDialog
      initialTab={open.tab}
      value={open.value}
      onClose={() => setOpen(null)}
      onApply={(edit) => {
        setOpen(null);
        const sheetId = grid.sheet?.id;
        if (sheetId && Object.keys(edit).length) void grid.ws.command('sheet.command.set-page-setup', { subUnitId: sheetId, edit });
      }}
    />
  );
}
