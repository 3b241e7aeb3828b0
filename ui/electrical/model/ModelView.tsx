// The 3D view of one model file of the project (GLB, STL, OBJ, STEP, IGES): loads it for the
// panel root, path and scan revision given (again whenever one changes), frames it, and offers
// isometric, front, fit and wireframe. Store-free: the panel passes what it shows.
//
//   <ModelView root path rev read? />   read: the file reader (default ee_read)

import "./modelView.css";
import { useEffect, useRef, useState } from "react";
import * as THREE from "three";
import { directCommands } from "../../shell/native/native";
import { Spinner } from "../../shell/frame/elements";
import { loadModel } from "./modelLoad";
import { createStage, SCENE, type Stage } from "./scene";

export type ModelViewProps = {
  root: string;
  path: string;
  rev: number;
  read?: (root: string, path: string) => Promise<ArrayBuffer>;
};

// Each outcome names the load it belongs to, so a render between a change and its load never
// shows the last file's result as this one's.
type Status = { kind: "loading"; load: string } | { kind: "failed"; text: string; load: string } | { kind: "ready"; dimensions: string; load: string };

const failure = (error: unknown) => (error instanceof Error && error.message) || String(error) || "Couldn’t open this model.";

export function ModelView({ root, path, rev, read = directCommands.eeRead }: ModelViewProps) {
  const host = useRef<HTMLDivElement>(null);
  const stage = useRef<{ stage: Stage; model: THREE.Object3D } | undefined>(undefined);
  const load = `${root}\u0000${path}\u0000${rev}`;
  const [status, setStatus] = useState<Status>({ kind: "loading", load });
  const [wireframe, setWireframe] = useState(false);

  useEffect(() => {
    const stop = new AbortController();
    setStatus({ kind: "loading", load });
    setWireframe(false);
    void (async () => {
      try {
        const bytes = await read(root, path);
        if (stop.signal.aborted) return;
        const { object, dimensions } = await loadModel(path, bytes, { signal: stop.signal });
        if (stop.signal.aborted || !host.current) return;
        const made = createStage(host.current);
        made.scene.add(object);
        made.fit(object, SCENE.isometric);
        stage.current = { stage: made, model: object };
        setStatus({ kind: "ready", dimensions, load });
      } catch (error) {
        if (!stop.signal.aborted) setStatus({ kind: "failed", text: failure(error), load });
      }
    })();
    return () => {
      // Stops a conversion under way (its worker ends) and gives the WebGL context back.
      stop.abort();
      stage.current?.stage.dispose();
      stage.current = undefined;
    };
  }, [root, path, rev, read, load]);

  const view = (direction: readonly [number, number, number]) => {
    const s = stage.current;
    if (s) s.stage.fit(s.model, direction);
  };
  const toggleWireframe = () => {
    const s = stage.current;
    if (!s) return;
    const next = !wireframe;
    s.model.traverse((node) => {
      const mesh = node as THREE.Mesh;
      const materials = mesh.material ? (Array.isArray(mesh.material) ? mesh.material : [mesh.material]) : [];
      for (const material of materials) if ("wireframe" in material) (material as THREE.MeshStandardMaterial).wireframe = next;
    });
    s.stage.render();
    setWireframe(next);
  };

  const current: Status = status.load === load ? status : { kind: "loading", load };
  const ready = current.kind === "ready";
  return (
    <div className="ee-model" data-state={current.kind}>
      {/* Always laid out: WebKit sets a canvas up only once it is shown, which costs the first
          frame a fifth of a second when the canvas appears with the model. */}
      <div className="ee-model-canvas" ref={host} />
      {current.kind === "loading" && (
        <div className="ee-model-note">
          <Spinner size={14} />
          <span>Loading model…</span>
        </div>
      )}
      {current.kind === "failed" && <div className="ee-model-note ee-model-error">{current.text}</div>}
      <div className="ee-model-footer">
        <span className="ee-model-size" title="Axis-aligned bounding box">
          {current.kind === "ready" ? current.dimensions : ""}
        </span>
        <button type="button" className="button small" disabled={!ready} onClick={() => view(SCENE.isometric)}>
          Isometric view
        </button>
        <button type="button" className="button small" disabled={!ready} onClick={() => view(SCENE.front)}>
          Front view
        </button>
        <button type="button" className="button small" disabled={!ready} onClick={() => view(SCENE.isometric)}>
          Fit model
        </button>
        <button type="button" className="button small" disabled={!ready} aria-pressed={wireframe} onClick={toggleWireframe}>
          Wireframe
        </button>
      </div>
    </div>
  );
}

export default ModelView;
