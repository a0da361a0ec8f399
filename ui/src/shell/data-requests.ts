import { Emitter } from '../base/events';

/** The data tools' dialogs, asked for by the ribbon and the context menu. */
export type DataRequest = { kind: 'validation' } | { kind: 'duplicates' } | { kind: 'split'; delimiter?: string } | { kind: 'subtotal' };

export const dataRequests = new Emitter<DataRequest>();
