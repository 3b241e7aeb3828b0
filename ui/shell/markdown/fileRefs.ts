// How a reply's links, image addresses and code spans name project files: resolving them to a
// file inside the turn's working folder (with a line and column), the path a "show in the file manager"
// button may show, and whether a code span looks like a file name at all. Everything an agent
// writes is untrusted, so a reference resolves only to a plain path strictly inside the root.

export interface FileRef {
  /** Absolute, strictly inside the root. */
  path: string;
  line?: number;
  column?: number;
}

// "#L12", "#12" or ":12", then an optional column ("C3" or ":3"), then an optional range.
const LINE_SUFFIX = /(?:#L?|:)([1-9]\d*)(?:(?:C|:)([1-9]\d*))?(?:-L?[1-9]\d*(?:C[1-9]\d*)?)?$/i;
const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

export function stripTrailingSlashes(path: string): string {
  return path.replace(/\/+$/, "");
}

function decode(text: string): string | undefined {
  try {
    return decodeURIComponent(text);
  } catch {
    return undefined;
  }
}

/** Splits a trailing line suffix off; answers the rest and the numbers. */
export function splitLineSuffix(text: string): { rest: string; line?: number; column?: number } {
  const match = LINE_SUFFIX.exec(text);
  if (!match) return { rest: text };
  const ref: { rest: string; line?: number; column?: number } = { rest: text.slice(0, match.index), line: Number(match[1]) };
  if (match[2] !== undefined) ref.column = Number(match[2]);
  return ref;
}

function normaliseSegments(path: string): string {
  const out: string[] = [];
  for (const segment of path.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") out.pop();
    else out.push(segment);
  }
  return "/" + out.join("/");
}

function isStrictlyInside(path: string, root: string): boolean {
  return path.startsWith(root + "/") && path.length > root.length + 1;
}

function dirOf(path: string): string {
  const i = path.lastIndexOf("/");
  return i <= 0 ? "/" : path.slice(0, i);
}

/** A link or path in a reply as a project file of `root`, or undefined. */
export function resolveFileRef(address: string | undefined, rootPath: string | undefined, source?: string): FileRef | undefined {
  if (!address || !rootPath) return undefined;
  const root = stripTrailingSlashes(rootPath);
  if (root === "") return undefined;
  if (address.startsWith("//") || address.startsWith("#")) return undefined;
  let text = address;
  if (/^file:\/\/\//i.test(text)) text = text.slice("file://".length);
  const scheme = SCHEME.exec(text);
  if (scheme && !/^\d+$/.test(text.slice(scheme[0].length))) return undefined;
  const decoded = decode(text);
  if (decoded === undefined) return undefined;
  if (CONTROL.test(decoded) || decoded.includes("\\") || decoded.startsWith("//") || decoded.startsWith("~")) return undefined;
  let { rest, line, column } = splitLineSuffix(decoded);
  if (line === undefined) {
    const hash = rest.indexOf("#");
    if (hash >= 0) rest = rest.slice(0, hash);
  }
  if (rest === "" || rest.includes("?") || rest.endsWith("/")) return undefined;
  let base = root;
  if (source && isStrictlyInside(source, root)) base = dirOf(source);
  const path = normaliseSegments(rest.startsWith("/") ? rest : `${base}/${rest}`);
  if (!isStrictlyInside(path, root)) return undefined;
  if (path.split("/").includes(".git")) return undefined;
  const ref: FileRef = { path };
  if (line !== undefined) ref.line = line;
  if (column !== undefined) ref.column = column;
  return ref;
}

/**
 * The absolute path a "show in the file manager" button may offer for a text, or undefined. `address`
 * marks link targets and "file:///" addresses, which are percent-decoded first.
 */
export function revealPath(text: string, home: string, address = false): string | undefined {
  let path = text;
  const fileUrl = /^file:\/\/\//i.test(path);
  if (fileUrl) path = path.slice("file://".length);
  if (address || fileUrl) {
    const decoded = decode(path);
    if (decoded === undefined) return undefined;
    path = decoded.replace(/#.*$/s, "");
  }
  if (path.startsWith("~/") && home) path = stripTrailingSlashes(home) + path.slice(1);
  if (!path.startsWith("/") || path.length < 2 || /\s/.test(path[1])) return undefined;
  if (CONTROL.test(path) || /[\\?*|<>]/.test(path) || /\s-/.test(path)) return undefined;
  if (/^\/[A-Za-z0-9_-]+$/.test(path)) return undefined;
  path = splitLineSuffix(path).rest;
  path = path.replace(/#.*$/, "");
  path = stripTrailingSlashes(path);
  return path === "" ? undefined : path;
}

const IMAGE_TYPES: Record<string, string> = {
  png: "image/png",
  apng: "image/apng",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  jfif: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  avif: "image/avif",
  svg: "image/svg+xml",
  bmp: "image/bmp",
  ico: "image/x-icon",
  tif: "image/tiff",
  tiff: "image/tiff",
  heic: "image/heic",
  heif: "image/heif",
};

export function extensionOf(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

/** The content type of an image path, undefined for anything that is not an image. */
export function imageType(path: string): string | undefined {
  return IMAGE_TYPES[extensionOf(path)];
}

const DESIGN_FILE = /\.(kicad_pcb|kicad_pro|kicad_sch|gbr|drl|stp|step|glb|stl|dsn)$/i;

/** Whether an inline code text reads as a file name worth a button. */
export function looksLikeFileName(text: string): boolean {
  if (/^\d+\.\d/.test(text)) return false;
  const { rest } = splitLineSuffix(text);
  if (!/^[A-Za-z0-9._/@+-]+$/.test(rest)) return false;
  const name = rest.slice(rest.lastIndexOf("/") + 1);
  if (!/[^.]\.[A-Za-z0-9_]{1,12}$/.test(name)) return false;
  return /[/:#]/.test(text) || imageType(rest) !== undefined || DESIGN_FILE.test(rest);
}

/** The avatar service whose images replies may show remotely; nothing else loads from afar. */
export const AVATAR_HOST = "avatars.githubusercontent.com";

export function isAvatarAddress(address: string): boolean {
  try {
    const url = new URL(address);
    return url.protocol === "https:" && url.hostname === AVATAR_HOST && url.port === "" && url.username === "" && url.password === "";
  } catch {
    return false;
  }
}
