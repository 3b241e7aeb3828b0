// Short random ids for projects, threads, toasts, runs and the interface's other records:
// up to 8 random base-36 characters and the last 4 base-36 characters of the time in ms.
// Letters and digits only, so a thread id is always a valid store key.

const ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";

function randomPart(length: number): string {
  const bytes = new Uint8Array(length);
  globalThis.crypto.getRandomValues(bytes);
  let text = "";
  // 252 is the largest multiple of 36 below 256; redrawing above it keeps the digits uniform.
  for (let i = 0; i < length; i++) {
    let byte = bytes[i];
    while (byte >= 252) byte = globalThis.crypto.getRandomValues(new Uint8Array(1))[0];
    text += ALPHABET[byte % 36];
  }
  return text;
}

export function newId(): string {
  return randomPart(8) + Date.now().toString(36).slice(-4);
}
