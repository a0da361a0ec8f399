import { useState } from 'preact/hooks';
import { tr } from '../locale/tr';
import { Dialog } from './Dialog';

const P = tr.protect;
/** What a protected sheet can still let users do (the flags of Excel's sheet protection). */
export const ALLOWABLE = ['formatCells', 'formatColumns', 'formatRows', 'insertColumns', 'insertRows', 'deleteColumns', 'deleteRows', 'sort'] as const;
export type Allowable = (typeof ALLOWABLE)[number];
export type ProtectKind = 'protectSheet' | 'unprotectSheet' | 'lockWorkbook' | 'unlockWorkbook';

/** Asks for the password of a protection (twice when setting one) and, for a sheet, what stays allowed. */
export function ProtectDialog({ kind, error, onCancel, onOk }: {
  kind: ProtectKind;
  error: string;
  onCancel: () => void;
  onOk: (password: string, allow: Partial<Record<Allowable, boolean>>) => void;
}) {
  const setting = kind === 'protectSheet' || kind === 'lockWorkbook';
  const [password, setPassword] = useState('');
  const [again, setAgain] = useState('');
  const [allow, setAllow] = useState<Partial<Record<Allowable, boolean>>>({});
  const [mismatch, setMismatch] = useState(false);
  const submit = () => {
    if (setting && password !== again) {
      setMismatch(true);
      return;
    }
    onOk(password, allow);
  };
  const enter = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      submit();
    }
  };
  return (
    <Dialog
      title={P.titles[kind]}
      testId="protect-dialog"
      onCancel={onCancel}
      focus="[data-testid=protect-password]"
      actions={
        <>
          <button class="btn" onClick={onCancel}>{P.cancel}</button>
          <button class="btn primary" data-testid="protect-ok" onClick={submit}>{P.ok}</button>
        </>
      }
    >
      <div class="fc protect">
        <label class="fc-row">
          <span>{setting ? P.passwordOptional : P.password}</span>
          <input type="password" class="fc-input" data-testid="protect-password" value={password} onInput={(e) => setPassword((e.currentTarget as HTMLInputElement).value)} onKeyDown={enter} />
        </label>
        {setting && (
          <label class="fc-row">
            <span>{P.again}</span>
            <input type="password" class="fc-input" data-testid="protect-again" value={again} onInput={(e) => setAgain((e.currentTarget as HTMLInputElement).value)} onKeyDown={enter} />
          </label>
        )}
        {kind === 'protectSheet' && (
          <fieldset class="fc-group">
            <legend>{P.allowLegend}</legend>
            {ALLOWABLE.map((a) => (
              <label class="check" key={a}>
                <input type="checkbox" data-testid={`protect-allow-${a}`} checked={!!allow[a]} onChange={(e) => setAllow({ ...allow, [a]: (e.currentTarget as HTMLInputElement).checked })} />
                <span>{P.allow[a]}</span>
              </label>
            ))}
          </fieldset>
        )}
        {(mismatch || error) && <p class="fc-note names-error" role="alert" data-testid="protect-error">{mismatch ? P.mismatch : error}</p>}
      </div>
    </Dialog>
  );
}
