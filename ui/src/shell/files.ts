// File handling of the page: which files the engine can open, and bytes in and out of Base64.

/** What the open dialog offers. */
export const OPEN_ACCEPT = '.xlsx,.xlsm,.csv,.telvo';

const OPENABLE = /\.(xlsx|xlsm|csv|telvo)$/i;

/** Whether the engine opens a file of this name (otherwise it only reports the type). */
export function isOpenable(name: string): boolean {
  return OPENABLE.test(name);
}

const CHUNK = 0x8000;

/** Base64 of the bytes, in chunks so that large files do not overflow the argument list. */
export function bytesToBase64(data: ArrayBuffer | Uint8Array): string {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  let binary = '';
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
