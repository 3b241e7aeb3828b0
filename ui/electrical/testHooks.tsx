// Under WebDriver only (the window tests): the electrical views mounted on their own in a box
// over the page, fed with bytes the test hands over, so the viewer, the model view and both
// workers run in the real window before the panel that hosts them is there. Under WebDriver
// main.tsx offers window.__brindlexElectricalHooks(), which loads this; nothing of it is in a
// normal start.
//
//   window.__brindlexElectrical: index(base64, csv) → answer · readZip(bytes) · viewer(files, options) (then
//   .current is the KiCadViewer) · modelView(files, path) (then .current.show(path, rev)) ·
//   stepTimes(base64, rounds) · bareGlb(base64) (benchmarks) · unmount()

import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { indexInWorker } from "./index/indexClient";
import { LazyModelView, loadViewer } from "./lazyViews";

type Mounted = { root?: Root; box: HTMLDivElement };
let mounted: Mounted | undefined;
// What a test script drives next.
const hooks: Record<string, unknown> = {};

function unmount() {
  (hooks.current as { dispose?: () => void } | undefined)?.dispose?.();
  hooks.current = undefined;
  mounted?.root?.unmount();
  mounted?.box.remove();
  mounted = undefined;
}

function box(width: number, height: number): HTMLDivElement {
  unmount();
  const element = document.createElement("div");
  element.id = "ee-test-box";
  Object.assign(element.style, { position: "fixed", left: "0", top: "0", width: `${width}px`, height: `${height}px`, zIndex: "100000", background: "#101418" });
  document.body.appendChild(element);
  return element;
}

function bytesOf(base64: string): ArrayBuffer {
  const text = atob(base64);
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
  return out.buffer;
}

type ViewerTestOptions = { file?: string; view?: "manufacturing" | "3d"; theme?: "light" | "dark"; width?: number; height?: number; assets?: Record<string, string> };

export function exposeElectricalForTests(): void {
  Object.assign(hooks, {
    index: (base64: string, csv: boolean) => indexInWorker(bytesOf(base64), csv),
    readZip: async (bytes: Uint8Array) => (await loadViewer()).readZip(bytes),
    async viewer(files: { path: string; base64: string }[], options: ViewerTestOptions = {}) {
      const { KiCadViewer } = await loadViewer();
      const element = box(options.width ?? 900, options.height ?? 600);
      const assets = options.assets ?? {};
      const viewer = new KiCadViewer(element, {
        theme: options.theme ?? "dark",
        inspectOnSelect: false,
        assetPaths: Object.keys(assets),
        loadAsset: (path) => (assets[path] ? { base64: assets[path] } : undefined),
      });
      mounted = { box: element };
      hooks.current = viewer;
      await viewer.loadFiles(
        files.map((f) => ({ path: f.path, bytes: bytesOf(f.base64) })),
        { file: options.file, view: options.view },
      );
    },
    modelView(files: Record<string, string>, path: string, options: { width?: number; height?: number } = {}) {
      const element = box(options.width ?? 800, options.height ?? 560);
      const root = createRoot(element);
      mounted = { box: element, root };
      const read = async (_root: string, file: string) => {
        const found = files[file];
        if (found === undefined) throw new Error(`No such file: ${file}`);
        return bytesOf(found);
      };
      // Drawn at once, so that a test reading the view right after sees this file's state.
      const show = (file: string, rev = 0) => flushSync(() => root.render(<LazyModelView root="/test" path={file} rev={rev} read={read} />));
      hooks.current = { show };
      show(path);
    },
    /** Milliseconds of CAD reader conversions of one STEP in one worker: the first (with the
     * engine's load) and then `rounds` more with the engine loaded. */
    async stepTimes(base64: string, rounds: number) {
      const worker = new Worker("/step-worker.js");
      const once = () =>
        new Promise<number>((resolve, reject) => {
          const start = performance.now();
          worker.onmessage = (event: MessageEvent<{ ok: boolean; error?: string }>) => (event.data.ok ? resolve(performance.now() - start) : reject(new Error(event.data.error)));
          const bytes = bytesOf(base64);
          worker.postMessage({ bytes, iges: false }, [bytes]);
        });
      try {
        const first = await once();
        const times: number[] = [];
        for (let i = 0; i < rounds; i++) times.push(await once());
        return { first, times };
      } finally {
        worker.terminate();
      }
    },
    /** Milliseconds from a GLB's bytes to its first frame on a bare three.js renderer in a box
     * over the page: parse, the model view's lights and tone, one render, the next frame. */
    async bareGlb(base64: string, width = 800, height = 520) {
      const THREE = await import("three");
      const { GLTFLoader } = await import("three/examples/jsm/loaders/GLTFLoader.js");
      const element = box(width, height);
      mounted = { box: element };
      const start = performance.now();
      const gltf = await new GLTFLoader().parseAsync(bytesOf(base64), "");
      const { SCENE } = await import("./model/scene");
      const renderer = new THREE.WebGLRenderer({ antialias: true, alpha: true });
      renderer.toneMapping = THREE.ACESFilmicToneMapping;
      renderer.toneMappingExposure = SCENE.exposure;
      renderer.setSize(width, height);
      element.appendChild(renderer.domElement);
      const scene = new THREE.Scene();
      const key = new THREE.DirectionalLight(SCENE.key.color, SCENE.key.intensity);
      key.position.set(...SCENE.key.at);
      const fill = new THREE.DirectionalLight(SCENE.fill.color, SCENE.fill.intensity);
      fill.position.set(...SCENE.fill.at);
      scene.add(gltf.scene, key, fill, new THREE.HemisphereLight(SCENE.sky.sky, SCENE.sky.ground, SCENE.sky.intensity));
      const box3 = new THREE.Box3().setFromObject(gltf.scene);
      const size = box3.getSize(new THREE.Vector3()).length();
      const camera = new THREE.PerspectiveCamera(36, width / height, size / 1000, size * 200);
      camera.position.copy(box3.getCenter(new THREE.Vector3())).add(new THREE.Vector3(size, size, size));
      camera.lookAt(box3.getCenter(new THREE.Vector3()));
      renderer.render(scene, camera);
      // As for the model view: the frame after the one that drew.
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const ms = performance.now() - start;
      renderer.dispose();
      renderer.forceContextLoss();
      return ms;
    },
    unmount,
  });
  Object.assign(window, { __brindlexElectrical: hooks });
}
