import type { Range } from '../base/protocol';
import type { GridController } from './controller';

/** What the grid's painting, pointer, keyboard and editor parts share. */
export interface GridSurface {
  grid: GridController;
  host: HTMLDivElement;
  scroller: HTMLDivElement;
  editor: HTMLTextAreaElement;
  /** The sheet's zoom ratio. */
  zoom(): number;
  /** Marks the cell layer and/or the overlay for repainting at the next animation frame. */
  invalidate(cells: boolean, overlay: boolean): void;
  /** Moves the scroll bars to the model's scroll position. */
  syncScrollFromModel(): void;
  /** Pointer state drawn on the overlay. */
  overlay: { resizeGuide: { axis: 'row' | 'col'; at: number } | null; fill: Range | null };
  /** An input method is composing text that no edit holds yet: the editor's content is the input method's. */
  composing: boolean;
  /** Lets what was typed before a pointer action land first (set by the keyboard part). */
  settleTyping: () => void;
  /** Keys typed but not yet handled will end the open edit (Enter, Tab, Escape …). */
  typingEndsEdit: () => boolean;
  /** Runs after each painted frame (the editor follows its cell). */
  afterPaint: () => void;
}
