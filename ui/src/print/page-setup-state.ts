import { Emitter } from '../base/events';

export type PageSetupTab = 'page' | 'margins' | 'headerFooter' | 'sheet';

/** Asks the window to open the page setup dialog on a tab. */
export const pageSetupRequests = new Emitter<PageSetupTab>();

export function openPageSetup(tab: PageSetupTab = 'page'): void {
  pageSetupRequests.fire(tab);
}
