// "Web'den": the engine fetches the address and answers with an event once the rows are on a sheet.
import type { Workspace } from '../state/workspace';

export interface WebImportResult {
  ok: boolean;
  rows: number;
  message: string;
}

interface WebImportEvent extends WebImportResult {
  requestId: number;
}

export const WEB_IMPORT_STARTED = "Web'den veri alınıyor…";

/** Fetches `address` into a new sheet; the status line says what happened. */
export async function importFromWeb(ws: Workspace, address: string): Promise<WebImportResult> {
  ws.setStatus(WEB_IMPORT_STARTED);
  const early = new Map<number, WebImportEvent>();
  let want: number | null = null;
  let resolve!: (r: WebImportResult) => void;
  const done = new Promise<WebImportResult>((r) => (resolve = r));
  // The answer may come before the request's reply does: keep it until the id is known.
  const sub = ws.bridge.on<WebImportEvent>('data.webImport', (ev) => {
    if (want === ev.requestId) resolve(ev);
    else early.set(ev.requestId, ev);
  });
  try {
    const r = await ws.bridge.request<{ requestId: number }>('data.importFromWeb', { address });
    if (!r.ok) {
      const failed = { ok: false, rows: 0, message: `Alınamadı (CORS/ağ): ${r.error.message}` };
      ws.setStatus(failed.message);
      return failed;
    }
    want = r.value.requestId;
    const already = early.get(want);
    if (already) resolve(already);
    const result = await done;
    ws.setStatus(result.message);
    return { ok: result.ok, rows: result.rows, message: result.message };
  } finally {
    sub.dispose();
  }
}
