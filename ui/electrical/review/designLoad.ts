// What the Design, Gerbers and board 3D views hand the viewer: which files to load for the
// chosen one, how a linked 3D model is fetched, the routing counts of the comparison, the
// status line's texts and the part-or-net search.
//
//   planLoad(file, files, mode) → LoadPlan   ·   gerberMembers(entries) → entries | {error}
//   assetLoader(root, library, assetPaths, read) → the viewer's loadAsset
//   routingCounts(text) → "12 segments · 3 vias" | undefined
//   modelStatus(stats) · selectionText(item) · searchDesign(viewer, text, kind)

import { gerberOverlay, isGerberClass } from "../gerberSets";
import { countRouting } from "../index/sexpr";
import { isLinkedModelFile } from "../model/models";
import { extensionOf, type PanelFile } from "../panel/files";

export type DesignMode = "design" | "gerbers" | "3d";

export const NO_GERBERS = "No Gerber or drill layers in this archive.";
export const LINKED_TOO_LARGE = "Linked model is over 8 MiB. Open it separately in 3D.";
export const SHEET_LIMITS = { files: 32, bytes: 32 * 1024 * 1024 };
export const LINKED_LIMIT = 8 * 1024 * 1024;
export const ROUTING_TEXT_LIMIT = 4 * 1024 * 1024;

export type LoadPlan =
  | { kind: "zip"; path: string }
  | { kind: "files"; paths: string[]; file: string; view?: "manufacturing" | "3d" }
  | { kind: "error"; text: string };

const folderOf = (path: string) => path.slice(0, path.lastIndexOf("/") + 1);

/** The files the viewer reads for `file`, and how it shows them. */
export function planLoad(file: string, files: readonly PanelFile[], mode: DesignMode): LoadPlan {
  const extension = extensionOf(file);
  if (extension === "zip") return { kind: "zip", path: file };
  if (isGerberClass(file)) {
    const overlay = gerberOverlay(file, files as PanelFile[]);
    if ("error" in overlay) return { kind: "error", text: overlay.error };
    return { kind: "files", paths: overlay.paths, file, view: "manufacturing" };
  }
  if (extension === "kicad_pcb") return { kind: "files", paths: [file], file, view: mode === "3d" ? "3d" : undefined };
  if (extension === "kicad_sch") {
    const folder = folderOf(file);
    const sheets = files.filter((entry) => entry.path !== file && extensionOf(entry.path) === "kicad_sch" && folderOf(entry.path) === folder);
    const bytes = sheets.reduce((sum, entry) => sum + entry.size, 0);
    const extra = sheets.length <= SHEET_LIMITS.files && bytes < SHEET_LIMITS.bytes ? sheets.map((entry) => entry.path) : [];
    return { kind: "files", paths: [file, ...extra], file };
  }
  return { kind: "files", paths: [file], file };
}

/** The Gerber and drill members of an archive (nested archives left out). */
export function gerberMembers<T extends { path: string }>(entries: readonly T[]): T[] | { error: string } {
  const members = entries.filter((entry) => isGerberClass(entry.path) && extensionOf(entry.path) !== "zip");
  return members.length ? members : { error: NO_GERBERS };
}

/** The project's model files the viewer may link to a footprint. */
export const projectModelPaths = (files: readonly PanelFile[]) => files.map((file) => file.path).filter(isLinkedModelFile);

export const STANDARD_PREFIX = "@kicad/";

/** Bytes as Base64: their characters gathered 16,384 bytes at a time (a spread of millions of
 * arguments overflows the stack), then encoded at once. */
export function base64Of(bytes: Uint8Array): string {
  let binary = "";
  for (let at = 0; at < bytes.length; at += 16_384) binary += String.fromCharCode(...bytes.subarray(at, at + 16_384));
  return btoa(binary);
}

export interface AssetReads {
  read: (root: string, path: string) => Promise<ArrayBuffer>;
  model: (directory: string, name: string) => Promise<ArrayBuffer>;
}

/** The viewer's `loadAsset`: listed paths only, standard ones from the model library. */
export function assetLoader(root: string, library: string | null | undefined, assetPaths: readonly string[], reads: AssetReads) {
  const listed = new Set(assetPaths);
  return async (path: string): Promise<{ base64: string } | undefined> => {
    if (!listed.has(path)) return undefined;
    let bytes: ArrayBuffer;
    if (path.startsWith(STANDARD_PREFIX)) {
      if (!library) return undefined;
      bytes = await reads.model(library, path.slice(STANDARD_PREFIX.length));
    } else {
      bytes = await reads.read(root, path);
    }
    if (bytes.byteLength > LINKED_LIMIT) throw new Error(LINKED_TOO_LARGE);
    return { base64: base64Of(new Uint8Array(bytes)) };
  };
}

const plural = (count: number, one: string) => `${count} ${one}${count === 1 ? "" : "s"}`;

/** The shown board's tracks and vias, for the routing comparison; nothing past 4 MiB. */
export function routingCounts(text: string): string | undefined {
  if (text.length > ROUTING_TEXT_LIMIT) return undefined;
  const counted = countRouting(text);
  if (!counted.ok) return undefined;
  return `${plural(counted.value.segments, "segment")} · ${plural(counted.value.vias, "via")}`;
}

export function modelStatus(stats: { loadedModelCount: number; componentCount: number }): string {
  return `${stats.loadedModelCount} / ${stats.componentCount} models linked`;
}

export const MODEL_STATUS_TIP = "Unlinked parts may use approximate shapes. Verify the exported assembly in CAD.";

export interface Selected {
  reference?: string;
  pinNumber?: string;
  netName?: string;
  kind: string;
}

/** "D1 · 1 · GND": reference, pin and net (or the item's kind), at most 240 characters. */
export function selectionText(item: Selected): string {
  return [item.reference, item.pinNumber, item.netName || item.kind].filter(Boolean).join(" · ").slice(0, 240);
}

/** What the search needs of the viewer. */
export interface Searchable {
  getParts(): { id: string; reference: string }[];
  selectPart(id: string, options: { locate?: boolean }): boolean;
  selectNet(name: string, options: { locate?: boolean }): boolean;
  clearSelection(): void;
}

export const NO_MATCH = "No match";

/** Selects and locates a part by reference, else a net by name; answers the result line, or
 * nothing when it was found. A search that finds nothing leaves nothing of an earlier one lit. */
export function searchDesign(viewer: Searchable, text: string, kind?: "part" | "net"): string | undefined {
  const wanted = text.trim();
  if (!wanted) return undefined;
  if (kind !== "net") {
    const part = viewer.getParts().find((entry) => entry.reference.toLowerCase() === wanted.toLowerCase());
    if (part) {
      if (viewer.selectPart(part.id, { locate: true })) return undefined;
      viewer.clearSelection();
      return `Cannot highlight ${part.reference}`;
    }
  }
  if (kind !== "part" && viewer.selectNet(wanted, { locate: true })) return undefined;
  viewer.clearSelection();
  return NO_MATCH;
}
