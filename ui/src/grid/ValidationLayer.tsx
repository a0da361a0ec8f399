import { useEffect, useState } from 'preact/hooks';
import { Emitter } from '../base/events';
import { tr } from '../locale/tr';
import type { GridController } from './controller';

const T = tr.data.validation;

/** The rule of a cell as the engine shows it (validation.cell). */
export interface CellRule {
  uid?: string;
  type?: string;
  operator?: string;
  formula1?: string | number;
  formula2?: string | number;
  items?: string[];
  ranges?: { startRow: number; startColumn: number; endRow: number; endColumn: number }[];
  allowBlank?: boolean;
  showDropDown?: boolean;
  showInputMessage?: boolean;
  showErrorMessage?: boolean;
  errorStyle?: string;
  errorTitle?: string;
  error?: string;
  promptTitle?: string;
  prompt?: string;
}

interface CellInfo {
  row: number;
  col: number;
  sheetId: string;
  rule: CellRule | null;
  choices: string[];
}

/** Circled invalid cells of a sheet, set by the validation dialog (empty list clears). */
export const validationCircles = new Emitter<{ sheetId: string; cells: [number, number][] } | null>();

/** Where a cell is in host pixels, or null when it is out of view. */
function cellRect(grid: GridController, row: number, col: number) {
  const layout = grid.layout();
  const z = grid.sheet?.zoomRatio || 1;
  const merge = grid.sheet?.merges.find((m) => row >= m.startRow && row <= m.endRow && col >= m.startColumn && col <= m.endColumn);
  const r = layout.rangeRect(merge ?? { startRow: row, startColumn: col, endRow: row, endColumn: col });
  const { headerWidth, headerHeight } = layout.input;
  if (r.x + r.w <= headerWidth || r.y + r.h <= headerHeight || r.x >= grid.viewWidth || r.y >= grid.viewHeight) return null;
  return { left: r.x * z, top: r.y * z, width: r.w * z, height: r.h * z };
}

/**
 * What data validation shows over the grid: the drop-down arrow and list of
 * the active cell's list rule, its input message, and the circles around
 * invalid data.
 */
export function ValidationLayer({ grid }: { grid: GridController }) {
  const [info, setInfo] = useState<CellInfo | null>(null);
  const [open, setOpen] = useState(false);
  const [circles, setCircles] = useState<{ sheetId: string; cells: [number, number][] } | null>(null);
  const [, setTick] = useState(0);

  useEffect(() => {
    let ticket = 0;
    let last = '';
    const load = async (force: boolean) => {
      const sheet = grid.sheet;
      if (!sheet) return setInfo(null);
      const { row, col } = grid.selection.active;
      const key = `${sheet.id}:${row}:${col}`;
      if (!force && key === last) return;
      last = key;
      setOpen(false);
      const mine = ++ticket;
      const r = await grid.ws.bridge.request<{ rule: CellRule | null; choices?: string[] }>('validation.cell', { sheetId: sheet.id, row, col });
      if (mine !== ticket) return;
      setInfo(r.ok ? { row, col, sheetId: sheet.id, rule: r.value.rule, choices: r.value.choices ?? [] } : null);
    };
    // Circles follow the values: after an edit the invalid cells are asked for again.
    let circled: { sheetId: string; cells: [number, number][] } | null = null;
    const refreshCircles = async () => {
      const sheet = grid.sheet;
      if (!circled || !sheet || circled.sheetId !== sheet.id) return;
      const r = await grid.ws.bridge.request<[number, number][]>('validation.invalid', { sheetId: sheet.id });
      if (r.ok && circled && circled.sheetId === sheet.id) setCircles((circled = { sheetId: sheet.id, cells: r.value }));
    };
    const changed = grid.changed.on((what) => {
      if (what === 'cells') {
        void load(true);
        void refreshCircles();
      } else if (what === 'overlay' || what === 'scroll') {
        void load(false);
      }
      setTick((t) => t + 1);
    });
    const circles = validationCircles.on((c) => setCircles((circled = c && c.cells.length ? c : null)));
    void load(true);
    return () => {
      changed.dispose();
      circles.dispose();
    };
  }, [grid]);

  // An open list closes on Escape or a click elsewhere.
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        setOpen(false);
      }
    };
    const onDown = (e: MouseEvent) => {
      const t = e.target as HTMLElement | null;
      if (!t?.closest('.dv-list, .dv-arrow')) setOpen(false);
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('mousedown', onDown, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('mousedown', onDown, true);
    };
  }, [open]);

  const sheet = grid.sheet;
  if (!sheet) return null;
  const parts = [];
  const rule = info && info.sheetId === sheet.id ? info.rule : null;
  const at = rule && info ? cellRect(grid, info.row, info.col) : null;
  if (rule && info && at && rule.type === 'list' && rule.showDropDown !== false && !grid.edit) {
    const size = Math.min(18, at.height);
    parts.push(
      <button
        key="arrow"
        class="dv-arrow"
        data-testid="dv-arrow"
        title={T.chooseArrow}
        aria-label={T.chooseArrow}
        style={{ left: `${at.left + at.width + 1}px`, top: `${at.top + at.height - size}px`, width: `${size}px`, height: `${size}px` }}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => setOpen(!open)}
      >
        ▾
      </button>,
    );
    if (open) {
      parts.push(
        <ul key="list" class="dv-list" role="listbox" data-testid="dv-list" style={{ left: `${at.left}px`, top: `${at.top + at.height + 1}px`, minWidth: `${at.width}px` }}>
          {info.choices.map((c) => (
            <li
              key={c}
              role="option"
              onMouseDown={(e) => e.preventDefault()}
              onClick={async () => {
                setOpen(false);
                await grid.ws.commitEdit(info.sheetId, info.row, info.col, c);
              }}
            >
              {c}
            </li>
          ))}
        </ul>,
      );
    }
  }
  if (rule && at && !open && rule.showInputMessage !== false && (rule.prompt || rule.promptTitle)) {
    parts.push(
      <div key="prompt" class="dv-prompt" data-testid="dv-prompt" style={{ left: `${at.left + 12}px`, top: `${at.top + at.height + 4}px` }}>
        {rule.promptTitle && <strong>{rule.promptTitle}</strong>}
        {rule.prompt && <div>{rule.prompt}</div>}
      </div>,
    );
  }
  if (circles && circles.sheetId === sheet.id) {
    for (const [row, col] of circles.cells) {
      const r = cellRect(grid, row, col);
      if (!r) continue;
      parts.push(
        <div
          key={`c${row}:${col}`}
          class="dv-circle"
          data-testid="dv-circle"
          style={{ left: `${r.left - 4}px`, top: `${r.top - 3}px`, width: `${r.width + 8}px`, height: `${r.height + 6}px` }}
        />,
      );
    }
  }
  return <>{parts}</>;
}
