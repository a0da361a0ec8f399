// Formula auditing and the insert-function dialog: the "Formül Denetleme"
// group, "İşlev Ekle" / "Tüm İşlevler", the category buttons and Shift+F3.
import type { KeyInput } from '../grid/keys';
import { ta } from '../locale/tr-audit';
import type { AuditMode } from '../ribbon/audit-model';
import { auditRequests } from '../ribbon/audit-requests';
import type { Command } from './commands';

const open = (id: string, mode: AuditMode, icon: string): Command => ({
  id,
  label: ta.titles[mode],
  icon,
  group: 'view',
  perform: () => auditRequests.fire({ kind: 'open', mode }),
});

const shiftF3 = (k: KeyInput) => k.key === 'F3' && k.shift && !k.ctrl && !k.alt && !k.meta;

export const AUDIT_COMMANDS: Command[] = [
  open('tracePrecedents', 'precedents', 'arrowRightToLine'),
  open('traceDependents', 'dependents', 'arrowDownToLine'),
  open('showFormulas', 'formulas', 'function'),
  open('errorChecking', 'errors', 'alert'),
  open('evaluateFormula', 'evaluate', 'calculator'),
  open('watchWindow', 'watch', 'watch'),
  { id: 'removeArrows', label: ta.removeArrows, icon: 'eraser', group: 'view', perform: () => auditRequests.fire({ kind: 'close' }) },
  {
    id: 'insertFunctionDialog',
    label: ta.insert.title,
    icon: 'function',
    hint: 'Shift+F3',
    keys: shiftF3,
    inText: true,
    group: 'edit',
    // The argument names a category: the library's category buttons open the dialog on it.
    perform: (_env, arg) => auditRequests.fire({ kind: 'insertFunction', category: typeof arg === 'string' ? arg : undefined }),
  },
];
