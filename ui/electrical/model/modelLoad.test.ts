// @vitest-environment node
// Model files read for the model view: kicad-cli's own GLB, STL and STEP of the fixture board
// agree on its size in their own units, hostile GLBs are refused, and what has no geometry says so.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { loadModel, refuseExternalResources, SELF_CONTAINED } from "./modelLoad";
import type { PlainMesh } from "./stepClient";
import { kicadFixture } from "../testing/kicadFixture";
import { SandboxedStepWorker } from "../testing/stepWorker";

let fixture: string;
beforeAll(() => {
  fixture = kicadFixture();
}, 120_000);

const bytesOf = (path: string) => {
  const b = readFileSync(path);
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength) as ArrayBuffer;
};

/** The CAD reader's script with the real engine, as the model view's converter. */
const worker = new SandboxedStepWorker();
const convert = async (bytes: ArrayBuffer) => {
  const answer = await worker.request({ bytes });
  if (!answer.ok) throw new Error(String(answer.error));
  return answer.meshes as PlainMesh[];
};

/** A GLB of one triangle with the given JSON additions. */
function glb(extra: Record<string, unknown>): ArrayBuffer {
  const bin = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]);
  const json = {
    asset: { version: "2.0" },
    buffers: [{ byteLength: bin.byteLength }],
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: bin.byteLength }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: "VEC3", min: [0, 0, 0], max: [1, 1, 0] }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
    nodes: [{ mesh: 0 }],
    scenes: [{ nodes: [0] }],
    scene: 0,
    ...extra,
  };
  let text = JSON.stringify(json);
  while (text.length % 4) text += " ";
  const jsonBytes = new TextEncoder().encode(text);
  const total = 12 + 8 + jsonBytes.length + 8 + bin.byteLength;
  const out = new DataView(new ArrayBuffer(total));
  out.setUint32(0, 0x46546c67, true);
  out.setUint32(4, 2, true);
  out.setUint32(8, total, true);
  out.setUint32(12, jsonBytes.length, true);
  out.setUint32(16, 0x4e4f534a, true);
  new Uint8Array(out.buffer, 20, jsonBytes.length).set(jsonBytes);
  out.setUint32(20 + jsonBytes.length, bin.byteLength, true);
  out.setUint32(24 + jsonBytes.length, 0x004e4942, true);
  new Uint8Array(out.buffer, 28 + jsonBytes.length).set(new Uint8Array(bin.buffer));
  return out.buffer;
}

describe("kicad-cli's exports of one board", () => {
  it("measure alike: GLB in metres shown in mm, STL in units, STEP in mm", async () => {
    const sized = async (name: string) => (await loadModel(name, bytesOf(join(fixture, "out", name)), { convert })).dimensions;
    const [g, s, p] = await Promise.all([sized("blink.glb"), sized("blink.stl"), sized("blink.step")]);
    expect(g).toMatch(/^30 × 13 × [\d.]+ mm$/);
    expect(s).toMatch(/^30 × 13 × [\d.]+ units$/);
    expect(p).toMatch(/^30 × 13 × [\d.]+ mm$/);
    // The GLB is turned so that its thickness is the third size, as the STL's.
    expect(Number(g.split(" × ")[2].split(" ")[0])).toBeCloseTo(Number(s.split(" × ")[2].split(" ")[0]), 1);
  }, 60_000);

  it("centres the model on the origin", async () => {
    const { object } = await loadModel("blink.stl", bytesOf(join(fixture, "out", "blink.stl")));
    object.updateMatrixWorld(true);
    const three = await import("three");
    const centre = new three.Box3().setFromObject(object).getCenter(new three.Vector3());
    expect(centre.toArray().map((n) => Math.abs(Math.round(n * 1000)))).toEqual([0, 0, 0]);
  });
});

describe("GLB resources", () => {
  it.each([
    ["an external texture", { images: [{ uri: "tex.png" }] }],
    ["an image from the web", { images: [{ uri: "https://example.com/t.png" }] }],
    ["an external buffer", { buffers: [{ byteLength: 36, uri: "mesh.bin" }] }],
    ["a data address that is no image", { images: [{ uri: "data:text/html;base64,PGI+" }] }],
  ])("refuses %s", async (_case, extra) => {
    expect(() => refuseExternalResources(glb(extra))).toThrow(SELF_CONTAINED);
    await expect(loadModel("m.glb", glb(extra))).rejects.toThrow(SELF_CONTAINED);
  });

  it.each([
    ["an embedded PNG", { images: [{ uri: "data:image/png;base64,iVBORw0KGgo=" }] }],
    ["a JPEG in a buffer view", { images: [{ bufferView: 0, mimeType: "image/jpeg" }] }],
    ["a WebP", { images: [{ uri: "data:image/webp;base64,UklGRg==" }] }],
  ])("lets %s through", (_case, extra) => {
    expect(() => refuseExternalResources(glb(extra))).not.toThrow();
  });

  it("reads a self-contained GLB, turned Z up", async () => {
    const { dimensions } = await loadModel("m.glb", glb({}));
    // One unit triangle in the XY plane of glTF: after the quarter turn it stands in XZ.
    expect(dimensions).toBe("1000 × 0 × 1000 mm");
  });
});

describe("other files", () => {
  it("reads an OBJ with its own units", async () => {
    const obj = "v 0 0 0\nv 2 0 0\nv 0 3 0\nv 0 0 4\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n";
    expect((await loadModel("part.OBJ", new TextEncoder().encode(obj).buffer as ArrayBuffer)).dimensions).toBe("2 × 3 × 4 units");
  });

  it.each([
    ["an OBJ without faces", "part.obj", "# nothing\n"],
    ["an STL without triangles", "part.stl", "solid empty\nendsolid empty\n"],
  ])("says %s has no geometry", async (_case, name, text) => {
    await expect(loadModel(name, new TextEncoder().encode(text).buffer as ArrayBuffer)).rejects.toThrow("This model has no visible geometry.");
  });

  it("refuses an STL that is neither binary nor text", async () => {
    await expect(loadModel("part.stl", new Uint8Array([1, 2, 3]).buffer as ArrayBuffer)).rejects.toThrow("Couldn’t read this STL file.");
  });

  it("passes the CAD reader's refusal on, and reads IGES as IGES", async () => {
    const asked: boolean[] = [];
    const refusing = async (_bytes: ArrayBuffer, options: { iges: boolean }) => {
      asked.push(options.iges);
      throw new Error("Could not parse this CAD model.");
    };
    await expect(loadModel("a.igs", new ArrayBuffer(1), { convert: refusing })).rejects.toThrow("Could not parse this CAD model.");
    await expect(loadModel("a.STP", new ArrayBuffer(1), { convert: refusing })).rejects.toThrow("Could not parse this CAD model.");
    expect(asked).toEqual([true, false]);
  });
});
