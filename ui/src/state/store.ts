import { Emitter, type Disposable } from '../base/events';
import type { CellFunctionState, SessionState, SheetInfo, WorkbookInfo } from '../base/protocol';
import type { BridgeStatus } from '../bridge/bridge';

/** The UI's small immutable application state; changed only through `dispatch`. */
export interface AppState {
  connection: BridgeStatus;
  session: SessionState | null;
  workbook: WorkbookInfo | null;
  /** The active sheet's record. */
  sheet: SheetInfo | null;
  dragging: boolean;
  /** The open workbook's Python cell functions; null until the engine says. */
  cellFunctions: CellFunctionState | null;
}

export type AppAction =
  | { type: 'connection'; status: BridgeStatus }
  | { type: 'session'; session: SessionState }
  | { type: 'workbook'; workbook: WorkbookInfo }
  | { type: 'sheet'; sheet: SheetInfo }
  | { type: 'dragging'; dragging: boolean }
  | { type: 'cellFunctions'; state: CellFunctionState };

export const initialState: AppState = { connection: 'connecting', session: null, workbook: null, sheet: null, dragging: false, cellFunctions: null };

export function reduce(state: AppState, action: AppAction): AppState {
  switch (action.type) {
    case 'connection':
      return { ...state, connection: action.status };
    case 'session':
      return { ...state, session: action.session };
    case 'workbook':
      // The previous sheet stays on screen until the new active sheet's record arrives.
      return { ...state, workbook: action.workbook };
    case 'sheet':
      if (state.workbook && action.sheet.id !== state.workbook.activeSheetId) return state;
      return { ...state, sheet: action.sheet };
    case 'dragging':
      return { ...state, dragging: action.dragging };
    case 'cellFunctions':
      return { ...state, cellFunctions: action.state };
  }
}

export class Store {
  private current: AppState = initialState;
  private readonly changed = new Emitter<AppState>();

  get state(): AppState {
    return this.current;
  }

  dispatch(action: AppAction): void {
    const next = reduce(this.current, action);
    if (next !== this.current) {
      this.current = next;
      this.changed.fire(next);
    }
  }

  subscribe(fn: (s: AppState) => void): Disposable {
    return this.changed.on(fn);
  }
}
