import { describe, expect, it } from "vitest";
import { ACK_EVERY, outputWriter } from "./outputWriter";

// A terminal as xterm behaves: writes are parsed later, in order, each then calling back.
function fakeTerminal() {
  const writes: Uint8Array[] = [];
  const callbacks: (() => void)[] = [];
  const acks: number[] = [];
  let parsedUnacked = 0;
  let mostUnacked = 0;
  const writer = outputWriter(
    (bytes, parsed) => {
      writes.push(bytes);
      callbacks.push(() => {
        parsedUnacked += bytes.length;
        parsed();
      });
    },
    (bytes) => {
      acks.push(bytes);
      parsedUnacked -= bytes;
    },
  );
  const parseAll = () => {
    for (const callback of callbacks.splice(0)) {
      callback();
      mostUnacked = Math.max(mostUnacked, parsedUnacked);
    }
  };
  return { writer, writes, acks, parseAll, mostUnacked: () => mostUnacked, unacked: () => parsedUnacked };
}

// Reads numbered by their first byte, so order and content show in the output.
const read = (n: number, size: number) => new Uint8Array(size).fill(n & 0xff);
const flat = (chunks: Uint8Array[]) => Array.from(chunks.flatMap((chunk) => Array.from(chunk)));
const turn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe("outputWriter", () => {
  it("writes a lone read as it is, before the turn ends", async () => {
    const t = fakeTerminal();
    const bytes = read(7, 3);
    t.writer.add(bytes);
    expect(t.writes).toEqual([]);
    await Promise.resolve();
    expect(t.writes).toHaveLength(1);
    expect(t.writes[0]).toBe(bytes);
  });

  it.each<[string, number[], number[]]>([
    ["small reads of one turn become one write", [4095, 4095, 2000, 100], [10290]],
    ["writes stop at the largest joined size", [16384, 16384, 16384, 1], [32768, 16385]],
    ["reads that do not fit together go apart", [30000, 4000, 30000], [30000, 4000, 30000]],
    ["many reads split into writes of at most the largest size", Array(40).fill(4095), [32760, 32760, 32760, 32760, 32760]],
  ])("%s", async (_, sizes, writes) => {
    const t = fakeTerminal();
    sizes.forEach((size, i) => t.writer.add(read(i, size)));
    await Promise.resolve();
    expect(t.writes.map((w) => w.length)).toEqual(writes);
    expect(flat(t.writes)).toEqual(flat(sizes.map((size, i) => read(i, size))));
  });

  it("acknowledges everything parsed, never letting more than 128 KiB wait", async () => {
    const t = fakeTerminal();
    let total = 0;
    for (let round = 0; round < 30; round++) {
      const count = 1 + ((round * 7) % 23);
      for (let i = 0; i < count; i++) {
        const size = 1 + ((round * 131 + i * 977) % 16384);
        total += size;
        t.writer.add(read(i, size));
      }
      await turn();
      t.parseAll();
    }
    expect(t.mostUnacked()).toBeLessThanOrEqual(ACK_EVERY);
    expect(t.acks.reduce((a, b) => a + b, 0) + t.unacked()).toBe(total);
    expect(t.unacked()).toBeLessThan(ACK_EVERY);
  });

  it("flush writes what waits at once, so a later write follows the output", () => {
    const t = fakeTerminal();
    t.writer.add(read(1, 10));
    t.writer.add(read(2, 10));
    t.writer.flush();
    t.writes.push(new TextEncoder().encode("[exit]"));
    expect(t.writes.map((w) => w.length)).toEqual([20, 6]);
    t.writer.flush();
    expect(t.writes).toHaveLength(2);
  });
});
