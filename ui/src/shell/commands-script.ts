// The script panel's and the Python functions panel's commands.
import { codeRequests } from '../code/requests';
import { rt } from '../locale/tr-ribbon';
import type { Command } from './commands';

const lower = (k: { key: string }) => k.key.toLowerCase();

export const SCRIPT_COMMANDS: Command[] = [
  {
    id: 'newScript',
    label: rt.cmd.newScript,
    icon: 'scroll',
    group: 'view',
    perform: () => codeRequests.fire({ kind: 'script', mode: 'edit' }),
  },
  {
    id: 'scriptList',
    label: rt.cmd.scriptList,
    icon: 'scroll',
    group: 'view',
    hint: 'Alt+F8',
    keys: (k) => lower(k) === 'f8' && k.alt && !k.shift && !k.ctrl && !k.meta,
    inText: true,
    perform: () => codeRequests.fire({ kind: 'script', mode: 'list' }),
  },
  {
    id: 'pythonFunctions',
    label: rt.cmd.pythonFunctions,
    icon: 'function',
    group: 'view',
    perform: () => codeRequests.fire({ kind: 'functions', toggle: true }),
  },
];
