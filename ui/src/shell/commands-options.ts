// Commands of the options dialog.
import type { Command, CommandEnv } from './commands';
import { to } from '../locale/tr-options';
import { optionsRequests } from './options-requests';

/** Opens the options dialog; `arg` names the page to show first. */
function openOptions(_env: CommandEnv, arg?: unknown) {
  optionsRequests.fire({ page: typeof arg === 'string' ? arg : undefined });
}

export const OPTIONS_COMMANDS: Command[] = [
  { id: 'openOptions', label: to.commands.openOptions, icon: 'settings', group: 'file', perform: openOptions },
  { id: 'macroSecurity', label: to.commands.macroSecurity, icon: 'shield', group: 'file', perform: (env) => openOptions(env, 'guven') },
];
