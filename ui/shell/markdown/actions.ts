// What a click in a reply does to the rest of the interface: opening a project file (or the
// electrical panel for design files), revealing a path, copying text. One object, so the
// element table calls through it and tests can watch the calls.

import { native } from "../native/native";
import { previewFile } from "../actions/repositoryActions";
import { currentFolder } from "../workspace/selectors";
import { hasRightTab } from "../slots";
import { getWorkspace } from "../workspace/store";
import { toast, toastError } from "../toasts";
import type { FileRef } from "./fileRefs";
import { isElectricalFile, openBrowser, openElectrical } from "./openers";
import { platformPhrase } from "../platformWords";

function relativeTo(root: string, path: string): string {
  return path.slice(root.replace(/\/+$/, "").length + 1);
}

export const renderActions = {
  openFile(root: string, ref: FileRef): Promise<void> {
    const folder = currentFolder(getWorkspace());
    const inFolder = folder !== undefined && ref.path.startsWith(folder.replace(/\/+$/, "") + "/");
    if (ref.line === undefined && inFolder && folder !== undefined) {
      const rel = relativeTo(folder, ref.path);
      // Into the electrical panel once it is there; until then the file opens as text.
      if (isElectricalFile(rel) && hasRightTab("electrical")) return previewFile(root, ref, () => openElectrical(rel));
    }
    return previewFile(root, ref);
  },
  async reveal(path: string): Promise<void> {
    try {
      await native.reveal(path);
    } catch (failure) {
      toastError(platformPhrase("revealPathFailed", path), failure);
    }
  },
  openWeb(address: string, external: boolean): Promise<void> {
    return openBrowser(address, external);
  },
  async copy(text: string): Promise<boolean> {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch {
      toast("Couldn’t copy to the clipboard", "error");
      return false;
    }
  },
};
