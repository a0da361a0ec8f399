import { Emitter } from '../base/events';
import type { AuditMode } from './audit-model';

/** What the ribbon and the keyboard ask of the auditing panel and the insert-function dialog. */
export type AuditRequest =
  | { kind: 'open'; mode: AuditMode }
  /** "Okları Kaldır": the arrows go and the panel closes. */
  | { kind: 'close' }
  /** The insert-function dialog, on one category or on all. */
  | { kind: 'insertFunction'; category?: string };

export const auditRequests = new Emitter<AuditRequest>();
