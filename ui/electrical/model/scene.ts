// The 3D stage shared by the model view and the board viewer's 3D mode: three.js renderer,
// camera, lights and orbit controls with the electrical views' constants, rendering only on
// change, measuring and fitting, and a disposal that gives the WebGL context back (WebKitGTK
// keeps 16 live contexts and drops the oldest for the 17th).
//
//   createStage(container, {onChange?}) → Stage
//   measure(object) → {size, box} · formatDimensions(box, unit, metres) · quarterTurnForGlb(object)
//   defaultMaterial(colour?) · disposeObject(object) · SCENE (the constants)

import * as THREE from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";

export const SCENE = {
  material: { color: 0x89afb9, roughness: 0.53, metalness: 0.2 },
  key: { color: 0xfff5e5, intensity: 2.5, at: [-2, 4, 6] as const },
  fill: { color: 0xb6cdff, intensity: 2, at: [2, 3, -4] as const },
  sky: { sky: 0xecf3ff, ground: 0xa9b3be, intensity: 1.55 },
  fov: 36,
  exposure: 1.25,
  isometric: [1, -1, 1.65] as const,
  front: [0, 0, 1] as const,
};

export function defaultMaterial(color?: [number, number, number]): THREE.MeshStandardMaterial {
  const material = new THREE.MeshStandardMaterial({ color: SCENE.material.color, roughness: SCENE.material.roughness, metalness: SCENE.material.metalness, side: THREE.DoubleSide });
  if (color) material.color.setRGB(color[0], color[1], color[2], THREE.SRGBColorSpace);
  return material;
}

/** Box sizes and the diagonal of an object as it stands in its parents. */
export function measure(object: THREE.Object3D): { box: THREE.Box3; size: number } {
  object.updateWorldMatrix(true, true);
  const box = new THREE.Box3().setFromObject(object);
  const size = box.isEmpty() ? NaN : box.getSize(new THREE.Vector3()).length();
  return { box, size };
}

/** "30 × 13 × 11.54 mm": the box sizes rounded to two decimals. */
export function formatDimensions(box: THREE.Box3, unit: "mm" | "units", metres = false): string {
  const size = box.getSize(new THREE.Vector3());
  const k = metres ? 1000 : 1;
  const round = (v: number) => String(Math.round(v * k * 100) / 100);
  return `${round(size.x)} × ${round(size.y)} × ${round(size.z)} ${unit}`;
}

/** glTF is Y up; the views are Z up like STEP, STL and KiCad's boards. */
export function quarterTurnForGlb(object: THREE.Object3D): void {
  object.rotateX(Math.PI / 2);
}

export function disposeObject(object: THREE.Object3D): void {
  object.traverse((node) => {
    const mesh = node as THREE.Mesh;
    mesh.geometry?.dispose();
    const materials = mesh.material ? (Array.isArray(mesh.material) ? mesh.material : [mesh.material]) : [];
    for (const material of materials) {
      for (const value of Object.values(material)) if (value instanceof THREE.Texture) value.dispose();
      material.dispose();
    }
  });
}

export type Stage = {
  scene: THREE.Scene;
  camera: THREE.PerspectiveCamera;
  renderer: THREE.WebGLRenderer;
  controls: OrbitControls;
  /** Frames `object` from a direction (default the isometric one). */
  fit(object: THREE.Object3D, direction?: readonly [number, number, number]): void;
  render(): void;
  dispose(): void;
};

export function createStage(container: HTMLElement, options: { onChange?: () => void } = {}): Stage {
  const renderer = new THREE.WebGLRenderer({ antialias: true, alpha: true });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  renderer.toneMapping = THREE.ACESFilmicToneMapping;
  renderer.toneMappingExposure = SCENE.exposure;
  renderer.setClearColor(0x000000, 0);
  const canvas = renderer.domElement;
  Object.assign(canvas.style, { display: "block", width: "100%", height: "100%" });
  container.appendChild(canvas);

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(SCENE.fov, 1, 0.01, 1000);
  camera.up.set(0, 0, 1);
  const key = new THREE.DirectionalLight(SCENE.key.color, SCENE.key.intensity);
  key.position.set(...SCENE.key.at);
  const fill = new THREE.DirectionalLight(SCENE.fill.color, SCENE.fill.intensity);
  fill.position.set(...SCENE.fill.at);
  scene.add(key, fill, new THREE.HemisphereLight(SCENE.sky.sky, SCENE.sky.ground, SCENE.sky.intensity));

  const controls = new OrbitControls(camera, canvas);
  let frame = 0;
  const render = () => {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      renderer.render(scene, camera);
    });
  };
  const changed = () => {
    render();
    options.onChange?.();
  };
  controls.addEventListener("change", changed);

  const resize = () => {
    const width = Math.max(1, container.clientWidth);
    const height = Math.max(1, container.clientHeight);
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    render();
  };
  const observer = new ResizeObserver(resize);
  observer.observe(container);
  resize();

  let disposed = false;
  return {
    scene,
    camera,
    renderer,
    controls,
    render,
    fit(object, direction = SCENE.isometric) {
      const { box, size } = measure(object);
      if (!(size > 0) || !Number.isFinite(size)) return;
      const centre = box.getCenter(new THREE.Vector3());
      const half = THREE.MathUtils.degToRad(SCENE.fov / 2);
      const distance = (size * 0.55) / Math.sin(half) / Math.min(camera.aspect, 1);
      const dir = new THREE.Vector3(...direction).normalize();
      // Straight down the orbit axis the camera's roll is undefined: lean it a hair so that +Y
      // stays up on screen.
      if (Math.abs(dir.dot(camera.up)) > 0.9999) dir.set(0, -1e-3, Math.sign(dir.z) || 1).normalize();
      camera.near = size / 1000;
      camera.far = size * 200;
      camera.position.copy(centre).addScaledVector(dir, distance);
      camera.updateProjectionMatrix();
      controls.target.copy(centre);
      controls.minDistance = size * 0.02;
      controls.maxDistance = size * 40;
      controls.update();
      changed();
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      if (frame) cancelAnimationFrame(frame);
      observer.disconnect();
      controls.removeEventListener("change", changed);
      controls.dispose();
      disposeObject(scene);
      renderer.dispose();
      renderer.forceContextLoss();
      canvas.remove();
    },
  };
}
