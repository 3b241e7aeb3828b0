// Which project folders are gone from disk. Asked once per path when the sidebar draws it; a
// check that cannot be made counts as present (and is not repeated), so a failing command
// never hides a project.

import { create } from "zustand";
import { native } from "../native/native";

export const useMissing = create<{ missing: Record<string, true> }>()(() => ({ missing: {} }));

const asked = new Set<string>();

export function checkFolders(paths: readonly string[]): void {
  for (const path of paths) {
    if (asked.has(path)) continue;
    asked.add(path);
    native
      .fsExists(path)
      .then(([exists, isFolder]) => {
        if (exists && isFolder) return;
        useMissing.setState((state) => ({ missing: { ...state.missing, [path]: true } }));
      })
      .catch(() => undefined);
  }
}

/** Tests forget what was asked. */
export function resetMissingFolders(): void {
  asked.clear();
  useMissing.setState({ missing: {} }, true);
}
