// Translating a VBA module with the AI provider: the engine builds the request and turns the
// answer into a script; the provider's answer arrives as an ai.answer event.
import type { Bridge } from '../bridge/bridge';

export interface VbaScript {
  script: string;
  warning?: string;
  offer?: { code: string; names: string[]; merged: string };
}

interface AiAnswer {
  requestId: number;
  text?: string;
  stopReason?: string;
  label?: string;
  model?: string;
  error?: { code: string; message: string };
}

export type TranslateOutcome =
  | { kind: 'notConfigured' }
  | { kind: 'cancelled' }
  | { kind: 'failed'; message: string }
  | { kind: 'done'; result: VbaScript };

/** A running translation: its outcome, and a way to cancel it. */
export interface RunningTranslation {
  done: Promise<TranslateOutcome>;
  cancel(): void;
}

export function translateModule(bridge: Bridge, name: string): RunningTranslation {
  let cancelled = false;
  let requestId: number | null = null;
  let settle!: (o: TranslateOutcome) => void;
  const done = new Promise<TranslateOutcome>((r) => (settle = r));
  const early = new Map<number, AiAnswer>();
  let onAnswer: ((a: AiAnswer) => void) | null = null;
  const sub = bridge.on<AiAnswer>('ai.answer', (a) => {
    if (onAnswer && a.requestId === requestId) onAnswer(a);
    else early.set(a.requestId, a);
  });
  const finish = (o: TranslateOutcome) => {
    sub.dispose();
    settle(cancelled ? { kind: 'cancelled' } : o);
  };
  void (async () => {
    const status = await bridge.request<{ configured: boolean }>('ai.status');
    if (!status.ok || !status.value.configured) return finish({ kind: 'notConfigured' });
    const req = await bridge.request<{ system: string; user: string; maxTokens: number }>('vba.translationRequest', { name });
    if (!req.ok) return finish({ kind: 'failed', message: req.error.message });
    if (cancelled) return finish({ kind: 'cancelled' });
    const started = await bridge.request<{ requestId: number }>('ai.complete', req.value);
    if (!started.ok) return finish({ kind: 'failed', message: started.error.message });
    requestId = started.value.requestId;
    const answer = await new Promise<AiAnswer>((resolve) => {
      onAnswer = resolve;
      const already = early.get(requestId!);
      if (already) resolve(already);
    });
    if (answer.error) return finish(answer.error.code === 'aborted' ? { kind: 'cancelled' } : { kind: 'failed', message: answer.error.message });
    const made = await bridge.request<VbaScript>('vba.translation', { name, text: answer.text ?? '', stopReason: answer.stopReason, label: answer.label, model: answer.model });
    if (!made.ok) return finish({ kind: 'failed', message: made.error.message });
    finish({ kind: 'done', result: made.value });
  })();
  return {
    done,
    cancel() {
      cancelled = true;
      if (requestId !== null) void bridge.request('ai.cancel', { requestId });
      else {
        sub.dispose();
        settle({ kind: 'cancelled' });
      }
    },
  };
}
