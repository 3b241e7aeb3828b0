// The layer list of the Design view of a board and of the Gerbers view: the viewer's layers in
// groups (copper, silkscreen, mask, paste, fabrication, edge, drill, other), what All, None and
// a group's box change, and the choices a person made, kept per panel root and file kind so
// that the next board (or fabrication set), a rescan or a return to the view shows them again.
//
//   layerSections(layers) → [{group, label, layers, shown}]
//   setAll(layers, visible) · setGroup(layers, group, visible) → changes for viewer.setLayers
//   layerKeys(kind, layers) → Map(name → the layer's name across files of that kind)
//   keepChoices(root, kind, layers, changes) · keptChanges(root, kind, layers) → changes
//   pickedAnew(root, file) → whether the Gerbers view last showed another file

import { gerberSetPrefix } from "../gerberSets";
import type { LayerGroup, ViewerLayer } from "../viewer";

export type LayerKind = "board" | "gerbers";
export type LayerChange = { name: string; visible: boolean };
type Layer = Pick<ViewerLayer, "name" | "label" | "visible" | "group">;

export const LAYER_GROUPS: readonly { group: LayerGroup; label: string }[] = [
  { group: "copper", label: "Copper" },
  { group: "silkscreen", label: "Silkscreen" },
  { group: "mask", label: "Mask" },
  { group: "paste", label: "Paste" },
  { group: "fabrication", label: "Fabrication" },
  { group: "edge", label: "Edge" },
  { group: "drill", label: "Drill" },
  { group: "other", label: "Other" },
];

export type LayerSection<T extends Layer> = { group: LayerGroup; label: string; layers: T[]; shown: "all" | "some" | "none" };

/** The groups that have layers, in the list's order, each with its layers in drawing order. */
export function layerSections<T extends Layer>(layers: readonly T[]): LayerSection<T>[] {
  return LAYER_GROUPS.flatMap(({ group, label }) => {
    const members = layers.filter((layer) => layer.group === group);
    if (!members.length) return [];
    const visible = members.filter((layer) => layer.visible).length;
    return [{ group, label, layers: members, shown: visible === members.length ? "all" : visible ? "some" : "none" }];
  });
}

const changesOf = (layers: readonly Layer[], visible: boolean): LayerChange[] =>
  layers.filter((layer) => layer.visible !== visible).map((layer) => ({ name: layer.name, visible }));

export const setAll = (layers: readonly Layer[], visible: boolean) => changesOf(layers, visible);

export const setGroup = (layers: readonly Layer[], group: LayerGroup, visible: boolean) =>
  changesOf(
    layers.filter((layer) => layer.group === group),
    visible,
  );

const fileName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** What names a layer from one file to the next of its kind: a board layer's KiCad name; a
 * fabrication file's function ("Top copper"), or, when two files of the set share it, the
 * file's name without the set's prefix ("PTH.drl"). */
export function layerKeys(kind: LayerKind, layers: readonly Layer[]): Map<string, string> {
  if (kind === "board") return new Map(layers.map((layer) => [layer.name, layer.name]));
  const uses = new Map<string, number>();
  for (const layer of layers) uses.set(layer.label, (uses.get(layer.label) ?? 0) + 1);
  return new Map(
    layers.map((layer) => {
      if (uses.get(layer.label) === 1) return [layer.name, layer.label];
      const name = fileName(layer.name);
      const prefix = gerberSetPrefix(name);
      return [layer.name, `${layer.label} · ${prefix ? name.slice(prefix.length + 1) : name}`];
    }),
  );
}

// The choices of each panel root and file kind, for as long as the interface runs (as the
// panel's sessions are kept).
const kept = new Map<string, Map<string, boolean>>();
const keptOf = (root: string, kind: LayerKind) => `${root}\u0000${kind}`;

/** Notes the person's changes to the shown layers. */
export function keepChoices(root: string, kind: LayerKind, layers: readonly Layer[], changes: readonly LayerChange[]): void {
  if (!changes.length) return;
  const keys = layerKeys(kind, layers);
  const choices = kept.get(keptOf(root, kind)) ?? new Map<string, boolean>();
  for (const change of changes) {
    const key = keys.get(change.name);
    if (key !== undefined) choices.set(key, change.visible);
  }
  kept.set(keptOf(root, kind), choices);
}

/** The changes that give freshly loaded layers the visibility the person chose for them. */
export function keptChanges(root: string, kind: LayerKind, layers: readonly Layer[]): LayerChange[] {
  const choices = kept.get(keptOf(root, kind));
  if (!choices) return [];
  const keys = layerKeys(kind, layers);
  return layers.flatMap((layer) => {
    const visible = choices.get(keys.get(layer.name) ?? "");
    return visible === undefined || visible === layer.visible ? [] : [{ name: layer.name, visible }];
  });
}

// The fabrication file each panel root's Gerbers view showed last. It outlives the view, so
// that a return to the view (which loads the file again) is no new pick.
const lastPicked = new Map<string, string>();

/** Notes the fabrication file shown now; answers whether it differs from the one shown last. */
export function pickedAnew(root: string, file: string): boolean {
  const anew = lastPicked.get(root) !== file;
  lastPicked.set(root, file);
  return anew;
}

/** Forgets every kept choice (for tests). */
export function forgetLayerChoices(): void {
  kept.clear();
  lastPicked.clear();
}
