/** Letters of the tabs' key tips (Alt, then the letter), as the ribbon shows them. */
export const TAB_TIPS: Record<string, string> = {
  file: 'D',
  giris: 'G',
  ekle: 'E',
  sayfaDuzeni: 'S',
  formuller: 'M',
  veri: 'V',
  gozdenGecir: 'R',
  gorunum: 'W',
  otomatiklestir: 'O',
};

// Digits first, then letters that read the same on Turkish and US keyboards.
const ALPHABET = '123456789ABCDEFHJKLMNPRSTUVYZ';

/** Key tips for `n` controls in order: one character while they suffice, else two for every control. */
export function tipCodes(n: number): string[] {
  if (n <= ALPHABET.length) return [...ALPHABET.slice(0, n)];
  const codes: string[] = [];
  for (const a of ALPHABET.slice(9)) {
    for (const b of ALPHABET) {
      if (codes.length === n) return codes;
      codes.push(a + b);
    }
  }
  return codes;
}

/** What the typed letters select among the shown tips: one tip, still a prefix of some, or nothing. */
export function matchTip(codes: readonly string[], typed: string): { hit: number } | { prefix: true } | null {
  const t = typed.toLocaleUpperCase('tr');
  const hit = codes.indexOf(t);
  if (hit >= 0) return { hit };
  return codes.some((c) => c.startsWith(t)) ? { prefix: true } : null;
}
