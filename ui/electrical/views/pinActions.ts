// What the Pins view does to the project's pin maps apart from React: saving a file's map from
// the profile as it is now, and importing a pin-map.json checked against the design.

import { errorText } from "../../shell/native/ipc";
import { directCommands } from "../../shell/native/native";
import { chooseFolder, confirmDialog } from "../../shell/overlays";
import { baseName } from "../../shell/paths";
import type { Pin } from "../../shell/workspace/records";
import { toast, toastError } from "../../shell/toasts";
import type { PadRecord } from "../index/designIndex";
import { profileOf, sessionOf, updateProfile } from "../panel/store";
import { DESIGN_CHANGED, IMPORT_TITLE, NOTHING_NEW, checkPinImport, importPath, importSummary } from "../review/pinImport";
import { PIN_LIMITS, savePinMap } from "../review/pins";

/** Saves the file's map from the profile as it is now (not as a render saw it). */
export function saveMap(root: string, file: string, change: (pins: Pin[]) => Pin[]): void {
  const profile = profileOf(root);
  const pins = profile.maps?.find((map) => map.source === file)?.pins ?? [];
  const saved = savePinMap(profile, file, change([...pins]), Date.now());
  if ("error" in saved) toast(saved.error, "error");
  else updateProfile(root, saved);
}

/** Asks for a pin-map.json of the project, checks it against the design and merges it in. */
export async function importPinMap(root: string, file: string, pads: readonly PadRecord[]): Promise<void> {
  try {
    const chosen = await chooseFolder({ title: IMPORT_TITLE, defaultPath: root, directory: false, multiple: false, filters: [{ name: "Pin map", extensions: ["json"] }] });
    if (typeof chosen !== "string") return;
    const path = importPath(root, chosen);
    if (typeof path !== "string") throw new Error(path.error);
    const before = { profile: profileOf(root), rev: sessionOf(root).rev };
    const bytes = await directCommands.eeRead(root, path);
    if (bytes.byteLength > PIN_LIMITS.importBytes) throw new Error("Pin map exceeds 4 MiB.");
    const text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    const pins = before.profile.maps?.find((map) => map.source === file)?.pins ?? [];
    const result = checkPinImport(text, { source: file, pads, pins });
    if ("error" in result) throw new Error(result.error);
    if (result.added === 0 && result.updated === 0) {
      toast(NOTHING_NEW);
      return;
    }
    const summary = importSummary(result, path, baseName(file), before.profile.enabled);
    if (!(await confirmDialog(summary.message, { title: summary.title, okLabel: "Import pins", cancelLabel: "Cancel" }))) return;
    if (profileOf(root) !== before.profile || sessionOf(root).rev !== before.rev) throw new Error(DESIGN_CHANGED);
    const saved = savePinMap(before.profile, file, result.pins, Date.now());
    if ("error" in saved) throw new Error(saved.error);
    updateProfile(root, saved);
    toast("Pin map imported", "success");
  } catch (failure) {
    toastError("Import pin map", errorText(failure));
  }
}
