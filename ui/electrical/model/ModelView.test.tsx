// The model view's life: loading, failures, switching files during a CAD conversion (the old
// worker ends, only the new model shows), the view buttons, and giving the stage back on leaving.
// The page's WebGL is the window's; here the stage is a stand-in that records what it was asked.

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import * as THREE from "three";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const stages: { fits: unknown[]; disposed: boolean; scene: THREE.Scene; renders: number }[] = [];
vi.mock("./scene", async (original) => {
  const actual = await original<typeof import("./scene")>();
  return {
    ...actual,
    createStage: () => {
      const stage = { fits: [] as unknown[], disposed: false, scene: new THREE.Scene(), renders: 0 };
      stages.push(stage);
      return {
        scene: stage.scene,
        fit: (_object: unknown, direction: unknown) => stage.fits.push(direction),
        render: () => stage.renders++,
        dispose: () => (stage.disposed = true),
      };
    },
  };
});

const { ModelView } = await import("./ModelView");
const { SCENE } = await import("./scene");

/** Workers of the CAD reader: answered by the test, ended by the view. */
const workers: FakeWorker[] = [];
class FakeWorker {
  terminated = false;
  requests: unknown[] = [];
  private listeners = new Map<string, ((event: unknown) => void)[]>();
  constructor(public url: string) {
    workers.push(this);
  }
  addEventListener(type: string, listener: (event: unknown) => void) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }
  removeEventListener(type: string, listener: (event: unknown) => void) {
    this.listeners.set(type, (this.listeners.get(type) ?? []).filter((l) => l !== listener));
  }
  postMessage(message: unknown) {
    this.requests.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  answer(data: unknown) {
    for (const listener of this.listeners.get("message") ?? []) listener({ data });
  }
}

const triangle = (size: number) => ({ position: new Float32Array([0, 0, 0, size, 0, 0, 0, size, 0]), normal: new Float32Array(), index: new Uint32Array([0, 1, 2]) });

beforeEach(() => {
  vi.stubGlobal("Worker", FakeWorker);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  workers.length = 0;
  stages.length = 0;
});

const read = (files: Record<string, ArrayBuffer | Error>) => async (_root: string, path: string) => {
  const file = files[path];
  if (file instanceof Error) throw file;
  return file;
};

const stl = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 4 0 0\nvertex 0 2 0\nendloop\nendfacet\nendsolid t\n";
const bytes = (text: string) => new TextEncoder().encode(text).buffer as ArrayBuffer;

describe("ModelView", () => {
  it("shows the spinner, then the model's size and the view buttons", async () => {
    render(<ModelView root="/p" path="part.stl" rev={1} read={read({ "part.stl": bytes(stl) })} />);
    expect(screen.getByText("Loading model…")).toBeTruthy();
    expect(await screen.findByText("4 × 2 × 0 units")).toBeTruthy();
    expect(screen.getByTitle("Axis-aligned bounding box").textContent).toBe("4 × 2 × 0 units");
    expect(stages[0].fits).toEqual([SCENE.isometric]);
    fireEvent.click(screen.getByText("Front view"));
    fireEvent.click(screen.getByText("Fit model"));
    expect(stages[0].fits).toEqual([SCENE.isometric, SCENE.front, SCENE.isometric]);
    const wireframe = screen.getByText("Wireframe");
    fireEvent.click(wireframe);
    expect(wireframe.getAttribute("aria-pressed")).toBe("true");
    const materials: THREE.MeshStandardMaterial[] = [];
    stages[0].scene.traverse((node) => {
      if ((node as THREE.Mesh).isMesh) materials.push((node as THREE.Mesh).material as THREE.MeshStandardMaterial);
    });
    expect(materials.length).toBe(1);
    expect(materials.every((m) => m.wireframe)).toBe(true);
  });

  it("shows a failure in place of the model", async () => {
    render(<ModelView root="/p" path="part.stl" rev={1} read={read({ "part.stl": new Error("File is too large.") })} />);
    expect(await screen.findByText("File is too large.")).toBeTruthy();
    expect(stages).toEqual([]);
  });

  it("ends the conversion of a file left for another, and shows only the new model", async () => {
    const files = { "a.step": new ArrayBuffer(8), "b.step": new ArrayBuffer(8) };
    const view = render(<ModelView root="/p" path="a.step" rev={1} read={read(files)} />);
    await vi.waitFor(() => expect(workers.length).toBe(1));
    view.rerender(<ModelView root="/p" path="b.step" rev={1} read={read(files)} />);
    await vi.waitFor(() => expect(workers.length).toBe(2));
    expect(workers[0].terminated).toBe(true);
    // The old worker answering late changes nothing.
    await act(async () => workers[0].answer({ ok: true, meshes: [triangle(9)] }));
    await act(async () => workers[1].answer({ ok: true, meshes: [triangle(3)] }));
    expect(await screen.findByText("3 × 3 × 0 mm")).toBeTruthy();
    expect(stages.length).toBe(1);
    expect(workers[1].terminated).toBe(true);
  });

  it.each([
    [{ ok: false, error: "Could not parse this CAD model." }, "Could not parse this CAD model."],
    [{ ok: true, meshes: [] }, "No meshes."],
  ])("shows the CAD reader's answer %j", async (answer, text) => {
    render(<ModelView root="/p" path="m.stp" rev={1} read={read({ "m.stp": new ArrayBuffer(8) })} />);
    await vi.waitFor(() => expect(workers.length).toBe(1));
    await act(async () => workers[0].answer(answer));
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it("loads again on a new scan and gives the stage back on leaving", async () => {
    const files = { "part.stl": bytes(stl) };
    const view = render(<ModelView root="/p" path="part.stl" rev={1} read={read(files)} />);
    await screen.findByText("4 × 2 × 0 units");
    view.rerender(<ModelView root="/p" path="part.stl" rev={2} read={read(files)} />);
    await vi.waitFor(() => expect(stages.length).toBe(2));
    expect(stages[0].disposed).toBe(true);
    view.unmount();
    expect(stages[1].disposed).toBe(true);
  });
});
