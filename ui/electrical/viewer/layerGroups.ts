// The kinds of layer a person shows or hides together: each board layer and each fabrication
// file belongs to one group.

export type LayerGroup = "copper" | "silkscreen" | "mask" | "paste" | "fabrication" | "edge" | "drill" | "other";

const BOARD_GROUPS: [RegExp, LayerGroup][] = [
  [/\.Cu$/, "copper"],
  [/\.(SilkS|Silkscreen)$/, "silkscreen"],
  [/\.Mask$/, "mask"],
  [/\.Paste$/, "paste"],
  [/\.Fab$/, "fabrication"],
  [/^Edge\.Cuts$/, "edge"],
  [/^holes$/, "drill"],
];

/** The group of a board layer by its KiCad name ("holes" is the viewer's own drill layer). */
export function boardLayerGroup(name: string): LayerGroup {
  return BOARD_GROUPS.find(([pattern]) => pattern.test(name))?.[1] ?? "other";
}
