import { useEffect, useState } from 'preact/hooks';
import type { CellFunctionState } from '../base/protocol';
import type { Workspace } from '../state/workspace';
import { FunctionsPanel } from './FunctionsPanel';
import { codeRequests } from './requests';
import { ScriptPanel } from './ScriptPanel';

interface ScriptOpening {
  key: number;
  mode: 'edit' | 'list';
  name?: string;
  code?: string;
}

/** The script panel and the Python functions panel, opened by requests from the rest of the window. */
export function CodePanels({ ws, cellFunctions }: { ws: Workspace; cellFunctions: CellFunctionState | null }) {
  const [script, setScript] = useState<ScriptOpening | null>(null);
  const [functionsOpen, setFunctionsOpen] = useState(false);
  const [draft, setDraft] = useState<{ code: string } | null>(null);

  useEffect(() => {
    const sub = codeRequests.on((r) => {
      if (r.kind === 'script') {
        // Every opening request makes the panel afresh.
        setScript((s) => ({ key: (s?.key ?? 0) + 1, mode: r.mode, name: r.name, code: r.code }));
      } else {
        if (r.draft !== undefined) {
          setDraft({ code: r.draft });
          setFunctionsOpen(true);
        } else {
          setFunctionsOpen((open) => (r.toggle ? !open : true));
        }
      }
    });
    return () => sub.dispose();
  }, []);

  // A load error or names skipped for clashing with built-in functions open the panel by themselves.
  const status = cellFunctions?.status;
  const skipped = cellFunctions?.skipped.length ?? 0;
  useEffect(() => {
    if (status === 'error' || skipped > 0) setFunctionsOpen(true);
  }, [status, skipped]);

  return (
    <>
      {functionsOpen && <FunctionsPanel ws={ws} state={cellFunctions} draft={draft} onClose={() => {
            setFunctionsOpen(false);
            setDraft(null);
          }} />}
      {script && <ScriptPanel key={script.key} ws={ws} mode={script.mode} name={script.name} code={script.code} onClose={() => setScript(null)} />}
    </>
  );
}
