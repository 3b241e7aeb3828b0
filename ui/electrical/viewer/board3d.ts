// The board in 3D: the body extruded from its outline, copper on both faces, and the models
// its footprints link (STEP through the CAD reader, VRML in 0.1 inch, GLB turned to Z up), each
// at its footprint's place and its model's offset, rotation and scale; footprints without a
// model get a plain block. Z up, millimetres, board X right and Y up (board Y negated).
//
//   createBoard3D(host, board, options) → Board3D   (the stage lives in `host`)
//   boardBody(board), boardCopper(board, layer), modelPlacement(footprint, model, thickness),
//   linkedModel(path, bytes, cad): the parts, for tests.

import * as THREE from "three";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import { VRMLLoader } from "three/examples/jsm/loaders/VRMLLoader.js";
import { modelAsset } from "../model/models";
import { createStage, defaultMaterial, disposeObject, quarterTurnForGlb, SCENE, type Stage } from "../model/scene";
import { LinkedCad, type LinkedMesh } from "../model/stepClient";
import { outlineLoops, type Board, type Footprint, type Model } from "./board";
import { arcPoints, circlePoints, emptyBox, shapeBox, strokeOutline, type Pt, type Shape } from "./geometry";
import { refuseExternalResources } from "../model/modelLoad";
import type { ViewerTheme } from "./theme";
import type { AssetAnswer, Board3D } from "./stage3d";

export type { Board3D };

export type Board3DOptions = {
  theme: ViewerTheme;
  assetPaths: string[];
  loadAsset?: (path: string) => Promise<AssetAnswer> | AssetAnswer;
  boardPath: string;
  signal?: AbortSignal;
  onChange?: () => void;
};

const COPPER = 0xc9a043;
const BODY = 0x1f5a3b;
const BLOCK = 0x3a3f44;
const LIFT = 0.02;

const flipY = ([x, y]: Pt) => new THREE.Vector2(x, -y);

function area(ring: Pt[]): number {
  let sum = 0;
  for (let i = 0; i < ring.length; i++) {
    const [x1, y1] = ring[i];
    const [x2, y2] = ring[(i + 1) % ring.length];
    sum += x1 * y2 - x2 * y1;
  }
  return sum / 2;
}

function inside([x, y]: Pt, ring: Pt[]): boolean {
  let hit = false;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
    const [xi, yi] = ring[i];
    const [xj, yj] = ring[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) hit = !hit;
  }
  return hit;
}

/** The substrate: the largest outline loop, the loops inside it cut out; the items' extent when
 * the board has no outline. */
export function boardBody(board: Board): THREE.Mesh {
  let loops = outlineLoops(board.edges).filter((l) => l.length > 2);
  if (!loops.length) {
    const box = emptyBox();
    for (const item of board.items) shapeBox(item.shape, box);
    if (!Number.isFinite(box.minX)) Object.assign(box, { minX: 0, minY: 0, maxX: 10, maxY: 10 });
    loops = [[[box.minX - 1, box.minY - 1], [box.maxX + 1, box.minY - 1], [box.maxX + 1, box.maxY + 1], [box.minX - 1, box.maxY + 1]]];
  }
  loops.sort((a, b) => Math.abs(area(b)) - Math.abs(area(a)));
  const [outer, ...rest] = loops;
  const shape = new THREE.Shape(outer.map(flipY));
  for (const hole of rest) if (inside(hole[0], outer)) shape.holes.push(new THREE.Path(hole.map(flipY)));
  const geometry = new THREE.ExtrudeGeometry(shape, { depth: board.thickness, bevelEnabled: false, curveSegments: 24 });
  return new THREE.Mesh(geometry, new THREE.MeshStandardMaterial({ color: BODY, roughness: 0.7, metalness: 0.05 }));
}

