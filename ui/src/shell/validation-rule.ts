// The validation dialog's form and the rule record the engine's commands take.
import type { CellRule } from '../grid/ValidationLayer';

export interface RuleForm {
  uid?: string;
  type: string;
  operator: string;
  formula1: string;
  formula2: string;
  source: string;
  allowBlank: boolean;
  showDropDown: boolean;
  showInputMessage: boolean;
  promptTitle: string;
  prompt: string;
  showErrorMessage: boolean;
  errorStyle: string;
  errorTitle: string;
  error: string;
}

export const formOf = (rule: CellRule | null): RuleForm => ({
  uid: rule?.uid,
  type: rule?.type && rule.type !== 'checkbox' ? rule.type : 'any',
  operator: rule?.operator ?? 'between',
  formula1: rule?.type === 'list' ? '' : String(rule?.formula1 ?? ''),
  formula2: String(rule?.formula2 ?? ''),
  source: rule?.type === 'list' ? (rule.items ? rule.items.join(';') : '=' + String(rule.formula1 ?? '').replace(/^=/, '')) : '',
  allowBlank: rule?.allowBlank ?? true,
  showDropDown: rule?.showDropDown ?? true,
  showInputMessage: rule?.showInputMessage ?? true,
  promptTitle: rule?.promptTitle ?? '',
  prompt: rule?.prompt ?? '',
  showErrorMessage: rule?.showErrorMessage ?? true,
  errorStyle: rule?.errorStyle ?? 'stop',
  errorTitle: rule?.errorTitle ?? '',
  error: rule?.error ?? '',
});

/** The rule record the engine's add/update commands take. */
export function ruleParams(f: RuleForm): Record<string, unknown> | null {
  const out: Record<string, unknown> = {
    type: f.type,
    allowBlank: f.allowBlank,
    showInputMessage: f.showInputMessage,
    promptTitle: f.promptTitle,
    prompt: f.prompt,
    showErrorMessage: f.showErrorMessage,
    errorStyle: f.errorStyle,
    errorTitle: f.errorTitle,
    error: f.error,
  };
  if (f.type === 'list') {
    const s = f.source.trim();
    if (!s) return null;
    if (s.startsWith('=')) out.formula1 = s.slice(1);
    else out.items = s.split(';').map((x) => x.trim()).filter(Boolean);
    out.showDropDown = f.showDropDown;
  } else if (f.type === 'custom') {
    if (!f.formula1.trim()) return null;
    out.formula1 = f.formula1.trim();
  } else if (f.type !== 'any') {
    out.operator = f.operator;
    if (!f.formula1.trim()) return null;
    out.formula1 = f.formula1.trim();
    if (f.operator === 'between' || f.operator === 'notBetween') {
      if (!f.formula2.trim()) return null;
      out.formula2 = f.formula2.trim();
    }
  }
  return out;
}

