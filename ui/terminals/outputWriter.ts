// The road from a terminal's reads to xterm. The event channel hands over many reads in one
// turn (a few KiB each while output pours in); xterm's cost per write is high enough that one
// write per read roughly halves its speed. So the reads of one turn are joined into writes of
// up to WRITE_MOST bytes, sent when the turn's events have all been delivered (a microtask):
// the bytes and their order are unchanged, and a lone read is written in the same turn as
// before. What xterm has parsed is acknowledged for the native flow control, never more than
// ACK_EVERY bytes after it was parsed.

/** The interface acknowledges parsed output at least this often (the native side pauses a
 * session's reader while more than 1 MiB is unacknowledged). */
export const ACK_EVERY = 128 * 1024;
/** The largest write made of several reads; one read larger than this is written alone. */
export const WRITE_MOST = 32 * 1024;

export type Write = (bytes: Uint8Array, parsed: () => void) => void;

function joined(reads: Uint8Array[], from: number, to: number, size: number): Uint8Array {
  if (to - from === 1) return reads[from];
  const out = new Uint8Array(size);
  let at = 0;
  for (let i = from; i < to; i++) {
    out.set(reads[i], at);
    at += reads[i].length;
  }
  return out;
}

export interface OutputWriter {
  /** One read, in order. */
  add(bytes: Uint8Array): void;
  /** Writes what waits now, so a write of another kind (the exit mark) comes after it. */
  flush(): void;
}

/**
 * Takes one terminal's reads in order; writes them through `write` (xterm's write with its
 * parsed callback) and acknowledges parsed bytes through `acknowledge`.
 */
export function outputWriter(write: Write, acknowledge: (bytes: number) => void): OutputWriter {
  let reads: Uint8Array[] = [];
  let parsed = 0;

  const parsedSome = (size: number) => () => {
    parsed += size;
    // The next write may be up to WRITE_MOST: acknowledge now rather than let the parsed,
    // unacknowledged bytes pass ACK_EVERY.
    if (parsed + WRITE_MOST > ACK_EVERY) {
      const count = parsed;
      parsed = 0;
      acknowledge(count);
    }
  };

  const flush = () => {
    if (reads.length === 0) return;
    const taken = reads;
    reads = [];
    let from = 0;
    while (from < taken.length) {
      let size = taken[from].length;
      let to = from + 1;
      while (to < taken.length && size + taken[to].length <= WRITE_MOST) size += taken[to++].length;
      write(joined(taken, from, to, size), parsedSome(size));
      from = to;
    }
  };

  return {
    add(bytes) {
      if (bytes.length === 0) return;
      if (reads.length === 0) queueMicrotask(flush);
      reads.push(bytes);
    },
    flush,
  };
}
