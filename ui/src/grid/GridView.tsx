import { useEffect, useRef, useState } from 'preact/hooks';
import { tr } from '../locale/tr';
import { attachCellEditor } from './cell-editor';
import type { GridController } from './controller';
import type { FormulaAssist } from './FormulaAssist';
import { NoteLayer } from './NoteLayer';
import { PictureLayer } from './PictureLayer';
import { ValidationLayer } from './ValidationLayer';
import { ChartLayer } from '../charts/ChartLayer';
import { createPainter } from './painter';
import { attachPointer } from './pointer';
import { darkGridTheme, lightGridTheme } from './theme';
import { attachTyping } from './typing';

/** The grid: a cell canvas, an overlay canvas, native scroll bars and the in-cell editor. */
export function GridView({ grid, dark, assist }: { grid: GridController; dark: boolean; assist?: FormulaAssist }) {
  const hostRef = useRef<HTMLDivElement>(null);
  const cellsRef = useRef<HTMLCanvasElement>(null);
  const overlayRef = useRef<HTMLCanvasElement>(null);
  const scrollerRef = useRef<HTMLDivElement>(null);
  const spacerRef = useRef<HTMLDivElement>(null);
  const editorRef = useRef<HTMLTextAreaElement>(null);
  const [, setTick] = useState(0);
  const theme = dark ? darkGridTheme : lightGridTheme;
  const themeRef = useRef(theme);
  themeRef.current = theme;

  useEffect(() => {
    const painter = createPainter(
      grid,
      { host: hostRef.current!, scroller: scrollerRef.current!, cells: cellsRef.current!, overlay: overlayRef.current!, spacer: spacerRef.current!, editor: editorRef.current! },
      () => themeRef.current,
    );
    const cellEditor = attachCellEditor(painter.surface, assist);
    const detachPointer = attachPointer(painter.surface);
    const detachTyping = attachTyping(painter.surface, cellEditor, assist);
    return () => {
      detachTyping();
      detachPointer();
      cellEditor.dispose();
      painter.dispose();
    };
  }, [grid, assist]);

  // A theme change repaints everything.
  useEffect(() => {
    grid.changed.fire('cells');
    setTick((t) => t + 1);
  }, [dark, grid]);

  return (
    <div class="grid-host" ref={hostRef} data-testid="grid">
      <canvas class="grid-cells" ref={cellsRef} aria-hidden="true" />
      <canvas class="grid-overlay" ref={overlayRef} aria-hidden="true" />
      <div class="grid-scroller" ref={scrollerRef} role="grid" aria-label={tr.grid}>
        <div class="grid-spacer" ref={spacerRef} />
      </div>
      <textarea
        class="cell-editor"
        ref={editorRef}
        aria-label={tr.cellEditor}
        spellcheck={false}
        autocomplete="off"
        autocapitalize="off"
        data-testid="cell-editor"
      />
      <PictureLayer grid={grid} />
      <NoteLayer grid={grid} host={() => hostRef.current} />
      <ValidationLayer grid={grid} />
      <ChartLayer grid={grid} dark={dark} />
    </div>
  );
}
