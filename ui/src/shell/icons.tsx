// Small line icons drawn for the app bar.
const common = { width: 16, height: 16, viewBox: '0 0 16 16', fill: 'none', stroke: 'currentColor', 'stroke-width': 1.5, 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true' } as const;

export const icons: Record<string, () => preact.JSX.Element> = {
  save: () => (
    <svg {...common}><path d="M3 2.5h8l2.5 2.5v8.5h-10.5z" /><path d="M5 2.5v3.5h5v-3.5M5 13.5v-4h6v4" /></svg>
  ),
  saveAs: () => (
    <svg {...common}><path d="M3 2.5h7l2.5 2.5v2.5M3 2.5v11h4.5" /><path d="M5 2.5v3h4v-3" /><path d="m9.5 13.5.5-2 4-4 1.5 1.5-4 4z" /></svg>
  ),
  open: () => (
    <svg {...common}><path d="M2 12.5v-9h4l1.5 1.5h5.5v2" /><path d="M2 12.5 4 7.5h10.5l-2 5z" /></svg>
  ),
  new: () => (
    <svg {...common}><path d="M4 1.5h5.5l3 3v10h-8.5z" /><path d="M9.5 1.5v3h3M8.25 7.5v5M5.75 10h5" /></svg>
  ),
  exportCsv: () => (
    <svg {...common}><path d="M4 1.5h5.5l3 3v10h-8.5z" /><path d="M6 8h4.5M6 10.5h4.5M6 13h2.5" /></svg>
  ),
  saveTelvo: () => (
    <svg {...common}><path d="M3 2.5h8l2.5 2.5v8.5h-10.5z" /><path d="M5.5 6.5h5M8 6.5v5" /></svg>
  ),
  undo: () => (
    <svg {...common}><path d="M5.5 4 2.5 7l3 3" /><path d="M2.5 7h7a3.5 3.5 0 0 1 0 7h-2" /></svg>
  ),
  redo: () => (
    <svg {...common}><path d="m10.5 4 3 3-3 3" /><path d="M13.5 7h-7a3.5 3.5 0 0 0 0 7h2" /></svg>
  ),
  history: () => (
    <svg {...common}><circle cx="8" cy="8" r="5.5" /><path d="M8 5v3l2 1.5" /></svg>
  ),
  ai: () => (
    <svg {...common}><path d="M8 2l1.4 3.6L13 7l-3.6 1.4L8 12l-1.4-3.6L3 7l3.6-1.4z" /><path d="M12.5 11.5l.6 1.4 1.4.6-1.4.6-.6 1.4-.6-1.4-1.4-.6 1.4-.6z" /></svg>
  ),
  mail: () => (
    <svg {...common}><rect x="2" y="3.5" width="12" height="9" rx="1.5" /><path d="m2.5 4.5 5.5 4 5.5-4" /></svg>
  ),
};

export function Logo() {
  return (
    <svg class="logo" width="22" height="22" viewBox="0 0 32 32" aria-hidden="true">
      <rect width="32" height="32" rx="7" fill="var(--teal-600)" />
      <path d="M8 9h16v4H18v12h-4V13H8z" fill="#fff" />
      <rect x="20" y="19" width="6" height="6" rx="1.5" fill="var(--teal-300)" />
    </svg>
  );
}
