// Tab-separated text and a plain HTML table, the forms other programs read and write on the clipboard.

const needsQuotes = (s: string) => /[\t\r\n"]/.test(s);

/** Rows of display texts as TSV; texts holding tabs, line breaks or quotes are quoted. */
export function toTsv(rows: readonly (readonly string[])[]): string {
  return rows.map((r) => r.map((s) => (needsQuotes(s) ? `"${s.replace(/"/g, '""')}"` : s)).join('\t')).join('\r\n');
}

const escapeHtml = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

export function toHtmlTable(rows: readonly (readonly string[])[]): string {
  const body = rows.map((r) => `<tr>${r.map((s) => `<td>${escapeHtml(s).replace(/\r?\n/g, '<br>')}</td>`).join('')}</tr>`).join('');
  return `<table><tbody>${body}</tbody></table>`;
}

/**
 * TSV into rows of texts: tabs separate cells, CR LF, LF or CR end rows, a
 * quoted field may hold tabs, line breaks and doubled quotes. One line break
 * at the very end ends the last row and adds none.
 */
export function parseTsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  let i = 0;
  let fieldStart = true;
  while (i < text.length) {
    const ch = text[i];
    if (fieldStart && ch === '"') {
      // Quoted field: runs to the closing quote; a quote not followed by a separator is taken literally.
      let j = i + 1;
      let value = '';
      let closed = false;
      while (j < text.length) {
        if (text[j] === '"') {
          if (text[j + 1] === '"') {
            value += '"';
            j += 2;
            continue;
          }
          closed = true;
          j++;
          break;
        }
        value += text[j++];
      }
      const next = text[j];
      if (closed && (next === undefined || next === '\t' || next === '\r' || next === '\n')) {
        field = value;
        i = j;
        fieldStart = false;
        continue;
      }
    }
    fieldStart = false;
    if (ch === '\t') {
      row.push(field);
      field = '';
      fieldStart = true;
      i++;
    } else if (ch === '\r' || ch === '\n') {
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
      fieldStart = true;
      i += ch === '\r' && text[i + 1] === '\n' ? 2 : 1;
    } else {
      field += ch;
      i++;
    }
  }
  if (!fieldStart || row.length || field) {
    row.push(field);
    rows.push(row);
  }
  return rows;
}
