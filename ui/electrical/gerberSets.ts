// Which fabrication files are shown together: the Gerber class of a path, the set prefix of a
// layer file KiCad wrote, and the overlay of one set from its folder.
//
//   isGerberClass(path) · gerberSetPrefix(fileName) → string | undefined
//   gerberOverlay(file, files) → {paths} | {error}   (files: the scan's {path, size})

export const OVERLAY_LIMITS = { files: 128, bytes: 64 * 1024 * 1024 };
export const TOO_MANY_LAYERS = "Too many layers to overlay. Put one fabrication set in a separate folder.";

const GERBER_EXTENSION = /\.(zip|gbr|ger|gerber|pho|drl|xln|exc|cnc|gko|g[bt][lsop]|gm[12l]|g\d{1,3})$/i;

export function isGerberClass(path: string): boolean {
  return GERBER_EXTENSION.test(path);
}

// "<prefix>-<KiCad layer>." with the layer one of F_… or B_… layers, Edge_Cuts, In<n>_Cu, PTH, NPTH.
const SET_NAME = /^(.+?)-(?:[FB]_[A-Za-z]+|Edge_Cuts|In\d+_Cu|N?PTH)\./;

export function gerberSetPrefix(fileName: string): string | undefined {
  return SET_NAME.exec(fileName)?.[1];
}

const folderOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/") + 1) : "");
const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

export function gerberOverlay(file: string, files: { path: string; size: number }[]): { paths: string[] } | { error: string } {
  const folder = folderOf(file);
  const prefix = gerberSetPrefix(nameOf(file));
  const members = files.filter((f) => {
    if (folderOf(f.path) !== folder || !isGerberClass(f.path) || /\.zip$/i.test(f.path)) return false;
    if (prefix === undefined) return true;
    const name = nameOf(f.path);
    return name.startsWith(prefix + "-") || name === prefix + ".drl";
  });
  if (!members.length) return { paths: [file] };
  const bytes = members.reduce((sum, f) => sum + f.size, 0);
  if (members.length > OVERLAY_LIMITS.files || bytes > OVERLAY_LIMITS.bytes) return { error: TOO_MANY_LAYERS };
  return { paths: members.map((f) => f.path) };
}
