// The data tools of the Veri tab: data validation, text to columns, remove duplicates, subtotals.
import { rt } from '../locale/tr-ribbon';
import type { Command } from './commands';
import { dataRequests } from './data-requests';

const data = (id: string, icon: string, perform: Command['perform']): Command => ({ id, label: rt.cmd[id] ?? id, icon, group: 'data', perform });

export const DATA_COMMANDS: Command[] = [
  data('dataValidationPanel', 'validation', () => dataRequests.fire({ kind: 'validation' })),
  // `arg` is the delimiter typed in the ribbon's field, when there is one.
  data('textToColumns', 'columns', (_e, arg) => dataRequests.fire({ kind: 'split', delimiter: typeof arg === 'string' && arg ? arg : undefined })),
  data('removeDuplicates', 'dedupe', () => dataRequests.fire({ kind: 'duplicates' })),
  data('subtotal', 'sigma', () => dataRequests.fire({ kind: 'subtotal' })),
];
