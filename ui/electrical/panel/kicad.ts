// Opening the design in KiCad itself: the shown board or schematic, else the project file of
// the design's stem, else the first project file. The native side starts the KiCad program
// beside the configured or found kicad-cli that fits the file (the board or schematic editor,
// else KiCad's project manager), detached from the app.

import type { ElectricalProfile } from "../../shell/workspace/records";
import { directCommands } from "../../shell/native/native";
import { toastError } from "../../shell/toasts";
import { savedToolPaths } from "../setup";
import { isDrawing, isProjectFile, projectStemOf } from "./files";
import { profileOf, sessionOf, type ElectricalSession } from "./store";

export const NOTHING_TO_OPEN = "Choose a board or schematic first.";

/** The file Open in KiCad opens, or nothing. */
export function kicadFileOf(session: Pick<ElectricalSession, "files" | "drawing">, profile: ElectricalProfile): string | undefined {
  if (profile.source && isDrawing(profile.source)) return profile.source;
  if (session.drawing) return session.drawing;
  const projects = session.files.filter((file) => isProjectFile(file.path)).map((file) => file.path);
  const own = profile.source ? `${projectStemOf(profile.source, session.files)}.kicad_pro` : undefined;
  return projects.find((path) => path === own) ?? projects[0];
}

export async function openInKicad(root: string): Promise<void> {
  const file = kicadFileOf(sessionOf(root), profileOf(root));
  try {
    if (!file) throw new Error(NOTHING_TO_OPEN);
    await directCommands.eeOpenKicad(savedToolPaths(), root, file);
  } catch (failure) {
    toastError("Couldn’t open KiCad", failure);
  }
}
