import { Lock } from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { to } from '../locale/tr-options';
import type { Workspace } from '../state/workspace';

/** What the engine shows in place of a stored key: sent back unchanged, the key stays. */
export const KEY_MASK = '••••••••';

interface ModelsEvent {
  requestId: number;
  models?: string[];
  error?: { code: string; message: string };
}

function Field({ label, note, children }: { label: string; note: string; children: ComponentChildren }) {
  return (
    <div class="ai-field">
      <div class="ai-field-text">
        <div class="ai-field-label">{label}</div>
        <div class="ai-field-note">{note}</div>
      </div>
      <div class="ai-field-control">{children}</div>
    </div>
  );
}

/**
 * A key field: a stored key is never shown (the engine sends only a mask), so the field starts empty and says a
 * key is kept; typing replaces it, "Anahtarı sil" forgets it.
 */
function KeyInput({ value, bind, placeholder, wide, onChange }: { value: unknown; bind: string; placeholder: string; wide?: boolean; onChange: (v: string) => void }) {
  const stored = value === KEY_MASK;
  return (
    <>
      <input
        type="password"
        class={wide ? 'opt-text wide' : 'opt-text'}
        data-bind={bind}
        autocomplete="off"
        spellcheck={false}
        placeholder={stored ? to.ai.keyStoredPlaceholder : placeholder}
        value={stored ? '' : String(value ?? '')}
        onInput={(e) => onChange((e.currentTarget as HTMLInputElement).value)}
      />
      {stored && (
        <div class="ai-key-stored" data-testid={`${bind}-stored`}>
          {to.ai.keyStored}{' '}
          <button class="btn small" onClick={() => onChange('')}>
            {to.ai.keyForget}
          </button>
        </div>
      )}
    </>
  );
}

/** The "Yapay Zekâ" page: provider, and its model, address and key; every change goes to the dialog's draft. */
export function AiSettingsPage({ ws, ai, update }: { ws: Workspace; ai: Record<string, unknown>; update: (patch: Record<string, unknown>) => void }) {
  const t = to.ai;
  const provider = String(ai.provider ?? 'none');
  const [models, setModels] = useState<string[] | null>(null);
  const [fetching, setFetching] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const waiting = useRef(0);
  const aiRef = useRef(ai);
  aiRef.current = ai;

  useEffect(() => {
    const sub = ws.bridge.on<ModelsEvent>('ai.models', (d) => {
      if (d.requestId !== waiting.current) return;
      waiting.current = 0;
      setFetching(false);
      if (d.error || !d.models) {
        setModels(null);
        setError(d.error ? (t.errors[d.error.code] ?? t.errors.unknown) : t.fetchFailed);
        return;
      }
      setModels(d.models);
      const current = String(aiRef.current.openaiModel ?? '');
      if (d.models.length && !d.models.includes(current)) update({ openaiModel: d.models[0] });
    });
    return () => sub.dispose();
  }, [ws]);

  const fetchModels = async () => {
    setError(null);
    setFetching(true);
    const key = ai.openaiApiKey;
    // A masked key stays in the engine: it uses the stored one.
    const params: Record<string, unknown> = { baseUrl: String(ai.openaiBaseUrl ?? '') };
    if (key !== KEY_MASK) params.apiKey = String(key ?? '');
    const r = await ws.bridge.request<{ requestId: number }>('ai.listModels', params);
    if (!r.ok) {
      setFetching(false);
      setModels(null);
      setError(t.errors[r.error.code] ?? t.fetchFailed);
      return;
    }
    waiting.current = r.value.requestId;
  };

  const model = String(ai.openaiModel ?? '');
  return (
    <div class="ai-settings" data-testid="ai-settings">
      <Field label={t.provider} note={t.providerNote}>
        <div class="ai-providers" role="group">
          {t.providers.map((p) => (
            <button
              class={provider === p.value ? 'btn small pressed' : 'btn small'}
              aria-pressed={provider === p.value}
              data-provider={p.value}
              onClick={() => update({ provider: p.value })}
            >
              {p.label}
            </button>
          ))}
        </div>
      </Field>
      {provider === 'claude' && (
        <>
          <Field label={t.claudeKey} note={t.claudeKeyNote}>
            <KeyInput value={ai.claudeApiKey} bind="claudeApiKey" placeholder={t.claudeKeyPlaceholder} wide onChange={(v) => update({ claudeApiKey: v })} />
          </Field>
          <Field label={t.model} note={t.claudeModelNote}>
            <input
              type="text"
              class="opt-text"
              data-bind="claudeModel"
              placeholder={t.claudeModelPlaceholder}
              value={String(ai.claudeModel ?? '')}
              onInput={(e) => update({ claudeModel: (e.currentTarget as HTMLInputElement).value })}
            />
          </Field>
        </>
      )}
      {provider === 'openai-compat' && (
        <>
          <Field label={t.baseUrl} note={t.baseUrlNote}>
            <input
              type="text"
              class="opt-text wide"
              data-bind="openaiBaseUrl"
              spellcheck={false}
              placeholder={t.baseUrlPlaceholder}
              value={String(ai.openaiBaseUrl ?? '')}
              onInput={(e) => {
                setModels(null);
                update({ openaiBaseUrl: (e.currentTarget as HTMLInputElement).value });
              }}
            />
          </Field>
          <Field label={t.model} note={t.openaiModelNote}>
            <div class="ai-model-row">
              {models && models.length > 0 ? (
                <select data-bind="openaiModel" value={model} onChange={(e) => update({ openaiModel: (e.currentTarget as HTMLSelectElement).value })}>
                  {!models.includes(model) && <option value={model}>{`${model}${t.manual}`}</option>}
                  {models.map((m) => (
                    <option value={m}>{m}</option>
                  ))}
                </select>
              ) : (
                <input
                  type="text"
                  class="opt-text"
                  data-bind="openaiModel"
                  placeholder={t.openaiModelPlaceholder}
                  value={model}
                  onInput={(e) => update({ openaiModel: (e.currentTarget as HTMLInputElement).value })}
                />
              )}
              <button class="btn small" data-testid="ai-fetch-models" disabled={fetching} onClick={() => void fetchModels()}>
                {fetching ? t.fetching : t.fetch}
              </button>
            </div>
            {error && (
              <div class="ai-fetch-error" data-testid="ai-fetch-error">
                {error}
                {t.fetchHintBefore}
                <code>{t.fetchHintCode}</code>
                {t.fetchHintAfter}
              </div>
            )}
          </Field>
          <Field label={t.apiKey} note={t.apiKeyNote}>
            <KeyInput value={ai.openaiApiKey} bind="openaiApiKey" placeholder="" onChange={(v) => update({ openaiApiKey: v })} />
          </Field>
        </>
      )}
      <div class="ai-privacy">
        <span class="opt-lock" aria-hidden="true">
          <Lock />
        </span>
        <div>
          <b>{t.privacyBold}</b>
          <p>
            {t.privacyText}
            <b>{t.privacyLocal}</b>
            {t.privacyEnd}
          </p>
        </div>
      </div>
    </div>
  );
}
