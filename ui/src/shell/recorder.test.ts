import { describe, expect, it } from 'vitest';
import { commandById } from './commands';
import { followRecorder, recordedScripts, recorder, toggleRecording, type RecordedScript } from './commands-recorder';

/** A bridge that answers the recorder's methods like the engine and pushes its events. */
function fakeEngine(script: RecordedScript | null) {
  let recording = false;
  const listeners = new Map<string, (d: unknown) => void>();
  const calls: string[] = [];
  const statuses: string[] = [];
  const bridge = {
    async request<T>(method: string) {
      calls.push(method);
      if (method === 'recorder.start') recording = true;
      if (method === 'recorder.stop') {
        const was = recording;
        recording = false;
        return { ok: true as const, value: { recording: false, script: was ? script : null } as T };
      }
      return { ok: true as const, value: { recording } as T };
    },
    on<T>(name: string, fn: (d: T) => void) {
      listeners.set(name, fn as (d: unknown) => void);
      return { dispose: () => listeners.delete(name) };
    },
  };
  const env = { ws: { bridge, setStatus: (m: string) => statuses.push(m) } } as never;
  return { bridge, env, calls, statuses, push: (name: string, d: unknown) => listeners.get(name)?.(d) };
}

describe('macro recorder toggle', () => {
  it('is a ribbon command', () => {
    expect(commandById.get('toggleRecorder')?.label).toBe('Eylemleri Kaydet');
  });

  it('an empty recording gives no script and says so in the status line', async () => {
    recorder.set(false);
    const e = fakeEngine(null);
    const seen: RecordedScript[] = [];
    const sub = recordedScripts.on((s) => seen.push(s));
    await toggleRecording(e.env);
    expect(recorder.recording).toBe(true);
    expect(await toggleRecording(e.env)).toBeNull();
    expect(recorder.recording).toBe(false);
    expect(e.calls).toEqual(['recorder.start', 'recorder.stop']);
    expect(e.statuses).toEqual(['Kayıt durduruldu: kaydedilecek işlem olmadı']);
    expect(seen).toEqual([]);
    sub.dispose();
  });

  it('a recording with actions hands its script on', async () => {
    recorder.set(false);
    const script = { name: 'Kayıt 1', code: 'import telvo\n' };
    const e = fakeEngine(script);
    const seen: RecordedScript[] = [];
    const sub = recordedScripts.on((s) => seen.push(s));
    await toggleRecording(e.env);
    expect(await toggleRecording(e.env)).toEqual(script);
    expect(seen).toEqual([script]);
    expect(e.statuses).toEqual([]);
    sub.dispose();
  });

  it('follows the engine state pushed by events', async () => {
    recorder.set(false);
    const e = fakeEngine(null);
    const changes: boolean[] = [];
    const sub = recorder.changed.on((r) => changes.push(r));
    const follow = followRecorder(e.bridge);
    e.push('recorder.state', { recording: true });
    e.push('recorder.state', { recording: true });
    e.push('recorder.state', { recording: false });
    expect(changes).toEqual([true, false]);
    follow.dispose();
    e.push('recorder.state', { recording: true });
    expect(recorder.recording).toBe(false);
    sub.dispose();
  });
});
