import { useState } from 'preact/hooks';
import { tr } from '../locale/tr';
import { Dialog } from './Dialog';

/** Asks whether the file memory goes into the native document. */
export function MemoryDialog({ count, initial, onCancel, onSave }: { count: number; initial: boolean; onCancel: () => void; onSave: (include: boolean) => void }) {
  const [include, setInclude] = useState(initial);
  const t = tr.memoryDialog;
  return (
    <Dialog
      title={t.title}
      testId="memory-dialog"
      onCancel={onCancel}
      actions={
        <>
          <button class="btn" data-testid="dialog-cancel" onClick={onCancel}>{tr.cancel}</button>
          <button class="btn primary" data-testid="dialog-confirm" onClick={() => onSave(include)}>{t.save}</button>
        </>
      }
    >
      <p>
        {t.before}
        <b>{t.count(count)}</b>
        {t.after}
      </p>
      <label class="check">
        <input type="checkbox" checked={include} data-testid="include-memory" onChange={(e) => setInclude((e.currentTarget as HTMLInputElement).checked)} />
        <span>
          {t.include}
          <small>{t.includeNote}</small>
        </span>
      </label>
    </Dialog>
  );
}

interface LossTexts {
  title: string;
  intro: string;
  advice: string;
  save: string;
  dontShow?: string;
}

/** Lists what a save would lose (a CSV export by default); the "don't show again" box only when its text is given. */
export function LossDialog({
  lines,
  texts = tr.lossDialog,
  onCancel,
  onSave,
}: {
  lines: string[];
  texts?: LossTexts;
  onCancel: () => void;
  onSave: (dontShowAgain: boolean) => void;
}) {
  const [dontShow, setDontShow] = useState(false);
  const t = texts;
  return (
    <Dialog
      title={t.title}
      testId="loss-dialog"
      onCancel={onCancel}
      actions={
        <>
          <button class="btn" data-testid="dialog-cancel" onClick={onCancel}>{tr.cancel}</button>
          <button class="btn primary" data-testid="dialog-confirm" onClick={() => onSave(dontShow)}>{t.save}</button>
        </>
      }
    >
      <p>{t.intro}</p>
      <ul class="loss-list" data-testid="loss-list">
        {lines.map((l) => (
          <li key={l}>{l}</li>
        ))}
      </ul>
      <p>{t.advice}</p>
      {t.dontShow && (
        <label class="check">
          <input type="checkbox" checked={dontShow} data-testid="loss-dont-show" onChange={(e) => setDontShow((e.currentTarget as HTMLInputElement).checked)} />
          <span>{t.dontShow}</span>
        </label>
      )}
    </Dialog>
  );
}

/** The engine's question before dragged cells land on filled ones: "İptal" or "Tamam" (focused); Escape cancels. */
export function QuestionDialog({ text, onAnswer }: { text: string; onAnswer: (yes: boolean) => void }) {
  const t = tr.overwrite;
  return (
    <Dialog
      title={t.title}
      label={t.label}
      testId="question-dialog"
      onCancel={() => onAnswer(false)}
      focus="[data-testid=dialog-confirm]"
      actions={
        <>
          <button class="btn" data-testid="dialog-cancel" onClick={() => onAnswer(false)}>{t.cancel}</button>
          <button class="btn primary" data-testid="dialog-confirm" onClick={() => onAnswer(true)}>{t.ok}</button>
        </>
      }
    >
      <p>{text}</p>
    </Dialog>
  );
}
