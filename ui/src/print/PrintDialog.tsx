import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { PrintPreview, PrintScope } from '../base/protocol';
import { tr } from '../locale/tr';
import { Dialog } from '../shell/Dialog';
import type { Workspace } from '../state/workspace';
import { clampIndex, copiesOf, fitScale, rangeOf } from './print-panel';
import { printHtml } from './print-frame';

const T = tr.print;
const SCOPES: PrintScope[] = ['active', 'workbook', 'selection'];

/** Print: what to print, copies and pages on the left; the page as it will print on the right. */
export function PrintDialog({ ws, onClose, embedded = false }: { ws: Workspace; onClose: () => void; embedded?: boolean }) {
  const [scope, setScope] = useState<PrintScope>('active');
  const [ignore, setIgnore] = useState(false);
  const [copies, setCopies] = useState('1');
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [collate, setCollate] = useState(true);
  const [index, setIndex] = useState(0);
  const [preview, setPreview] = useState<PrintPreview | null>(null);
  const [busy, setBusy] = useState(false);
  const [showMargins, setShowMargins] = useState(false);
  const [zoom, setZoom] = useState(false);
  const stage = useRef<HTMLDivElement>(null);
  const [stageSize, setStageSize] = useState({ w: 560, h: 520 });

  // The plan is recomputed for every change of what is printed; the shown page stays inside it.
  useEffect(() => {
    let live = true;
    void ws.bridge.request('print.preview', { scope, ignorePrintArea: ignore, index }).then((r) => {
      if (!live || !r.ok) return;
      setPreview(r.value);
      if (r.value.count && r.value.index !== index) setIndex(r.value.index);
    });
    return () => {
      live = false;
    };
  }, [ws, scope, ignore, index]);

  useLayoutEffect(() => {
    const el = stage.current;
    if (!el) return;
    const measure = () => setStageSize({ w: el.clientWidth, h: el.clientHeight });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const count = preview?.count ?? 0;
  const print = async () => {
    if (!count || busy) return;
    setBusy(true);
    try {
      const r = await ws.bridge.request('print.document', {
        scope,
        ignorePrintArea: ignore,
        from: rangeOf(from),
        to: rangeOf(to),
        copies: copiesOf(copies),
        collate,
      });
      if (r.ok && r.value.count) {
        await printHtml(r.value.html);
        onClose();
      }
    } finally {
      setBusy(false);
    }
  };

  const scale = preview && count ? (zoom ? 1 : fitScale(stageSize.w, stageSize.h, preview.width, preview.height)) : 1;
  const go = (step: number) => setIndex((i) => clampIndex(i + step, count));
  const printButton = (
    <button class="btn primary" data-testid="print-go" disabled={!count || busy} onClick={() => void print()}>
      {T.print}
    </button>
  );
  const body = (
      <div class="pr">
        <div class="pr-side">
          {embedded && <div class="pr-go">{printButton}</div>}
          <label class="pr-field">
            <span>{T.copies}</span>
            <input type="number" min={1} max={999} data-testid="print-copies" value={copies} onInput={(e) => setCopies(e.currentTarget.value)} />
          </label>
          <h3 class="pr-heading">
            {T.printer} <span class="pr-info" title={T.printerTip}>i</span>
          </h3>
          <div class="pr-card">
            <strong>{T.systemPrinter}</strong>
            <small>{T.systemPrinterNote}</small>
          </div>
          <h3 class="pr-heading">{T.settings}</h3>
          <select data-testid="print-scope" value={scope} onChange={(e) => setScope(e.currentTarget.value as PrintScope)} title={T.scopes[scope].subtitle}>
            {SCOPES.map((s) => (
              <option key={s} value={s}>
                {T.scopes[s].title}
              </option>
            ))}
          </select>
          <label class="check">
            <input type="checkbox" data-testid="print-ignore-area" checked={ignore} onChange={(e) => setIgnore(e.currentTarget.checked)} />
            <span>{T.ignorePrintArea}</span>
          </label>
          <div class="pr-field">
            <span>{T.pages}</span>
            <input type="number" min={1} placeholder={T.firstPage} aria-label={T.firstPage} data-testid="print-from" value={from} onInput={(e) => setFrom(e.currentTarget.value)} />
            <span>–</span>
            <input type="number" min={1} placeholder={T.lastPage} aria-label={T.lastPage} data-testid="print-to" value={to} onInput={(e) => setTo(e.currentTarget.value)} />
          </div>
          <select data-testid="print-collate" value={collate ? 'yes' : 'no'} onChange={(e) => setCollate(e.currentTarget.value === 'yes')}>
            <option value="yes">{T.collated.title}</option>
            <option value="no">{T.uncollated.title}</option>
          </select>
          <small class="pr-note">{collate ? T.collated.subtitle : T.uncollated.subtitle}</small>
        </div>
        <div class="pr-main">
          <div class="pr-stage" ref={stage} data-testid="print-stage">
            {preview && count ? (
              <div class="pr-page" style={{ width: `${preview.width * scale}px`, height: `${preview.height * scale}px` }}>
                <iframe
                  title={T.title}
                  sandbox=""
                  data-testid="print-preview"
                  srcdoc={preview.html}
                  style={{ width: `${preview.width}px`, height: `${preview.height}px`, transform: `scale(${scale})` }}
                />
                {showMargins && preview.margins && (
                  <div
                    class="pr-margins"
                    style={{
                      left: `${preview.margins.left * scale}px`,
                      right: `${preview.margins.right * scale}px`,
                      top: `${preview.margins.top * scale}px`,
                      bottom: `${preview.margins.bottom * scale}px`,
                    }}
                  />
                )}
              </div>
            ) : preview ? (
              <p class="pr-empty" data-testid="print-empty">{T.nothing}</p>
            ) : null}
          </div>
          <div class="pr-nav">
            <button class="btn small" title={T.previous} aria-label={T.previous} disabled={index <= 0} onClick={() => go(-1)}>◀</button>
            <input
              type="number"
              min={1}
              max={count}
              aria-label={T.pageNumber}
              data-testid="print-page"
              value={count ? index + 1 : 0}
              onChange={(e) => {
                const n = rangeOf(e.currentTarget.value);
                if (n) setIndex(clampIndex(n - 1, count));
              }}
            />
            <span data-testid="print-count">/ {count}</span>
            <button class="btn small" title={T.next} aria-label={T.next} disabled={index >= count - 1} onClick={() => go(1)}>▶</button>
            <label class="check">
              <input type="checkbox" checked={showMargins} onChange={(e) => setShowMargins(e.currentTarget.checked)} />
              <span>{T.showMargins}</span>
            </label>
            <label class="check">
              <input type="checkbox" checked={zoom} onChange={(e) => setZoom(e.currentTarget.checked)} />
              <span>{T.zoomToPage}</span>
            </label>
          </div>
        </div>
      </div>
  );
  // Inside the file screen the page is the print panel itself; elsewhere a dialog carries it.
  if (embedded) return <div class="pr-embedded" data-testid="print-dialog">{body}</div>;
  return (
    <Dialog
      title={T.title}
      testId="print-dialog"
      onCancel={onClose}
      focus="[data-testid=print-go]"
      actions={
        <>
          <button class="btn" onClick={onClose}>{T.close}</button>
          {printButton}
        </>
      }
    >
      {body}
    </Dialog>
  );
}
