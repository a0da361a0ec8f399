// The macro recorder's command: "Eylemleri Kaydet" starts a recording in the
// engine, "Kaydı Durdur" (or the recording badge) stops it and hands the
// recorded Python script on.
import { codeRequests } from '../code/requests';
import { Emitter } from '../base/events';
import type { Result } from '../base/result';
import { tr } from '../locale/tr';
import type { Command, CommandEnv } from './commands';

/** A finished recording: the script's name ("Kayıt 1") and its Python code. */
export interface RecordedScript {
  name: string;
  code: string;
}

interface StopReply {
  recording: boolean;
  script: RecordedScript | null;
}

/** Minimal view of the bridge the recorder needs (the workspace's bridge). */
export interface RecorderBridge {
  request<T>(method: string, params?: unknown): Promise<Result<T>>;
  on<T>(name: string, fn: (data: T) => void): { dispose(): void };
}

/** Whether a recording runs, as the engine last said; `changed` fires on every change. */
export const recorder = {
  recording: false,
  changed: new Emitter<boolean>(),
  set(recording: boolean) {
    if (recording === this.recording) return;
    this.recording = recording;
    this.changed.fire(recording);
  },
};

/** Each finished recording with at least one action; the script panel opens it for editing. */
export const recordedScripts = new Emitter<RecordedScript>();

/** Follows the engine's recording state (other windows and the engine itself may change it). */
export function followRecorder(bridge: RecorderBridge): { dispose(): void } {
  const sub = bridge.on<{ recording: boolean }>('recorder.state', (d) => recorder.set(!!d.recording));
  void bridge.request<{ recording: boolean }>('recorder.state').then((r) => {
    if (r.ok) recorder.set(!!r.value.recording);
  });
  return sub;
}

/**
 * Starts a recording, or stops the running one: with nothing recorded the status line says so,
 * otherwise the script goes to `recordedScripts`.
 */
export async function toggleRecording(env: Pick<CommandEnv, 'ws'>): Promise<RecordedScript | null> {
  const bridge = env.ws.bridge as unknown as RecorderBridge;
  if (!recorder.recording) {
    const r = await bridge.request<{ recording: boolean }>('recorder.start');
    if (r.ok) recorder.set(r.value.recording);
    return null;
  }
  const r = await bridge.request<StopReply>('recorder.stop');
  if (!r.ok) return null;
  recorder.set(false);
  if (!r.value.script) {
    env.ws.setStatus(tr.recorder.nothingRecorded);
    return null;
  }
  recordedScripts.fire(r.value.script);
  // The finished script opens in the script panel, to be read, run or saved.
  codeRequests.fire({ kind: 'script', mode: 'edit', name: r.value.script.name, code: r.value.script.code });
  return r.value.script;
}

export const RECORDER_COMMANDS: Command[] = [
  {
    id: 'toggleRecorder',
    label: tr.recorder.start,
    icon: 'record',
    group: 'view',
    perform: (env) => toggleRecording(env),
  },
];
