import { Emitter } from '../base/events';

/** What other parts of the window ask of the code panels (a ribbon button, Alt+F8, the VBA panel, the recorder). */
export type CodeRequest =
  /** Opens the script panel afresh: edit mode, optionally with a script to show, or list mode. */
  | { kind: 'script'; mode: 'edit' | 'list'; name?: string; code?: string }
  /** Opens (or, with `toggle`, closes when open) the Python functions panel; a draft enters its edit mode. */
  | { kind: 'functions'; toggle?: boolean; draft?: string };

export const codeRequests = new Emitter<CodeRequest>();
