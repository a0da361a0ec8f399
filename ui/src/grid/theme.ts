/** Colours of the grid's canvases; the rest of the interface uses CSS variables. */
export interface GridTheme {
  background: string;
  gridline: string;
  /** The note marker in a cell's corner. */
  noteMarker: string;
  /** The marker of a cell with a threaded comment (purple, unlike the red note marker). */
  commentMarker: string;
  /** The same marker once the thread is resolved. */
  commentMarkerResolved: string;
  /** Linked texts. */
  link: string;
  /** A ticked checkbox. */
  checkbox: string;
  text: string;
  headerBackground: string;
  headerText: string;
  headerLine: string;
  headerActiveBackground: string;
  headerActiveText: string;
  headerActiveLine: string;
  selectionFill: string;
  selectionLine: string;
  frozenLine: string;
  resizeGuide: string;
  /** The dashed frame of a fill-handle drag. */
  fillPreview: string;
}

export const lightGridTheme: GridTheme = {
  background: '#ffffff',
  gridline: '#e2e6e6',
  noteMarker: '#d32f2f',
  commentMarker: '#7b3fb5',
  commentMarkerResolved: '#b9a3cf',
  link: '#0563c1',
  checkbox: '#0f766e',
  text: '#1b1f1f',
  headerBackground: '#f6f8f8',
  headerText: '#4d5b59',
  headerLine: '#d6dddc',
  headerActiveBackground: '#D9F0EC',
  headerActiveText: '#0D625C',
  headerActiveLine: '#0F766E',
  selectionFill: 'rgba(31, 143, 132, 0.11)',
  selectionLine: '#0F766E',
  frozenLine: '#a9b7b5',
  resizeGuide: '#0F766E',
  fillPreview: '#4d5b59',
};

export const darkGridTheme: GridTheme = {
  background: '#1b2120',
  gridline: '#2d3635',
  noteMarker: '#ef5350',
  commentMarker: '#b388ff',
  commentMarkerResolved: '#6f5a8a',
  link: '#6cb4ff',
  checkbox: '#4fb0a3',
  text: '#e4eae9',
  headerBackground: '#222a29',
  headerText: '#9aaba8',
  headerLine: '#34403e',
  headerActiveBackground: '#0B4F4A',
  headerActiveText: '#D9F0EC',
  headerActiveLine: '#4FB0A3',
  selectionFill: 'rgba(79, 176, 163, 0.20)',
  selectionLine: '#4FB0A3',
  frozenLine: '#56625f',
  resizeGuide: '#4FB0A3',
  fillPreview: '#9aaba8',
};
