// A model file of the project read into a three.js object for the model view: GLB (self-contained
// only, turned to Z up), STL (one mesh in the default material), OBJ (its own materials), and
// STEP or IGES through the CAD reader.
//
//   loadModel(path, bytes, {signal, convert?}) → Promise<{object, dimensions}>
//     Rejects with the text to show. `convert` replaces the CAD reader (tests).
//   refuseExternalResources(glbBytes): throws "Use a self-contained GLB file." for a GLB that
//     names any resource other than an embedded PNG, JPEG or WebP image or a blob address.

import * as THREE from "three";
import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
import { OBJLoader } from "three/examples/jsm/loaders/OBJLoader.js";
import { STLLoader } from "three/examples/jsm/loaders/STLLoader.js";
import { defaultMaterial, formatDimensions, measure, quarterTurnForGlb } from "./scene";
import { convertCad, type PlainMesh } from "./stepClient";

export const SELF_CONTAINED = "Use a self-contained GLB file.";
const ALLOWED_URI = /^(data:image\/(png|jpeg|webp)(;[^,]*)?,|blob:)/i;

/** The JSON chunk of a GLB, or undefined when the bytes are not one. */
function glbJson(bytes: ArrayBuffer): Record<string, unknown> | undefined {
  const view = new DataView(bytes);
  if (bytes.byteLength < 20 || view.getUint32(0, true) !== 0x46546c67) return undefined;
  const length = view.getUint32(12, true);
  if (view.getUint32(16, true) !== 0x4e4f534a || 20 + length > bytes.byteLength) return undefined;
  try {
    return JSON.parse(new TextDecoder().decode(new Uint8Array(bytes, 20, length))) as Record<string, unknown>;
  } catch {
    return undefined;
  }
}

export function refuseExternalResources(bytes: ArrayBuffer): void {
  const json = glbJson(bytes);
  if (!json) return;
  const uris = (list: unknown) => (Array.isArray(list) ? list.map((x) => (x as { uri?: unknown })?.uri).filter((u) => u !== undefined) : []);
  // Buffers live in the GLB's own chunk; any buffer address is outside it.
  if (uris(json.buffers).length) throw new Error(SELF_CONTAINED);
  for (const uri of uris(json.images)) if (typeof uri !== "string" || !ALLOWED_URI.test(uri)) throw new Error(SELF_CONTAINED);
}

function cadObject(meshes: PlainMesh[]): THREE.Group {
  const group = new THREE.Group();
  for (const m of meshes) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute("position", new THREE.BufferAttribute(m.position, 3));
    if (m.normal.length) geometry.setAttribute("normal", new THREE.BufferAttribute(m.normal, 3));
    geometry.setIndex(new THREE.BufferAttribute(m.index, 1));
    if (!m.normal.length) geometry.computeVertexNormals();
    group.add(new THREE.Mesh(geometry, defaultMaterial(m.color)));
  }
  return group;
}

export type LoadedModel = { object: THREE.Object3D; dimensions: string };

export async function loadModel(
  path: string,
  bytes: ArrayBuffer,
  options: { signal?: AbortSignal; convert?: (bytes: ArrayBuffer, options: { iges: boolean; signal?: AbortSignal }) => Promise<PlainMesh[]> } = {},
): Promise<LoadedModel> {
  const ext = /\.([^./]+)$/.exec(path)?.[1].toLowerCase() ?? "";
  let object: THREE.Object3D;
  let unit: "mm" | "units" = "mm";
  let metres = false;
  if (ext === "glb") {
    refuseExternalResources(bytes);
    const manager = new THREE.LoadingManager();
    // Embedded images load from blob addresses; nothing else may be fetched.
    manager.setURLModifier((url) => {
      if (!ALLOWED_URI.test(url)) throw new Error(SELF_CONTAINED);
      return url;
    });
    const gltf = await new GLTFLoader(manager).parseAsync(bytes, "");
    quarterTurnForGlb(gltf.scene);
    object = gltf.scene;
    metres = true;
  } else if (ext === "stl") {
    const geometry = readStl(bytes);
    if (!geometry.getAttribute("normal")) geometry.computeVertexNormals();
    object = new THREE.Mesh(geometry, defaultMaterial());
    unit = "units";
  } else if (ext === "obj") {
    object = new OBJLoader().parse(new TextDecoder().decode(bytes));
    unit = "units";
  } else {
    const convert = options.convert ?? convertCad;
    object = cadObject(await convert(bytes, { iges: ext === "iges" || ext === "igs", signal: options.signal }));
  }
  if (options.signal?.aborted) {
    dispose(object);
    throw new Error("Stopped");
  }
  const holder = new THREE.Group();
  holder.add(object);
  const { box, size } = measure(holder);
  if (!(size > 0) || !Number.isFinite(size)) {
    dispose(object);
    throw new Error("This model has no visible geometry.");
  }
  const centre = box.getCenter(new THREE.Vector3());
  object.position.sub(centre);
  return { object: holder, dimensions: formatDimensions(box, unit, metres) };
}

/** STL, binary or text. The loader reads a binary header first, which a short text file
 * does not have: such a file is padded with line breaks. */
function readStl(bytes: ArrayBuffer): THREE.BufferGeometry {
  const loader = new STLLoader();
  let data = bytes;
  if (bytes.byteLength < 84) {
    const text = new TextDecoder().decode(bytes);
    if (!/^\s*solid/.test(text)) throw new Error("Couldn’t read this STL file.");
    data = new TextEncoder().encode(text.padEnd(84, "\n")).buffer as ArrayBuffer;
  }
  try {
    return loader.parse(data);
  } catch {
    throw new Error("Couldn’t read this STL file.");
  }
}

function dispose(object: THREE.Object3D) {
  object.traverse((node) => (node as THREE.Mesh).geometry?.dispose());
}