/** Outlines (Y down) of one copper item, as closed rings. */
function rings(shape: Shape): Pt[][] {
  switch (shape.t) {
    case "circle":
      return [circlePoints(shape.c, shape.r, 20)];
    case "ring": {
      const pts = circlePoints(shape.c, shape.r, 24);
      return pts.map((p, i) => strokeOutline(p, pts[(i + 1) % pts.length], shape.w, 4));
    }
    case "poly":
      return [shape.pts];
    case "line":
      return [strokeOutline(shape.a, shape.b, shape.w)];
    case "arc": {
      const pts = arcPoints(shape.a, shape.m, shape.b, 15);
      return pts.slice(1).map((p, i) => strokeOutline(pts[i], p, shape.w, 4));
    }
    case "polyline":
      return shape.pts.slice(1).map((p, i) => strokeOutline(shape.pts[i], p, shape.w, 4));
  }
}

/** A copper layer's pads, tracks, vias and zone fills as flat faces just off the board. */
export function boardCopper(board: Board, layer: "F.Cu" | "B.Cu"): THREE.Mesh | undefined {
  const shapes: THREE.Shape[] = [];
  for (const item of board.items) {
    if (item.layer !== layer) continue;
    for (const ring of rings(item.shape)) if (ring.length > 2) shapes.push(new THREE.Shape(ring.map(flipY)));
  }
  if (!shapes.length) return undefined;
  const mesh = new THREE.Mesh(new THREE.ShapeGeometry(shapes, 6), new THREE.MeshStandardMaterial({ color: COPPER, roughness: 0.35, metalness: 0.8, side: THREE.DoubleSide }));
  mesh.position.z = layer === "F.Cu" ? board.thickness + LIFT : -LIFT;
  return mesh;
}

const DEG = Math.PI / 180;

/** Where a footprint's model stands: at the footprint (board Y negated) on its face, turned by
 * the footprint's angle, upside down under the board for the back side, then the model's own
 * offset (mm), rotation (z, then y, then x, each the other way round) and scale. */
export function modelPlacement(footprint: Footprint, model: Model, thickness: number): THREE.Matrix4 {
  const m = new THREE.Matrix4().makeTranslation(footprint.at[0], -footprint.at[1], footprint.bottom ? 0 : thickness);
  m.multiply(new THREE.Matrix4().makeRotationZ(footprint.angle * DEG));
  if (footprint.bottom) m.multiply(new THREE.Matrix4().makeRotationX(Math.PI));
  m.multiply(new THREE.Matrix4().makeTranslation(...model.offset));
  m.multiply(new THREE.Matrix4().makeRotationZ(-model.rotate[2] * DEG));
  m.multiply(new THREE.Matrix4().makeRotationY(-model.rotate[1] * DEG));
  m.multiply(new THREE.Matrix4().makeRotationX(-model.rotate[0] * DEG));
  m.multiply(new THREE.Matrix4().makeScale(...model.scale));
  return m;
}

function meshesOf(list: LinkedMesh[]): THREE.Group {
  const group = new THREE.Group();
  for (const m of list) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute("position", new THREE.BufferAttribute(m.positions, 3));
    if (m.normals) geometry.setAttribute("normal", new THREE.BufferAttribute(m.normals, 3));
    geometry.setIndex(new THREE.BufferAttribute(m.index, 1));
    if (!m.normals) geometry.computeVertexNormals();
    const materials = m.groups.map((g) => defaultMaterial(g.color));
    m.groups.forEach((g, i) => geometry.addGroup(g.start, g.count, i));
    group.add(new THREE.Mesh(geometry, materials));
  }
  return group;
}

/** A linked model's file as an object in millimetres, Z up. */
export async function linkedModel(path: string, bytes: ArrayBuffer, cad: Pick<LinkedCad, "convert">, signal?: AbortSignal): Promise<THREE.Object3D> {
  const ext = /\.([^./]+)$/.exec(path)?.[1].toLowerCase() ?? "";
  if (ext === "step" || ext === "stp") return meshesOf(await cad.convert(bytes, { signal }));
  if (ext === "wrl" || ext === "vrml") {
    const scene = new VRMLLoader().parse(new TextDecoder().decode(bytes), "");
    // Library models are drawn in tenths of an inch.
    scene.scale.setScalar(2.54);
    const wrapper = new THREE.Group();
    wrapper.add(scene);
    return wrapper;
  }
  if (ext === "glb") {
    refuseExternalResources(bytes);
    const gltf = await new GLTFLoader().parseAsync(bytes, "");
    const wrapper = new THREE.Group();
    quarterTurnForGlb(gltf.scene);
    gltf.scene.scale.multiplyScalar(1000);
    wrapper.add(gltf.scene);
    return wrapper;
  }
  throw new Error(`Models of this kind are not drawn: ${path}`);
}

