// What the panel's views read: the root's session and profile from the stores, the viewer's
// theme from the interface theme, the design index of a file (a fresh worker per file, root and
// scan revision), a project file's bytes, and which project files have unsaved editor changes.

import { useEffect, useState } from "react";
import { errorText } from "../../shell/native/ipc";
import { directCommands } from "../../shell/native/native";
import { baseName } from "../../shell/paths";
import type { ElectricalProfile } from "../../shell/workspace/records";
import { useSlots } from "../../shell/slots";
import { useWorkspace } from "../../shell/workspace/store";
import { THEMES } from "../../shell/theme/themes";
import type { IndexDoc } from "../index/designIndex";
import { indexInWorker, WORKER_FAILED } from "../index/indexClient";
import { NEW_SESSION, usePanel, type ElectricalSession } from "../panel/store";
import { extensionOf } from "../panel/files";

export function useSession(root: string): ElectricalSession {
  return usePanel((state) => state.sessions[root] ?? NEW_SESSION);
}

const OFF: ElectricalProfile = { enabled: false };

/** The root's profile, as `profileOf` reads it, kept current. */
export function useProfile(root: string): ElectricalProfile {
  const project = useWorkspace((state) => state.projects.find((entry) => entry.path === root));
  const own = usePanel((state) => state.sessions[root]?.profile);
  return (project ? project.electrical : own) ?? OFF;
}

export function useIsProject(root: string): boolean {
  return useWorkspace((state) => state.projects.some((entry) => entry.path === root));
}

export type ViewerTheme = "light" | "dark";

export function useViewerTheme(): ViewerTheme {
  return useWorkspace((state) => (THEMES[state.theme]?.light ? "light" : "dark"));
}

export type Indexed = { state: "reading"; name: string } | { state: "failed"; text: string } | { state: "ready"; doc: IndexDoc };

/** The file's design index; read again for each root, file and scan revision. While a later
 * revision of the same file is read, the earlier index stays shown (a rescan after every turn
 * would otherwise blank the table and lose its search). */
export function useDesignIndex(root: string, file: string, rev: number): Indexed {
  const [indexed, setIndexed] = useState<Indexed & { key: string; file: string }>({ state: "reading", name: baseName(file), key: "", file: "" });
  const fileKey = `${root}\u0000${file}`;
  const key = `${fileKey}\u0000${rev}`;
  useEffect(() => {
    const stop = new AbortController();
    setIndexed((previous) => (previous.file === fileKey && previous.state === "ready" ? previous : { state: "reading", name: baseName(file), key, file: fileKey }));
    void (async () => {
      let bytes: ArrayBuffer;
      try {
        bytes = await directCommands.eeRead(root, file);
      } catch (failure) {
        if (!stop.signal.aborted) setIndexed({ state: "failed", text: errorText(failure), key, file: fileKey });
        return;
      }
      if (stop.signal.aborted) return;
      const answer = await indexInWorker(bytes, extensionOf(file) === "csv", stop.signal);
      if (stop.signal.aborted) return;
      setIndexed("doc" in answer ? { state: "ready", doc: answer.doc, key, file: fileKey } : { state: "failed", text: answer.problem || WORKER_FAILED, key, file: fileKey });
    })();
    return () => stop.abort();
  }, [root, file, rev, key, fileKey]);
  if (indexed.key === key || (indexed.file === fileKey && indexed.state === "ready")) return indexed;
  return { state: "reading", name: baseName(file) };
}

/** The first warning, and how many more there are. */
export function warningText(warnings: readonly string[]): string | undefined {
  if (!warnings.length) return undefined;
  return warnings.length > 1 ? `${warnings[0]} (+${warnings.length - 1})` : warnings[0];
}

const NOTHING_UNSAVED: ReadonlySet<string> = new Set();
const nothingUnsaved = () => NOTHING_UNSAVED;

/**
 * Absolute paths of open files with unsaved edits (or a save under way): the editor's, through
 * the shell's services. Registered before the shell mounts, so the same hook runs at every draw.
 */
export function useUnsavedPaths(): ReadonlySet<string> {
  const useEditorUnsaved = useSlots((state) => state.services.useUnsavedPaths) ?? nothingUnsaved;
  return useEditorUnsaved();
}

export const absolutePath = (root: string, path: string) => `${root.replace(/\/+$/, "")}/${path}`;
