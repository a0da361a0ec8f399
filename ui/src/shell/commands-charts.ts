// Charts from the insert tab and the page setup dialog from the page layout tab.
import { insertChartFromSelection } from '../charts/ChartPanel';
import type { ChartType } from '../charts/chart-spec';
import { setChartUi } from '../charts/chart-state';
import { openPageSetup, type PageSetupTab } from '../print/page-setup-state';
import type { Command } from './commands';

const insert = (id: string, label: string, icon: string, type: ChartType): Command => ({
  id,
  label,
  icon,
  group: 'edit',
  perform: async (env) => {
    const error = await insertChartFromSelection(env.grid, type);
    setChartUi({ panelOpen: true, panelType: type, error });
  },
});

const pageSetup = (id: string, label: string, icon: string, tab: PageSetupTab): Command => ({
  id,
  label,
  icon,
  group: 'view',
  perform: () => openPageSetup(tab),
});

export const CHART_COMMANDS: Command[] = [
  insert('insertChartRecommended', 'Önerilen Grafikler', 'chartColumn', 'column'),
  insert('insertChartColumn', 'Sütun Grafiği', 'chartColumn', 'column'),
  insert('insertChartLine', 'Çizgi Grafiği', 'chartLine', 'line'),
  insert('insertChartArea', 'Alan Grafiği', 'chartArea', 'area'),
  insert('insertChartPie', 'Pasta Grafiği', 'chartPie', 'pie'),
  pageSetup('pageSetupPrintTitles', 'Yazdırma Başlıkları', 'printTitles', 'sheet'),
];
