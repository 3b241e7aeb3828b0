// @vitest-environment node
// The CAD reader's own script with the real Open CASCADE engine on kicad-cli's STEP export (the
// engine and the script as the interface build's output serves them, and the locked package's
// engine), and with a stand-in engine for the limits and checks at their edges.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { kicadFixture } from "../testing/kicadFixture";
import { SandboxedStepWorker } from "../testing/stepWorker";

const kind = (value: unknown) => Object.prototype.toString.call(value).slice(8, -1);
const buffer = (bytes: Uint8Array) => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
const UI = resolve(__dirname, "../..");
let fixture: string;
beforeAll(() => {
  fixture = kicadFixture();
}, 120_000);

function box(positions: Float32Array) {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < positions.length; i++) {
    min[i % 3] = Math.min(min[i % 3], positions[i]);
    max[i % 3] = Math.max(max[i % 3], positions[i]);
  }
  return max.map((v, i) => Math.round((v - min[i]) * 100) / 100);
}

describe("the engine in the interface build's output", () => {
  // The build's own output when the test runs from CTest (BRINDLEX_UI_DIST, the folder embedded
  // into the executable), else a build of this checkout made here.
  let served = process.env.BRINDLEX_UI_DIST ?? "";
  let made: string | undefined;
  beforeAll(() => {
    if (served) return;
    served = made = mkdtempSync(join(tmpdir(), "brindlex-ui-build-"));
    execFileSync(process.execPath, [join(UI, "node_modules", "vite", "bin", "vite.js"), "build", "--logLevel", "error"], {
      cwd: UI,
      env: { ...process.env, BRINDLEX_UI_OUT: made },
      stdio: ["ignore", "ignore", "pipe"],
    });
  }, 120_000);
  afterAll(() => {
    if (made) rmSync(made, { recursive: true, force: true });
  });

  it("carries the engine's two licences", () => {
    for (const name of ["license.occt-import-js.txt", "license.occt.txt"])
      expect(readFileSync(join(served, name), "utf8")).toContain("GNU LESSER GENERAL PUBLIC LICENSE");
  });

  it("converts kicad-cli's STEP of the fixture board with the reader and the engine it serves", async () => {
    const worker = new SandboxedStepWorker({ served });
    const answer = await worker.request({ bytes: buffer(readFileSync(join(fixture, "out", "blink.step"))) });
    expect(answer.ok).toBe(true);
    const meshes = answer.meshes as { position: Float32Array }[];
    expect(box(new Float32Array(meshes.flatMap((m) => [...m.position]))).slice(0, 2)).toEqual([30, 13]);
  }, 60_000);
});

describe("with the real engine", () => {
  it("converts kicad-cli's STEP of the fixture board, arrays transferred", async () => {
    const worker = new SandboxedStepWorker();
    const answer = await worker.request({ bytes: buffer(readFileSync(join(fixture, "out", "blink.step"))) });
    expect(answer.ok).toBe(true);
    const meshes = answer.meshes as { position: Float32Array; normal: Float32Array; index: Uint32Array; color?: number[] }[];
    expect(meshes.length).toBeGreaterThan(0);
    // The sandbox has typed arrays of its own: compare by kind.
    expect(kind(meshes[0].position)).toBe("Float32Array");
    expect(kind(meshes[0].index)).toBe("Uint32Array");
    const all = new Float32Array(meshes.flatMap((m) => [...m.position]));
    // The bare board (no library models are installed): its outline and thickness.
    expect(box(all).slice(0, 2)).toEqual([30, 13]);
    expect(worker.transferred[0]).toContain(meshes[0].position.buffer);
    expect(worker.answers.some((a) => "stage" in a)).toBe(false);
  }, 60_000);

  it("reports the loaded engine first to a linked request and answers in the linked form", async () => {
    const worker = new SandboxedStepWorker();
    const answer = await worker.request({ bytes: buffer(readFileSync(join(fixture, "out", "blink.step"))), reportStages: true });
    expect(worker.answers[0]).toEqual({ stage: "kernel-ready" });
    const [mesh] = answer.meshes as { positions: Float32Array; normals: Float32Array | null; index: Uint32Array; groups: { start: number; count: number; color: number[] }[] }[];
    expect(kind(mesh.positions)).toBe("Float32Array");
    const [group, ...more] = JSON.parse(JSON.stringify(mesh.groups)) as { start: number; count: number; color: number[] }[];
    expect(more).toEqual([]);
    expect(group.start).toBe(0);
    expect(group.count).toBe(mesh.index.length);
    expect(group.color).toHaveLength(3);
  }, 60_000);

  it.each([
    ["a STEP without shapes", "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n"],
    ["text that is no STEP", "hello"],
  ])("refuses %s", async (_case, text) => {
    const worker = new SandboxedStepWorker();
    expect(await worker.request({ bytes: buffer(new TextEncoder().encode(text)) })).toEqual({ ok: false, error: "Could not parse this CAD model." });
  }, 60_000);

  it("answers a missing engine, and tries again on the next request", async () => {
    const worker = new SandboxedStepWorker({ failFetch: true });
    const bytes = () => buffer(readFileSync(join(fixture, "out", "blink.step")));
    expect(await worker.request({ bytes: bytes() })).toEqual({ ok: false, error: "CAD import engine unavailable." });
    expect(await worker.request({ bytes: bytes() })).toEqual({ ok: false, error: "CAD import engine unavailable." });
  });
});

