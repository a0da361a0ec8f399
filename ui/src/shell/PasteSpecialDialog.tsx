import { useState } from 'preact/hooks';
import { tr } from '../locale/tr';
import { Dialog } from './Dialog';

const P = tr.pasteSpecial;
/** Paste parts the engine's paste command takes; formulas-only is not among them yet. */
export const PASTE_MODES = [
  { id: 'all', engine: true },
  { id: 'formulas', engine: false },
  { id: 'values', engine: true },
  { id: 'formats', engine: true },
] as const;
export type PasteMode = (typeof PASTE_MODES)[number]['id'];
const OPS = ['none', 'add', 'subtract', 'multiply', 'divide'] as const;

/** Paste Special: which part of the copied cells to paste. Arithmetic, transpose and skip blanks wait for the engine. */
export function PasteSpecialDialog({ onCancel, onPaste }: { onCancel: () => void; onPaste: (mode: PasteMode) => void }) {
  const [mode, setMode] = useState<PasteMode>('all');
  return (
    <Dialog
      title={P.title}
      testId="paste-special"
      onCancel={onCancel}
      focus="input:checked"
      actions={
        <>
          <button class="btn" onClick={onCancel}>{tr.formatCells.cancel}</button>
          <button class="btn primary" data-testid="ps-ok" onClick={() => onPaste(mode)}>{tr.formatCells.ok}</button>
        </>
      }
    >
      <div class="ps">
        <fieldset class="fc-group">
          <legend>{P.paste}</legend>
          {PASTE_MODES.map((m) => (
            <label key={m.id} class={`check${m.engine ? '' : ' disabled'}`}>
              <input type="radio" name="ps-mode" data-testid={`ps-${m.id}`} checked={mode === m.id} disabled={!m.engine} onChange={() => setMode(m.id)} />
              <span>{P.modes[m.id]}</span>
            </label>
          ))}
        </fieldset>
        <fieldset class="fc-group">
          <legend>{P.operation}</legend>
          {OPS.map((op) => (
            <label key={op} class={`check${op === 'none' ? '' : ' disabled'}`}>
              <input type="radio" name="ps-op" checked={op === 'none'} disabled={op !== 'none'} />
              <span>{P.ops[op]}</span>
            </label>
          ))}
        </fieldset>
        <div class="ps-row">
          <label class="check disabled">
            <input type="checkbox" disabled />
            <span>{P.skipBlanks}</span>
          </label>
          <label class="check disabled">
            <input type="checkbox" disabled />
            <span>{P.transpose}</span>
          </label>
        </div>
        <p class="fc-note">{P.note}</p>
      </div>
    </Dialog>
  );
}
