// The Python functions panel's rules that need no screen.

/** One failed call (python.cellFunctions.errors), the calling cell zero-based. */
export interface CallErrorEntry {
  name: string;
  message: string;
  sheetId: string;
  row: number;
  column: number;
}

/** Column letters of a zero-based column: A…Z, AA… */
export function columnLetters(column: number): string {
  let s = '';
  for (let n = column + 1; n > 0; n = Math.floor((n - 1) / 26)) s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
  return s;
}

export const errorAddress = (e: CallErrorEntry) => `${columnLetters(e.column)}${e.row + 1}`;

/** The code's lines as shown: a final line feed makes no extra line. */
export function codeLines(code: string): string[] {
  const lines = code.split('\n');
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}
