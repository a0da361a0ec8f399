// Commands of the options dialog and of the AI formula.
import type { Command, CommandEnv } from './commands';
import { to } from '../locale/tr-options';
import { optionsRequests } from './options-requests';

/** Opens the options dialog; `arg` names the page to show first. */
function openOptions(_env: CommandEnv, arg?: unknown) {
  optionsRequests.fire({ page: typeof arg === 'string' ? arg : undefined });
}

/** Starts an =AI( formula in the active cell: the editor opens with the text, the caret after the parenthesis. */
function insertAiFormula(env: CommandEnv) {
  if (!env.grid.sheet || env.grid.edit) return;
  return env.grid.startEdit('=AI(');
}

export const OPTIONS_COMMANDS: Command[] = [
  { id: 'openOptions', label: to.commands.openOptions, icon: 'settings', group: 'file', perform: openOptions },
  { id: 'macroSecurity', label: to.commands.macroSecurity, icon: 'shield', group: 'file', perform: (env) => openOptions(env, 'guven') },
  { id: 'insertAiFormula', label: to.commands.insertAiFormula, icon: 'sparkles', group: 'edit', perform: insertAiFormula },
];
