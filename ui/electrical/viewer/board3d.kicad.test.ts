// @vitest-environment node
// Linked models where KiCad puts them: a small asymmetric STEP model (kicad-cli's STEP of a
// 3 × 1 mm board) linked to footprints with offsets, rotations, scales, turned footprints and
// the back side, each placed by the viewer and by kicad-cli's GLB export of that one part; and
// the same model as KiCad's GLB and VRML exports read as linked models.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import * as THREE from "three";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { readSexpr } from "../index/sexpr";
import { KICAD_CLI, pcbnewScript } from "../testing/kicadFixture";
import { SandboxedStepWorker } from "../testing/stepWorker";
import type { LinkedMesh } from "../model/stepClient";
import { readBoard } from "./board";
import { boardBody, linkedModel, modelPlacement } from "./board3d";

const CASES = [
  { x: 10, y: 10, off: [0, 0, 0], rot: [0, 0, 0], scale: [1, 1, 1] },
  { x: 20, y: 10, off: [1, 2, 3], rot: [0, 0, 0], scale: [1, 1, 1] },
  { x: 30, y: 10, off: [0, 0, 0], rot: [0, 0, 90], scale: [1, 1, 1] },
  { x: 40, y: 10, off: [0, 0, 0], rot: [90, 0, 0], scale: [1, 1, 1] },
  { x: 50, y: 10, off: [0, 0, 0], rot: [0, 90, 0], scale: [1, 1, 1] },
  { x: 10, y: 30, off: [0, 0, 0], rot: [0, 0, 0], scale: [2, 3, 4] },
  { x: 20, y: 30, off: [0, 0, 0], rot: [0, 0, 0], scale: [1, 1, 1], angle: 90 },
  { x: 30, y: 30, off: [0, 0, 0], rot: [0, 0, 0], scale: [1, 1, 1], bottom: true },
  { x: 40, y: 30, off: [1, 2, 3], rot: [30, 40, 50], scale: [1, 2, 3], angle: 30 },
  { x: 50, y: 30, off: [1, 2, 3], rot: [30, 40, 50], scale: [1, 2, 3], angle: 30, bottom: true },
  { x: 30, y: 50, off: [-1, 0.5, 0], rot: [0, 0, -45], scale: [1, 1, 1], angle: 135, bottom: true },
];

const MAKE = `
import json, sys, pcbnew
folder, cases = sys.argv[1], json.loads(sys.argv[2])
def outline(b, pts):
    for (x1, y1), (x2, y2) in zip(pts, pts[1:] + pts[:1]):
        s = pcbnew.PCB_SHAPE(b); s.SetShape(pcbnew.SHAPE_T_SEGMENT)
        s.SetStart(pcbnew.VECTOR2I(pcbnew.FromMM(x1), pcbnew.FromMM(y1))); s.SetEnd(pcbnew.VECTOR2I(pcbnew.FromMM(x2), pcbnew.FromMM(y2)))
        s.SetLayer(pcbnew.Edge_Cuts); s.SetWidth(pcbnew.FromMM(0.05)); b.Add(s)
box = pcbnew.BOARD()
outline(box, [(0, -1), (3, -1), (3, 0), (0, 0)])
pcbnew.SaveBoard(folder + "/box.kicad_pcb", box)
b = pcbnew.BOARD()
for i, c in enumerate(cases):
    fp = pcbnew.FOOTPRINT(b); fp.SetReference(f"M{i + 1}"); b.Add(fp)
    fp.SetPosition(pcbnew.VECTOR2I(pcbnew.FromMM(c["x"]), pcbnew.FromMM(c["y"])))
    m = pcbnew.FP_3DMODEL(); m.m_Filename = "\${KIPRJMOD}/box.step"
    m.m_Offset = pcbnew.VECTOR3D(*c["off"]); m.m_Rotation = pcbnew.VECTOR3D(*c["rot"]); m.m_Scale = pcbnew.VECTOR3D(*c["scale"])
    fp.Models().push_back(m)
    if c.get("angle"): fp.SetOrientationDegrees(c["angle"])
    if c.get("bottom"): fp.Flip(fp.GetPosition(), pcbnew.FLIP_DIRECTION_TOP_BOTTOM)
outline(b, [(0, 0), (60, 0), (60, 60), (0, 60)])
pcbnew.SaveBoard(folder + "/place.kicad_pcb", b)
`;

let folder: string;
const env = () => ({ ...process.env, HOME: folder, XDG_CONFIG_HOME: join(folder, "config") });
const cli = (...args: string[]) => execFileSync(KICAD_CLI, args, { stdio: "ignore", env: env() });
const bytesOf = (path: string) => {
  const b = readFileSync(path);
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength) as ArrayBuffer;
};

