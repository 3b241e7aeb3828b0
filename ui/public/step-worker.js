// The CAD reader: STEP and IGES files converted to triangle meshes by occt-import-js (Open
// CASCADE in WebAssembly), off the page's thread. A classic worker served at /step-worker.js;
// the engine is /occt-import-js.js with /occt-import-js.wasm, loaded once per worker.
//
// Request {bytes (transferred), iges, reportStages}. A request with reportStages true (the board
// viewer's linked models) first gets {stage: "kernel-ready"} and answers in the linked form with
// tighter limits. Answers: {ok: true, meshes} or {ok: false, error}; every array is transferred.
//   plain mesh:  {position, normal, index, color?}
//   linked mesh: {positions, normals (or null), index, groups: [{start: 0, count, color}]}

"use strict";

const LIMITS = {
  plain: { vertices: 4000000, triangles: 6000000, meshes: 40000 },
  linked: { vertices: 500000, triangles: 500000, meshes: 512 },
};
const LINKED_COLOUR = [0.65, 0.68, 0.7];
const MAX_COORDINATE = 1000000;

let engine = null;

function loadEngine() {
  if (!engine) {
    engine = (async () => {
      let wasmBinary;
      try {
        const response = await fetch("/occt-import-js.wasm");
        if (!response.ok) throw new Error(String(response.status));
        wasmBinary = await response.arrayBuffer();
        self.importScripts("/occt-import-js.js");
      } catch {
        throw new Error("CAD import engine unavailable.");
      }
      return self.occtimportjs({ wasmBinary });
    })();
    // A failed load may be retried by the next request.
    engine.catch(() => {
      engine = null;
    });
  }
  return engine;
}

function fail(text) {
  throw new Error(text);
}

function checked(mesh) {
  const position = Float32Array.from((mesh.attributes && mesh.attributes.position && mesh.attributes.position.array) || []);
  const normalSource = mesh.attributes && mesh.attributes.normal && mesh.attributes.normal.array;
  const normal = Float32Array.from(normalSource || []);
  const index = Uint32Array.from((mesh.index && mesh.index.array) || []);
  const invalid = "This model contains invalid triangles.";
  if (!position.length || position.length % 3 !== 0) fail(invalid);
  if (!index.length || index.length % 3 !== 0) fail(invalid);
  if (normal.length !== 0 && normal.length !== position.length) fail(invalid);
  for (let i = 0; i < normal.length; i++) if (!Number.isFinite(normal[i])) fail(invalid);
  for (let i = 0; i < position.length; i++) {
    const v = position[i];
    if (!Number.isFinite(v) || Math.abs(v) > MAX_COORDINATE) fail(invalid);
  }
  const vertices = position.length / 3;
  for (let i = 0; i < index.length; i++) if (index[i] >= vertices) fail(invalid);
  const c = mesh.color;
  const color = Array.isArray(c) && c.length === 3 && c.every((x) => typeof x === "number" && Number.isFinite(x) && x >= 0 && x <= 1) ? [c[0], c[1], c[2]] : undefined;
  return { position, normal, index, color };
}

/** The conversion itself, apart from the worker's messages: {answer, transfer}. */
function convert(occt, bytes, iges, linked) {
  const content = new Uint8Array(bytes);
  let result;
  try {
    const params = { linearUnit: "millimeter" };
    result = iges ? occt.ReadIgesFile(content, params) : occt.ReadStepFile(content, params);
  } catch {
    result = null;
  }
  if (!result || !result.success || !Array.isArray(result.meshes) || !result.meshes.length) fail("Could not parse this CAD model.");
  const limit = linked ? LIMITS.linked : LIMITS.plain;
  let vertices = 0;
  let triangles = 0;
  for (let m = 0; m < result.meshes.length; m++) {
    const mesh = result.meshes[m];
    vertices += ((mesh.attributes && mesh.attributes.position && mesh.attributes.position.array.length) || 0) / 3;
    triangles += ((mesh.index && mesh.index.array.length) || 0) / 3;
    if (vertices > limit.vertices || triangles > limit.triangles || m + 1 > limit.meshes) fail("This model exceeds the mesh preview limit.");
  }
  const meshes = [];
  const transfer = [];
  for (const mesh of result.meshes) {
    const m = checked(mesh);
    if (linked) {
      meshes.push({ positions: m.position, normals: m.normal.length ? m.normal : null, index: m.index, groups: [{ start: 0, count: m.index.length, color: m.color || LINKED_COLOUR }] });
    } else {
      const out = { position: m.position, normal: m.normal, index: m.index };
      if (m.color) out.color = m.color;
      meshes.push(out);
    }
    transfer.push(m.position.buffer, m.index.buffer);
    if (m.normal.length) transfer.push(m.normal.buffer);
  }
  return { answer: { ok: true, meshes }, transfer };
}

self.onmessage = async (event) => {
  const request = event.data || {};
  try {
    const occt = await loadEngine();
    if (request.reportStages === true) self.postMessage({ stage: "kernel-ready" });
    const { answer, transfer } = convert(occt, request.bytes, request.iges === true, request.reportStages === true);
    self.postMessage(answer, transfer);
  } catch (error) {
    self.postMessage({ ok: false, error: (error && error.message) || "Could not parse this CAD model." });
  }
};
