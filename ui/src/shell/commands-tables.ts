// Tables: the selection becomes a table with a header row, banded rows and a name.
import type { Command } from './commands';
import { rt } from '../locale/tr-ribbon';

/** What the log says when the engine refuses a table (the user sees nothing else). */
const TABLE_FAILED = 'Tablo oluşturulamadı';

export const TABLE_COMMANDS: Command[] = [
  {
    id: 'insertTable',
    label: rt.cmd.insertTable ?? 'Tablo',
    icon: 'table',
    group: 'data',
    perform: async (e) => {
      const sheet = e.grid.sheet;
      const ranges = e.grid.selection.ranges;
      const sel = ranges.length ? ranges[ranges.length - 1] : null;
      if (!sheet || !sel) return;
      // From the selection's top-left over its columns, two rows at least: a header and a data row.
      const range = { ...sel, endRow: sel.startRow + Math.max(sel.endRow - sel.startRow, 1) };
      const name = 'Tablo' + String(Date.now()).slice(-4);
      try {
        const r = await e.ws.commandWithSelection('sheet.command.insert-table', { subUnitId: sheet.id, range, name });
        if (!r.ok) console.warn(TABLE_FAILED, r.error);
        else if (!r.value.ok) console.warn(TABLE_FAILED, r.value.message);
      } catch (err) {
        console.warn(TABLE_FAILED, err);
      }
    },
  },
];
