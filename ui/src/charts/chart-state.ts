import { Emitter } from '../base/events';
import type { ChartType } from './chart-spec';

/** Which chart is selected and whether the chart panel is open; shared by the layer, the panel and the commands. */
export interface ChartUiState {
  selected: { sheetId: string; id: string } | null;
  panelOpen: boolean;
  /** The type the panel offers for a new chart. */
  panelType: ChartType;
  error: string;
}

let state: ChartUiState = { selected: null, panelOpen: false, panelType: 'column', error: '' };
export const chartUiChanged = new Emitter<ChartUiState>();

export function chartUi(): ChartUiState {
  return state;
}

export function setChartUi(patch: Partial<ChartUiState>): void {
  state = { ...state, ...patch };
  chartUiChanged.fire(state);
}
