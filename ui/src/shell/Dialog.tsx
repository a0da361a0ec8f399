import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

/**
 * A modal dialog over the whole window. A click beside it or Escape cancels;
 * the element named by `focus` (a selector inside the dialog) gets the focus.
 */
export function Dialog({
  title,
  label,
  testId,
  onCancel,
  focus,
  children,
  actions,
}: {
  title: string;
  label?: string;
  testId: string;
  onCancel: () => void;
  focus?: string;
  children: ComponentChildren;
  actions: ComponentChildren;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const cancel = useRef(onCancel);
  cancel.current = onCancel;
  // Before the browser paints: Escape must work as soon as the dialog can be seen.
  useLayoutEffect(() => {
    const box = ref.current;
    const back = document.activeElement as HTMLElement | null;
    (box?.querySelector<HTMLElement>(focus ?? 'button:last-child') ?? box)?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        cancel.current();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      // The grid's editor gets the keyboard back.
      back?.focus({ preventScroll: true });
    };
  }, []);
  return (
    <div class="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onCancel()}>
      <div class="dialog" role="dialog" aria-modal="true" aria-label={label ?? title} data-testid={testId} ref={ref} tabIndex={-1}>
        <h2 class="dialog-title">{title}</h2>
        <div class="dialog-body">{children}</div>
        <div class="dialog-actions">{actions}</div>
      </div>
    </div>
  );
}
