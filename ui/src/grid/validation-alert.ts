import { Emitter } from '../base/events';
import type { ValidationAlert } from '../base/protocol';

/** The user's answer to a refused entry: commit anyway, edit again, or drop the edit. */
export type ValidationAnswer = 'yes' | 'retry' | 'cancel';

export interface ValidationQuestion {
  alert: ValidationAlert;
  answer: (a: ValidationAnswer) => void;
}

/** Asked when the engine refuses a typed entry; the alert dialog answers. */
export const validationQuestions = new Emitter<ValidationQuestion>();

/** Shows the alert and waits for the answer; without a dialog to ask, the text goes back for editing. */
export function askValidation(alert: ValidationAlert): Promise<ValidationAnswer> {
  if (!validationQuestions.size) return Promise.resolve('retry');
  return new Promise((resolve) => validationQuestions.fire({ alert, answer: resolve }));
}