function base64Bytes(text: string): ArrayBuffer {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out.buffer;
}

/** A stand-in block over a footprint's pads for parts without a model. */
function block(board: Board, footprint: Footprint): THREE.Mesh | undefined {
  const box = emptyBox();
  for (const item of board.items) if (item.owner === footprint.id && item.kind === "pad") shapeBox(item.shape, box);
  if (!Number.isFinite(box.minX)) return undefined;
  const w = box.maxX - box.minX;
  const h = box.maxY - box.minY;
  const height = 0.6;
  const mesh = new THREE.Mesh(new THREE.BoxGeometry(w * 0.8, h * 0.8, height), new THREE.MeshStandardMaterial({ color: BLOCK, roughness: 0.8 }));
  mesh.position.set((box.minX + box.maxX) / 2, -(box.minY + box.maxY) / 2, footprint.bottom ? -height / 2 : board.thickness + height / 2);
  return mesh;
}

export async function createBoard3D(host: HTMLElement, board: Board, options: Board3DOptions): Promise<Board3D> {
  const stage: Stage = createStage(host, { onChange: options.onChange });
  const root = new THREE.Group();
  root.add(boardBody(board));
  for (const layer of ["F.Cu", "B.Cu"] as const) {
    const copper = boardCopper(board, layer);
    if (copper) root.add(copper);
  }
  stage.scene.add(root);
  stage.fit(root);

  const cad = new LinkedCad();
  const components = board.footprints.filter((f) => f.pads > 0 || f.models.some((m) => !m.hidden));
  const loaded = new Set<string>();
  let settled = 0;
  const templates = new Map<string, Promise<THREE.Object3D | undefined>>();
  let disposed = false;
  const stop = new AbortController();
  options.signal?.addEventListener("abort", () => stop.abort(), { once: true });

  const template = (asset: string) => {
    let pending = templates.get(asset);
    if (!pending) {
      pending = (async () => {
        const answer = await options.loadAsset?.(asset);
        if (!answer?.base64 || disposed) return undefined;
        return linkedModel(asset, base64Bytes(answer.base64), cad, stop.signal);
      })().catch(() => undefined);
      templates.set(asset, pending);
    }
    return pending;
  };

  for (const footprint of components) {
    const models = footprint.models.filter((m) => !m.hidden);
    const placed = models.map(async (model) => {
      const asset = modelAsset(model.path, options.boardPath, options.assetPaths);
      if (!asset) return false;
      const object = await template(asset);
      if (!object || disposed) return false;
      const copy = object.clone(true);
      copy.matrixAutoUpdate = false;
      copy.matrix.copy(modelPlacement(footprint, model, board.thickness).multiply(object.matrix));
      root.add(copy);
      return true;
    });
    void Promise.all(placed).then((results) => {
      if (disposed) return;
      settled++;
      if (results.some(Boolean)) loaded.add(footprint.id);
      else {
        const stand = block(board, footprint);
        if (stand) root.add(stand);
      }
      stage.render();
      options.onChange?.();
    });
  }

  return {
    stats: () => ({ loadedModelCount: loaded.size, componentCount: components.length, pendingModelCount: components.length - settled }),
    getCamera: () => ({ kind: "3d", position: stage.camera.position.toArray() as [number, number, number], target: stage.controls.target.toArray() as [number, number, number] }),
    setCamera(camera) {
      stage.camera.position.set(...camera.position);
      stage.controls.target.set(...camera.target);
      stage.controls.update();
      stage.render();
    },
    fit: () => stage.fit(root, SCENE.isometric),
    dispose() {
      if (disposed) return;
      disposed = true;
      stop.abort();
      cad.dispose();
      // Templates not placed are not in the scene: dispose of them as well.
      for (const pending of templates.values()) void pending.then((object) => object && disposeObject(object));
      stage.dispose();
    },
  };
}

