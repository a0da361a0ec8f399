// Hands a print document to the system print dialog from a hidden frame.

const FRAME_ID = 'telvo-print-frame';

/** Loads `html` into a hidden frame and calls its print command; resolves when the dialog returns. */
export function printHtml(html: string): Promise<void> {
  document.getElementById(FRAME_ID)?.remove();
  const frame = document.createElement('iframe');
  frame.id = FRAME_ID;
  frame.setAttribute('aria-hidden', 'true');
  // Our own document, escaped by the engine; no scripts run in it.
  frame.setAttribute('sandbox', 'allow-same-origin allow-modals');
  Object.assign(frame.style, { position: 'fixed', width: '0', height: '0', border: '0', visibility: 'hidden' });
  return new Promise<void>((resolve) => {
    frame.addEventListener(
      'load',
      () => {
        const win = frame.contentWindow;
        const fonts = frame.contentDocument?.fonts?.ready ?? Promise.resolve();
        void fonts
          .catch(() => undefined)
          .then(() => {
            try {
              win?.focus();
              win?.print();
            } finally {
              resolve();
            }
          });
      },
      { once: true },
    );
    frame.srcdoc = html;
    document.body.append(frame);
  });
}
