// Which open files have unsaved edits, as a React hook, for views of other areas that mark
// them (the electrical tools view); offered through the shell's services (register.ts).

import { useEffect, useState } from "react";
import { useEditor } from "./EditorStore";

/** Absolute paths of open files with unsaved edits (or a save under way). */
export function useUnsavedPaths(): ReadonlySet<string> {
  const open = useEditor((state) => state.open);
  const [paths, setPaths] = useState<ReadonlySet<string>>(new Set());
  useEffect(() => {
    const next = new Set(Object.values(open).filter((entry) => entry.dirty || !!entry.saving).map((entry) => entry.path));
    setPaths((previous) => (previous.size === next.size && [...next].every((path) => previous.has(path)) ? previous : next));
  }, [open]);
  return paths;
}
