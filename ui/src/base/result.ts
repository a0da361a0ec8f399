/** Failure of a request: a machine code and the user's message (may be empty). */
export interface Failure {
  code: string;
  message: string;
}

export type Result<T> = { ok: true; value: T } | { ok: false; error: Failure };

export const ok = <T>(value: T): Result<T> => ({ ok: true, value });
export const fail = <T = never>(code: string, message = ''): Result<T> => ({ ok: false, error: { code, message } });
