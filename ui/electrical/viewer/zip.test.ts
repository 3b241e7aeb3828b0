// @vitest-environment node
// ZIP archives as real packers write them (Info-ZIP's zip and Python's zipfile), read with the
// platform's DecompressionStream, and the damaged, encrypted and oversized ones refused.

import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { requireProgram } from "../testing/kicadFixture";
import { readZip, ZIP_LIMITS } from "./zip";

let folder: string;
beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "brindlex-zip-"));
  mkdirSync(join(folder, "set", "gerbers"), { recursive: true });
  writeFileSync(join(folder, "set", "gerbers", "board-F_Cu.gbr"), "G04 top*\n".repeat(500));
  writeFileSync(join(folder, "set", "board.drl"), "M48\n");
  writeFileSync(join(folder, "set", "empty.txt"), "");
  const zip = requireProgram("/usr/bin/zip", "zip");
  execFileSync(zip, ["-q", "-r", join(folder, "a.zip"), "."], { cwd: join(folder, "set") });
  execFileSync(zip, ["-q", "-0", join(folder, "a.zip"), "board.drl"], { cwd: join(folder, "set") });
});
afterAll(() => rmSync(folder, { recursive: true, force: true }));

const python = (script: string, ...args: string[]) => execFileSync("/usr/bin/python3", ["-c", script, ...args]);
const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

describe("readZip", () => {
  it("reads Info-ZIP's deflated and stored members and leaves folders out", async () => {
    const members = await readZip(readFileSync(join(folder, "a.zip")));
    expect(members.map((m) => m.path).sort()).toEqual(["board.drl", "empty.txt", "gerbers/board-F_Cu.gbr"]);
    expect(text(members.find((m) => m.path.endsWith(".gbr"))!.bytes)).toBe("G04 top*\n".repeat(500));
    expect(text(members.find((m) => m.path === "board.drl")!.bytes)).toBe("M48\n");
  });

  it("reads Python's zipfile archives with a comment and UTF-8 names", async () => {
    python(
      "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n  z.comment = b'x' * 1000\n  z.writestr('Platine-Vorderseite-F_Cu.gbr', 'G04*\\n' * 100)\n  z.writestr('bohrungen-ä.drl', 'M48\\n')",
      join(folder, "b.zip"),
    );
    const members = await readZip(readFileSync(join(folder, "b.zip")));
    expect(members.map((m) => [m.path, m.bytes.length])).toEqual([
      ["Platine-Vorderseite-F_Cu.gbr", 500],
      ["bohrungen-ä.drl", 4],
    ]);
  });

  it.each([
    ["a file that is no archive", () => new TextEncoder().encode("not a zip at all, just text"), "This file is not a ZIP archive."],
    ["an archive cut short", () => new Uint8Array(readFileSync(join(folder, "a.zip"))).slice(0, 200), "This ZIP archive is damaged."],
    [
      "an archive missing its middle",
      () => {
        const whole = new Uint8Array(readFileSync(join(folder, "a.zip")));
        return new Uint8Array([...whole.slice(0, 100), ...whole.slice(300)]);
      },
      "This ZIP archive is damaged.",
    ],
  ])("refuses %s", async (_case, make, error) => {
    await expect(readZip(make())).rejects.toThrow(error);
  });

  it("refuses a member whose bytes do not match its checksum", async () => {
    python("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n  z.writestr('a.gbr', 'G04 hello*\\n')", join(folder, "c.zip"));
    const bytes = new Uint8Array(readFileSync(join(folder, "c.zip")));
    // The member's own bytes: a lone "h" can also be a byte of the header's time stamp or CRC.
    const at = Buffer.from(bytes).indexOf("G04 hello");
    expect(at).toBeGreaterThan(0);
    bytes[at + 4] = "j".charCodeAt(0);
    await expect(readZip(bytes)).rejects.toThrow("This ZIP archive is damaged.");
  });

  it("refuses deflated data that unpacks to more than the directory says", async () => {
    python("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n  z.writestr('big.gbr', 'A' * 100000)", join(folder, "d.zip"));
    const bytes = new Uint8Array(readFileSync(join(folder, "d.zip")));
    const view = new DataView(bytes.buffer);
    // Claim 10 bytes in the central directory's uncompressed size.
    const central = bytes.findIndex((_, i) => view.getUint32(i, true) === 0x02014b50);
    view.setUint32(central + 24, 10, true);
    await expect(readZip(bytes)).rejects.toThrow("This ZIP archive is damaged.");
  });

  it("refuses encrypted members and members past the size limit before unpacking", async () => {
    python("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n  z.writestr('a.gbr', 'G04*')", join(folder, "e.zip"));
    const bytes = () => new Uint8Array(readFileSync(join(folder, "e.zip")));
    const central = (b: Uint8Array) => b.findIndex((_, i) => i + 4 <= b.length && new DataView(b.buffer).getUint32(i, true) === 0x02014b50);
    const encrypted = bytes();
    new DataView(encrypted.buffer).setUint16(central(encrypted) + 8, 1, true);
    await expect(readZip(encrypted)).rejects.toThrow("This ZIP archive is encrypted.");
    const huge = bytes();
    new DataView(huge.buffer).setUint32(central(huge) + 24, ZIP_LIMITS.memberBytes + 1, true);
    await expect(readZip(huge)).rejects.toThrow("This ZIP archive unpacks to more than 512 MiB.");
  });

  it("stops when the caller stops", async () => {
    const stop = new AbortController();
    stop.abort(new Error("switched files"));
    await expect(readZip(readFileSync(join(folder, "a.zip")), { signal: stop.signal })).rejects.toThrow("switched files");
  });
});
