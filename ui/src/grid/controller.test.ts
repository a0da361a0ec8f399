import { describe, expect, it } from 'vitest';
import { Emitter } from '../base/events';
import type { SheetInfo } from '../base/protocol';
import type { Workspace } from '../state/workspace';
import { GridController } from './controller';
import { selectCell } from './selection';

/** A workspace whose engine answers only when the test says so, recording the selections it is told. */
function fakeWorkspace() {
  const told: { row: number; col: number }[] = [];
  let answer: (v: unknown) => void = () => {};
  const ws = {
    cellsChanged: new Emitter(),
    cache: () => null,
    cellInput: async () => '',
    setSelection: (_sheet: string, _ranges: unknown, active: { row: number; col: number }) => told.push(active),
    commandWithSelection: () => new Promise((resolve) => (answer = resolve)),
    refreshSheet: async () => null,
  };
  return { ws: ws as unknown as Workspace, told, answer: (v: unknown) => answer(v) };
}

const sheet = { id: 's1', rowCount: 100, columnCount: 20, rows: [], columns: [], merges: [], rowHeader: {}, columnHeader: {}, selection: { ranges: [], active: { row: 0, col: 0 } } } as unknown as SheetInfo;
const engineAt = (row: number, col: number) => ({ ok: true, value: { ok: true, selection: { sheetId: 's1', ranges: [{ startRow: row, endRow: row, startColumn: col, endColumn: col }], active: { row, col } } } });

describe('an Enter move the user overtakes', () => {
  it('is adopted when nothing happened meanwhile', async () => {
    const { ws, answer } = fakeWorkspace();
    const grid = new GridController(ws);
    grid.setSheet(sheet);
    const move = grid.enterMove('down', 'Enter');
    answer(engineAt(1, 0));
    await move;
    expect(grid.selection.active).toEqual({ row: 1, col: 0 });
  });

  it('leaves the clicked cell and tells the engine again where the user is', async () => {
    const { ws, told, answer } = fakeWorkspace();
    const grid = new GridController(ws);
    grid.setSheet(sheet);
    const move = grid.enterMove('down', 'Enter');
    grid.select(selectCell(5, 3, []));
    answer(engineAt(1, 0));
    await move;
    expect(grid.selection.active).toEqual({ row: 5, col: 3 });
    // The last word the engine heard is the user's cell, after its own move.
    expect(told.at(-1)).toEqual({ row: 5, col: 3 });
    expect(told.length).toBe(2);
  });
});
