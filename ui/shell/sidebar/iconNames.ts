// Icon names for project and folder marks: the favourites first, then the rest of the set.

export const FAVOURITE_ICONS = [
  "Folder", "FolderGit2", "Folders", "CodeXml", "Terminal", "Globe", "Rocket", "CircuitBoard", "Cpu", "Zap", "Database",
  "Cloud", "Bot", "BrainCircuit", "Layers", "Box", "Palette", "Gamepad2", "Smartphone", "Blocks", "Server", "Fingerprint",
  "Activity", "Radio", "ScanEye", "Microscope", "Orbit", "Cat", "Music", "Mountain", "BookOpen", "FlaskConical",
] as const;

/** Favourites, then every other name of the set, without repeats. */
export function iconNames(setNames: Iterable<string>): string[] {
  const names: string[] = [...FAVOURITE_ICONS];
  const seen = new Set<string>(names);
  for (const name of setNames) {
    if (!seen.has(name)) {
      seen.add(name);
      names.push(name);
    }
  }
  return names;
}

/** "FolderGit2" → "Folder Git2": a blank before each inner capital. */
export function iconDisplayName(name: string): string {
  return name.replace(/(?<=.)([A-Z])/g, " $1");
}

/** The picker's search text: blanks, "_" and "-" removed. */
export function iconQuery(query: string): string {
  return query.replace(/[\s_-]/g, "");
}

export const MARK_COLOURS = ["#ff8787", "#fa996b", "#e4bb66", "#a7d67b", "#65d5b5", "#60cfe3", "#7baeff", "#a59bfb", "#d99cf4", "#f690bf", "#969eaf"] as const;
export const CUSTOM_COLOUR_START = "#a7bcff";
export const isMarkColour = (value: unknown): value is string => typeof value === "string" && /^#[0-9a-fA-F]{6}$/.test(value);
