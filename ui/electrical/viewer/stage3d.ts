// What the viewer and its 3D stage (board3d.ts, loaded on first use) share: the 3D camera, the
// stage's figures, the answer of a model file request and the operations the viewer calls on a
// stage. Types only, so that neither side imports the other.

export type AssetAnswer = { base64: string } | undefined | null;
export type Camera3D = { kind: "3d"; position: [number, number, number]; target: [number, number, number] };
/** Components with a model placed, components in all, and components whose models are still
 * being fetched or converted. */
export type RenderStats = { loadedModelCount: number; componentCount: number; pendingModelCount: number };

export type Board3D = {
  stats(): RenderStats;
  getCamera(): Camera3D;
  setCamera(camera: Camera3D): void;
  fit(): void;
  dispose(): void;
};
