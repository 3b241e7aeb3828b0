// ZIP archives read with the page's own DecompressionStream("deflate-raw"): the central
// directory, stored and deflated members, each checked against its CRC-32 and sizes.
//
//   readZip(bytes, {signal}) → Promise<{path, bytes}[]>   (folders left out; rejects with a
//   reason a person can act on when the archive is damaged, encrypted or too large)

export type ZipMember = { path: string; bytes: Uint8Array };

export const ZIP_LIMITS = { members: 10_000, memberBytes: 256 * 1024 * 1024, totalBytes: 512 * 1024 * 1024 };

const DAMAGED = "This ZIP archive is damaged.";

let crcTable: Uint32Array | undefined;
function crc32(bytes: Uint8Array): number {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

async function inflate(data: Uint8Array, expected: number, signal?: AbortSignal): Promise<Uint8Array> {
  const stream = new Blob([data as BlobPart]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
  const reader = stream.getReader();
  const out = new Uint8Array(expected);
  let at = 0;
  try {
    for (;;) {
      if (signal?.aborted) throw signal.reason ?? new DOMException("Aborted", "AbortError");
      const { done, value } = await reader.read();
      if (done) break;
      // More than the directory promised: a bomb or a lie; stop either way.
      if (at + value.length > expected) throw new Error(DAMAGED);
      out.set(value, at);
      at += value.length;
    }
  } catch (error) {
    void reader.cancel().catch(() => {});
    if (error instanceof Error && error.message === DAMAGED) throw error;
    if (signal?.aborted) throw error;
    throw new Error(DAMAGED, { cause: error });
  }
  if (at !== expected) throw new Error(DAMAGED);
  return out;
}

export async function readZip(input: ArrayBuffer | Uint8Array, options: { signal?: AbortSignal } = {}): Promise<ZipMember[]> {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // The end record sits in the last 22 bytes plus a comment of at most 65,535.
  let end = -1;
  for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 65535); i--) {
    if (view.getUint32(i, true) === 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end < 0) {
    // Members but no directory at the end: an archive cut short.
    const started = bytes.length >= 4 && view.getUint32(0, true) === 0x04034b50;
    throw new Error(started ? DAMAGED : "This file is not a ZIP archive.");
  }
  const count = view.getUint16(end + 10, true);
  const directorySize = view.getUint32(end + 12, true);
  let at = view.getUint32(end + 16, true);
  if (count === 0xffff || at === 0xffffffff) throw new Error("ZIP64 archives are not supported. Repack the files in a plain ZIP archive.");
  if (count > ZIP_LIMITS.members) throw new Error("This ZIP archive has too many files.");
  if (at + directorySize > end) throw new Error(DAMAGED);
  const decoder = new TextDecoder();
  const members: ZipMember[] = [];
  let total = 0;
  for (let n = 0; n < count; n++) {
    if (options.signal?.aborted) throw options.signal.reason ?? new DOMException("Aborted", "AbortError");
    if (at + 46 > end || view.getUint32(at, true) !== 0x02014b50) throw new Error(DAMAGED);
    const flags = view.getUint16(at + 8, true);
    const method = view.getUint16(at + 10, true);
    const crc = view.getUint32(at + 16, true);
    const compressed = view.getUint32(at + 20, true);
    const size = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    const local = view.getUint32(at + 42, true);
    const path = decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    at += 46 + nameLength + extraLength + commentLength;
    if (path.endsWith("/")) continue;
    if (flags & 1) throw new Error("This ZIP archive is encrypted.");
    if (size > ZIP_LIMITS.memberBytes || (total += size) > ZIP_LIMITS.totalBytes) throw new Error("This ZIP archive unpacks to more than 512 MiB.");
    if (local + 30 > bytes.length || view.getUint32(local, true) !== 0x04034b50) throw new Error(DAMAGED);
    const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    if (start + compressed > bytes.length) throw new Error(DAMAGED);
    const data = bytes.subarray(start, start + compressed);
    let content: Uint8Array;
    if (method === 0) {
      if (compressed !== size) throw new Error(DAMAGED);
      content = data.slice();
    } else if (method === 8) content = await inflate(data, size, options.signal);
    else throw new Error(`${path} is packed with a method this viewer does not read.`);
    if (crc32(content) !== crc) throw new Error(DAMAGED);
    members.push({ path, bytes: content });
  }
  return members;
}
