import { Emitter } from '../base/events';

/** Asks for the options dialog, on a page (default "genel"). */
export const optionsRequests = new Emitter<{ page?: string }>();
