// 3D model references of a board: the standard library references the viewer may ask the
// native side for, a footprint's model resolved to a project file, and the asset a linked model
// loads from.
//
//   standardModelRefs(boardText, projectModels) → "@kicad/<library>/<file>"[]
//   resolveModelReference(reference, designPath, projectModels) → project path | undefined
//   modelAsset(reference, designPath, assetPaths) → asset path | undefined
//   isLinkedModelFile(path): the project files the viewer can link (glb, wrl, vrml, step, stp)

export const MODEL_LIMITS = { standard: 512, total: 1999, boardText: 32 * 1024 * 1024 };

const STANDARD = /^\$\{(?:KICAD\d+_3DMODEL_DIR|KISYS3DMOD)\}\/([^\s"\\/]{1,180}\.3dshapes)\/([^"\\/\n]{1,255}\.(?:step|stp|wrl|vrml))$/i;
const MODEL_ENTRY = /\(model\s+"((?:[^"\\]|\\.)*)"/g;
const MODEL_EXTENSION = /\.(step|stp|wrl|vrml)$/i;

export function isLinkedModelFile(path: string): boolean {
  return /\.(glb|wrl|vrml|step|stp)$/i.test(path);
}

/** Lower case, with the model extensions counted as one. */
const normalised = (path: string) => path.toLowerCase().replace(MODEL_EXTENSION, ".model");
const withoutExtension = (path: string) => path.toLowerCase().replace(/\.[^./]+$/, "");
const lastTwo = (path: string) => path.split("/").slice(-2).join("/");

/** The library and file of a standard reference, or undefined. */
export function standardReference(path: string): { library: string; file: string } | undefined {
  const m = STANDARD.exec(path);
  return m ? { library: m[1], file: m[2] } : undefined;
}

export function standardModelRefs(boardText: string, projectModels: string[]): string[] {
  if (boardText.length > MODEL_LIMITS.boardText) return [];
  const project = new Set(projectModels.map((p) => withoutExtension(lastTwo(p))));
  const out = new Set<string>();
  for (const m of boardText.matchAll(MODEL_ENTRY)) {
    if (out.size >= MODEL_LIMITS.standard || projectModels.length + out.size >= MODEL_LIMITS.total) break;
    const ref = standardReference(m[1]);
    if (!ref) continue;
    if (project.has(withoutExtension(`${ref.library}/${ref.file}`))) continue;
    out.add(`@kicad/${ref.library}/${ref.file}`);
  }
  return [...out];
}

export function resolveModelReference(reference: string, designPath: string, projectModels: string[]): string | undefined {
  let ref = reference.replace(/\\/g, "/");
  if (ref.startsWith("${KIPRJMOD}/")) ref = ref.slice("${KIPRJMOD}/".length);
  if (!ref || ref.includes("${") || ref.startsWith("/") || /^[A-Za-z]:\//.test(ref)) return undefined;
  const bare = !ref.includes("/");
  const parts = designPath.split("/").slice(0, -1);
  let resolved: string | undefined;
  for (const segment of ref.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") {
      if (!parts.length) return undefined;
      parts.pop();
    } else parts.push(segment);
  }
  resolved = parts.join("/");
  if (projectModels.includes(resolved)) return resolved;
  const wanted = normalised(resolved);
  const matches = projectModels.filter((p) => normalised(p) === wanted);
  if (matches.length === 1) return matches[0];
  if (!bare) return undefined;
  const name = normalised(ref);
  const named = projectModels.filter((p) => normalised(p.slice(p.lastIndexOf("/") + 1)) === name);
  return named.length === 1 ? named[0] : undefined;
}

export function modelAsset(reference: string, designPath: string, assetPaths: string[]): string | undefined {
  const project = assetPaths.filter((p) => !p.startsWith("@kicad/"));
  const standard = standardReference(reference.replace(/\\/g, "/"));
  if (standard) {
    // A project copy of a library model stands in for it.
    const key = withoutExtension(`${standard.library}/${standard.file}`);
    const copy = project.find((p) => withoutExtension(lastTwo(p)) === key);
    if (copy) return copy;
    const asset = `@kicad/${standard.library}/${standard.file}`;
    return assetPaths.includes(asset) ? asset : undefined;
  }
  return resolveModelReference(reference, designPath, project);
}
