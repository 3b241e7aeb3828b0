// The structural check state.json must pass before anything of it reaches the store. A file
// that fails is reported as "Unrecognized workspace format" and is never written over, so a
// damaged or foreign file stays exactly as it is on disk.

import { isValidRelativePath } from "../paths";
import { isProviderId } from "../providers";

type Json = Record<string, unknown>;

export function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isText = (value: unknown): value is string => typeof value === "string";
const absent = (value: unknown) => value === undefined;

function optional(value: unknown, test: (value: unknown) => boolean): boolean {
  return absent(value) || test(value);
}

function arrayOf(value: unknown, test: (entry: unknown) => boolean): boolean {
  return Array.isArray(value) && value.every(test);
}

const relativePaths = (value: unknown) => arrayOf(value, isValidRelativePath);

function preferredModel(value: unknown): boolean {
  return isObject(value) && isProviderId(value.provider) && isText(value.model);
}

function mark(value: unknown): boolean {
  return (
    isObject(value) &&
    isText(value.icon) &&
    /^[A-Za-z0-9]*$/.test(value.icon) &&
    optional(value.color, (color) => isText(color) && /^#[0-9A-Fa-f]{6}$/.test(color))
  );
}

function folder(value: unknown): boolean {
  return (
    isObject(value) &&
    isValidRelativePath(value.path) &&
    optional(value.preferredModel, preferredModel) &&
    optional(value.mark, mark)
  );
}

function superbuild(value: unknown): boolean {
  return (
    isObject(value) &&
    isText(value.id) &&
    isText(value.name) &&
    isText(value.script) &&
    optional(value.workspace, (flag) => typeof flag === "boolean") &&
    optional(value.targets, relativePaths) &&
    optional(value.folder, isValidRelativePath)
  );
}

const PIN_FIELDS = ["ref", "pad", "signal", "net", "type", "name", "gpio", "note"] as const;
const MAX_PINS = 2048;

function pinMap(value: unknown): boolean {
  return (
    isObject(value) &&
    isValidRelativePath(value.source) &&
    typeof value.modified === "number" &&
    Number.isFinite(value.modified) &&
    Array.isArray(value.pins) &&
    value.pins.length <= MAX_PINS &&
    value.pins.every((pin) => isObject(pin) && PIN_FIELDS.every((field) => isText(pin[field])))
  );
}

function electrical(value: unknown): boolean {
  return (
    isObject(value) &&
    typeof value.enabled === "boolean" &&
    optional(value.source, isValidRelativePath) &&
    optional(value.firmware, isValidRelativePath) &&
    optional(value.pinSource, isValidRelativePath) &&
    optional(value.maps, (maps) => arrayOf(maps, pinMap))
  );
}

/** An http(s) address that parses and carries no user name or password. */
export function isBookmarkUrl(value: unknown): boolean {
  if (!isText(value)) return false;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  return (url.protocol === "http:" || url.protocol === "https:") && url.username === "" && url.password === "";
}

function bookmark(value: unknown): boolean {
  return isObject(value) && isText(value.title) && isBookmarkUrl(value.url);
}

function textValues(value: unknown): boolean {
  return isObject(value) && Object.values(value).every(isText);
}

function project(value: unknown): boolean {
  return (
    isObject(value) &&
    isText(value.id) &&
    isText(value.path) &&
    isText(value.name) &&
    optional(value.preferredModel, preferredModel) &&
    optional(value.modelEfforts, textValues) &&
    optional(value.folders, (folders) => arrayOf(folders, folder)) &&
    optional(value.suggestedProjects, relativePaths) &&
    optional(value.dismissedProjects, relativePaths) &&
    optional(value.references, relativePaths) &&
    optional(value.superbuilds, (list) => arrayOf(list, superbuild)) &&
    optional(value.notes, isText) &&
    optional(value.mark, mark) &&
    optional(value.electrical, electrical) &&
    optional(value.bookmarks, (list) => arrayOf(list, bookmark))
  );
}

function thread(value: unknown, foldersOf: Map<string, Set<string>>): boolean {
  if (!isObject(value) || !isProviderId(value.provider) || !isText(value.id)) return false;
  if (!optional(value.queue, (queue) => arrayOf(queue, (item) => isObject(item) && isText(item.text)))) return false;
  const folderPath = value.folder;
  if (folderPath === undefined || folderPath === "") return true;
  const known = isText(value.projectId) ? foldersOf.get(value.projectId) : undefined;
  return isText(folderPath) && known !== undefined && known.has(folderPath);
}

/** True when the parsed state.json has the shape this version reads. */
export function isWorkspaceFile(value: unknown): value is Json & { projects: Json[]; threads: Json[] } {
  if (!isObject(value) || !Array.isArray(value.projects) || !Array.isArray(value.threads)) return false;
  if (!value.projects.every(project)) return false;
  const foldersOf = new Map<string, Set<string>>();
  for (const entry of value.projects as Json[]) {
    const folders = (entry.folders as Json[] | undefined) ?? [];
    const paths = foldersOf.get(entry.id as string) ?? new Set<string>();
    for (const item of folders) paths.add(item.path as string);
    foldersOf.set(entry.id as string, paths);
  }
  return value.threads.every((entry) => thread(entry, foldersOf));
}