type FakeMesh = { attributes: { position: { array: ArrayLike<number> }; normal?: { array: ArrayLike<number> } }; index: { array: ArrayLike<number> }; color?: unknown };

/** A stand-in engine answering these meshes. */
function engineOf(meshes: FakeMesh[]) {
  const read = () => ({ success: true, meshes });
  return { ReadStepFile: read, ReadIgesFile: read };
}

/** One mesh of `vertices` points on a line and `triangles` triangles over them. */
function mesh(vertices: number, triangles: number, extra: Partial<FakeMesh> = {}): FakeMesh {
  const position = new Float32Array(vertices * 3);
  for (let i = 0; i < vertices; i++) position[i * 3] = i % 1000;
  const index = new Uint32Array(triangles * 3);
  for (let i = 0; i < index.length; i++) index[i] = i % vertices;
  return { attributes: { position: { array: position } }, index: { array: index }, ...extra };
}

/** A mesh that only claims its sizes: the limits are checked before anything is copied. */
const claimed = (positions: number, indices: number): FakeMesh => ({ attributes: { position: { array: { length: positions } } }, index: { array: { length: indices } } });

async function convert(meshes: FakeMesh[], linked = false) {
  const worker = new SandboxedStepWorker();
  worker.withEngine(engineOf(meshes));
  return worker.request({ bytes: new ArrayBuffer(4), reportStages: linked });
}

const LIMIT = "This model exceeds the mesh preview limit.";
const INVALID = "This model contains invalid triangles.";

describe("limits and checks", () => {
  it.each([
    ["linked: 500,000 vertices", [mesh(500_000, 1)], true, true],
    ["linked: 500,001 vertices", [mesh(500_001, 1)], true, false],
    ["linked: 500,000 triangles", [mesh(3, 500_000)], true, true],
    ["linked: 500,001 triangles over two meshes", [mesh(3, 250_000), mesh(3, 250_001)], true, false],
    ["linked: 512 meshes", Array.from({ length: 512 }, () => mesh(3, 1)), true, true],
    ["linked: 513 meshes", Array.from({ length: 513 }, () => mesh(3, 1)), true, false],
    ["plain: 600,000 triangles (refused when linked)", [mesh(3, 600_000)], false, true],
    ["plain: 4,000,001 vertices", [claimed(12_000_003, 3)], false, false],
    ["plain: 6,000,001 triangles", [claimed(9, 18_000_003)], false, false],
    ["plain: 40,001 meshes", Array.from({ length: 40_001 }, () => claimed(9, 3)), false, false],
  ])("%s", async (_case, meshes, linked, ok) => {
    const answer = await convert(meshes as FakeMesh[], linked as boolean);
    if (ok) expect(answer.ok).toBe(true);
    else expect(answer).toEqual({ ok: false, error: LIMIT });
  }, 60_000);

  it("refuses the same 600,000 triangles as a linked model", async () => {
    expect(await convert([mesh(3, 600_000)], true)).toEqual({ ok: false, error: LIMIT });
  });

  it.each([
    ["an index past the vertices", { index: { array: [0, 1, 3] } }],
    ["a coordinate that is not finite", { attributes: { position: { array: [0, 0, 0, 1, NaN, 0, 0, 1, 0] } } }],
    ["a coordinate past 1,000,000", { attributes: { position: { array: [0, 0, 0, 1, 0, 0, 0, 1_000_001, 0] } } }],
    ["positions not in threes", { attributes: { position: { array: [0, 0, 0, 1, 0, 0, 0, 1] } } }],
    ["an index not in threes", { index: { array: [0, 1] } }],
    ["fewer normals than positions", { attributes: { position: { array: [0, 0, 0, 1, 0, 0, 0, 1, 0] }, normal: { array: [0, 0, 1] } } }],
    ["a normal that is not finite", { attributes: { position: { array: [0, 0, 0, 1, 0, 0, 0, 1, 0] }, normal: { array: [0, 0, 1, 0, 0, 1, 0, 0, Infinity] } } }],
  ])("refuses %s", async (_case, change) => {
    const base: FakeMesh = { attributes: { position: { array: [0, 0, 0, 1, 0, 0, 0, 1, 0] } }, index: { array: [0, 1, 2] } };
    expect(await convert([{ ...base, ...(change as Partial<FakeMesh>) }])).toEqual({ ok: false, error: INVALID });
  });

  it.each([
    [[0.2, 0.4, 1], [0.2, 0.4, 1]],
    [[0.2, 0.4, 1.2], undefined],
    [[0.2, NaN, 1], undefined],
    [[0.2, 0.4], undefined],
    ["red", undefined],
  ])("keeps the colour %j as %j", async (color, kept) => {
    const answer = await convert([{ attributes: { position: { array: [0, 0, 0, 1, 0, 0, 0, 1, 0] } }, index: { array: [0, 1, 2] }, color }]);
    expect((answer.meshes as { color?: number[] }[])[0].color).toEqual(kept);
  });
});
