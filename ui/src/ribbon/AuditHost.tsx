import { useEffect, useState } from 'preact/hooks';
import type { GridController } from '../grid/controller';
import type { Workspace } from '../state/workspace';
import type { AuditMode } from './audit-model';
import { auditRequests } from './audit-requests';
import { AuditPanel } from './AuditPanel';
import { InsertFunctionDialog } from './InsertFunctionDialog';

/**
 * Hosts the formula auditing panel and the insert-function dialog. A new mode
 * replaces the shown one and keeps the watch list; closing discards it.
 */
export function AuditHost({ ws, grid }: { ws: Workspace; grid: GridController }) {
  const [mode, setMode] = useState<AuditMode | null>(null);
  const [watch, setWatch] = useState<string[]>([]);
  const [insert, setInsert] = useState<{ category: string } | null>(null);
  useEffect(() => {
    const sub = auditRequests.on((r) => {
      if (r.kind === 'open') setMode(r.mode);
      else if (r.kind === 'close') {
        setMode(null);
        setWatch([]);
      } else setInsert({ category: r.category ?? '' });
    });
    return () => sub.dispose();
  }, []);
  return (
    <>
      {mode && (
        <AuditPanel
          ws={ws}
          grid={grid}
          mode={mode}
          watch={watch}
          setWatch={setWatch}
          onClose={() => {
            setMode(null);
            setWatch([]);
          }}
        />
      )}
      {insert && <InsertFunctionDialog ws={ws} grid={grid} category={insert.category} onClose={() => setInsert(null)} />}
    </>
  );
}
