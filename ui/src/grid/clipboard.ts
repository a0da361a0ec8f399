import type { SystemClipboard } from './controller';

/** The system clipboard through the Clipboard API, when the platform has it. */
export function browserClipboard(): SystemClipboard | null {
  const c = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (!c) return null;
  return {
    readText: () => c.readText(),
    write: async (text, html) => {
      if (typeof ClipboardItem !== 'undefined' && c.write) {
        try {
          await c.write([new ClipboardItem({ 'text/plain': new Blob([text], { type: 'text/plain' }), 'text/html': new Blob([html], { type: 'text/html' }) })]);
          return;
        } catch {
          // Some platforms take plain text only.
        }
      }
      await c.writeText(text);
    },
  };
}
