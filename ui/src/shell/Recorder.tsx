// The recorder's pieces on screen: the recording badge of the app bar and the
// state hook the ribbon's toggle reads.
import { useEffect, useState } from 'preact/hooks';
import { tr } from '../locale/tr';
import type { CommandEnv } from './commands';
import { followRecorder, recorder, toggleRecording, type RecorderBridge } from './commands-recorder';

/** Whether a recording runs; re-renders the caller when that changes. */
export function useRecording(): boolean {
  const [recording, setRecording] = useState(recorder.recording);
  useEffect(() => {
    setRecording(recorder.recording);
    const sub = recorder.changed.on(setRecording);
    return () => sub.dispose();
  }, []);
  return recording;
}

/** "● Kaydediliyor — durdur" while a recording runs; a press stops it. Also keeps the state in step with the engine. */
export function RecordingBadge({ env }: { env: CommandEnv }) {
  const recording = useRecording();
  useEffect(() => {
    const sub = followRecorder(env.ws.bridge as unknown as RecorderBridge);
    return () => sub.dispose();
  }, [env.ws]);
  if (!recording) return null;
  return (
    <button class="recording-badge" data-testid="recording-badge" title={tr.recorder.badgeTooltip} onClick={() => void toggleRecording(env)}>
      {tr.recorder.badge}
    </button>
  );
}
