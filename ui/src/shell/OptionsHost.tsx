import { useEffect, useState } from 'preact/hooks';
import type { Workspace } from '../state/workspace';
import { OptionsDialog } from './OptionsDialog';
import type { Settings } from './options-pages';
import { optionsRequests } from './options-requests';

/**
 * Shows the options dialog when asked, opened on a fresh copy of the live settings, and carries out the
 * settings the page itself applies: the motion mark of the document.
 */
export function OptionsHost({ ws }: { ws: Workspace }) {
  const [open, setOpen] = useState<{ page?: string; settings: Settings } | null>(null);
  useEffect(() => {
    const sub = optionsRequests.on(async ({ page }) => {
      const settings = await ws.settings();
      if (settings) setOpen({ page, settings });
    });
    return () => sub.dispose();
  }, [ws]);
  useEffect(() => {
    const apply = (s: Settings) => {
      document.documentElement.dataset.motion = s.animations === false ? 'off' : 'on';
    };
    if (ws.liveSettings) apply(ws.liveSettings);
    const sub = ws.live.on(apply);
    return () => sub.dispose();
  }, [ws]);
  if (!open) return null;
  const state = ws.store.state;
  return (
    <OptionsDialog
      ws={ws}
      settings={open.settings}
      page={open.page}
      documentName={state.session?.documentName ?? ''}
      sheetName={state.sheet?.name ?? ''}
      onClose={() => setOpen(null)}
    />
  );
}
