// Starting the workspace with the page: the save watcher and the first load. The window frame
// builds its screens on the store this fills.

import { useEffect } from "react";
import { loadWorkspace, watchWorkspace } from "./persist";

export function useWorkspaceBoot(): void {
  useEffect(() => {
    const unwatch = watchWorkspace();
    void loadWorkspace();
    return unwatch;
  }, []);
}