async function glbBox(path: string): Promise<THREE.Box3> {
  const gltf = await new GLTFLoader().parseAsync(bytesOf(path), "");
  // KiCad's GLB is Y up in metres; the viewer is Z up in millimetres.
  gltf.scene.rotateX(Math.PI / 2);
  gltf.scene.scale.setScalar(1000);
  gltf.scene.updateMatrixWorld(true);
  return new THREE.Box3().setFromObject(gltf.scene);
}

let modelVertices: THREE.Vector3[] = [];
const worker = new SandboxedStepWorker();
const cad = {
  convert: async (bytes: ArrayBuffer) => (await worker.request({ bytes, reportStages: true })).meshes as LinkedMesh[],
};

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "brindlex-board3d-"));
  pcbnewScript(MAKE, folder, JSON.stringify(CASES));
  cli("pcb", "export", "step", "--board-only", "--user-origin", "0x0mm", "-o", join(folder, "box.step"), join(folder, "box.kicad_pcb"));
  CASES.forEach((_, i) => cli("pcb", "export", "glb", "--no-board-body", "--user-origin", "0x0mm", "--component-filter", `M${i + 1}`, "-f", "-o", join(folder, `M${i + 1}.glb`), join(folder, "place.kicad_pcb")));
  const answer = await worker.request({ bytes: bytesOf(join(folder, "box.step")) });
  const positions = (answer.meshes as { position: Float32Array }[]).flatMap((m) => [...m.position]);
  for (let i = 0; i < positions.length; i += 3) modelVertices.push(new THREE.Vector3(positions[i], positions[i + 1], positions[i + 2]));
}, 180_000);
afterAll(() => rmSync(folder, { recursive: true, force: true }));

describe("model placement", () => {
  it("stands each model as kicad-cli's GLB export does", async () => {
    const read = readSexpr(readFileSync(join(folder, "place.kicad_pcb"), "utf8"));
    if (!read.ok) throw new Error(read.error);
    const board = readBoard(read.value);
    const kicad = await Promise.all(CASES.map((_, i) => glbBox(join(folder, `M${i + 1}.glb`))));
    // KiCad's faces: where its first top model and its first back model meet the board.
    const kicadTop = kicad[0].min.z;
    const kicadBack = kicad[7].max.z;
    CASES.forEach((c, i) => {
      const footprint = board.footprints.find((f) => f.ref === `M${i + 1}`)!;
      expect(footprint.bottom).toBe(c.bottom === true);
      const mine = new THREE.Box3();
      const matrix = modelPlacement(footprint, footprint.models[0], board.thickness);
      for (const v of modelVertices) mine.expandByPoint(v.clone().applyMatrix4(matrix));
      const face = c.bottom ? [0, kicadBack] : [board.thickness, kicadTop];
      const relative = (b: THREE.Box3, z: number) => [b.min.x, b.min.y, b.min.z - z, b.max.x, b.max.y, b.max.z - z].map((n) => Math.round(n * 100) / 100);
      expect(relative(mine, face[0]), `M${i + 1}`).toEqual(relative(kicad[i], face[1]));
    });
  });

  it("extrudes the board body from its outline to its thickness", () => {
    const read = readSexpr(readFileSync(join(folder, "place.kicad_pcb"), "utf8"));
    if (!read.ok) throw new Error(read.error);
    const body = boardBody(readBoard(read.value));
    const box = new THREE.Box3().setFromObject(body);
    expect([box.min.x, box.max.x, box.min.y, box.max.y, box.min.z, box.max.z].map((n) => Math.round(n * 1000) / 1000)).toEqual([0, 60, -60, 0, 0, 1.6]);
  });
});

describe("linked model files", () => {
  const extent = (object: THREE.Object3D) => {
    object.updateMatrixWorld(true);
    const box = new THREE.Box3().setFromObject(object);
    return [box.min.x, box.max.x, box.min.y, box.max.y].map((n) => Math.round(n * 100) / 100);
  };

  it("reads STEP through the CAD reader in millimetres", async () => {
    expect(extent(await linkedModel("models/box.step", bytesOf(join(folder, "box.step")), cad))).toEqual([0, 3, 0, 1]);
  });

  it("turns KiCad's GLB (Y up, metres) to Z up in millimetres", async () => {
    cli("pcb", "export", "glb", "--board-only", "--user-origin", "0x0mm", "-f", "-o", join(folder, "box.glb"), join(folder, "box.kicad_pcb"));
    const object = await linkedModel("models/box.glb", bytesOf(join(folder, "box.glb")), cad);
    expect(extent(object)).toEqual([0, 3, 0, 1]);
    const box = new THREE.Box3().setFromObject(object);
    expect(box.max.z - box.min.z).toBeGreaterThan(1.4);
  });

  it("reads VRML in tenths of an inch", async () => {
    cli("pcb", "export", "vrml", "--units", "tenths", "--user-origin", "0x0mm", "-f", "-o", join(folder, "box.wrl"), join(folder, "box.kicad_pcb"));
    expect(extent(await linkedModel("models/box.wrl", bytesOf(join(folder, "box.wrl")), cad))).toEqual([0, 3, 0, 1]);
  });
});
