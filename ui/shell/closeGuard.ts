// The window's close guard: asks before unsaved edits or running work are thrown away, then
// flushes the workspace and asks again when something could not be saved. A request that comes
// while one is still being handled is refused at once, so two questions never stack up.

import type { CloseRequest } from "./native/events";
import { confirmDialog } from "./overlays";
import { flushWorkspace } from "./workspace/persist";
import { tasksRunning } from "./workspace/selectors";
import { service } from "./slots";
import { getWorkspace } from "./workspace/store";

let handling = false;

/** The question asked before closing, or undefined when nothing is pending. */
export function closeQuestion(unsavedEdits: boolean, tasks: boolean): string | undefined {
  if (!unsavedEdits && !tasks) return undefined;
  const parts = [unsavedEdits ? "Your unsaved edits will be lost." : "", tasks ? "Running tasks will stop." : ""].filter(Boolean);
  return `${parts.join(" ")} Close Brindlex?`;
}

export async function guardClose(request: CloseRequest): Promise<void> {
  if (handling) {
    request.preventDefault();
    return;
  }
  handling = true;
  try {
    const edits = service("hasUnsavedEdits")?.() ?? false;
    const tasks = (service("electricalBusy")?.() ?? false) || tasksRunning(getWorkspace());
    const question = closeQuestion(edits, tasks);
    if (question !== undefined) {
      const close = await confirmDialog(question, { title: "Close window", kind: "warning" });
      if (!close) {
        request.preventDefault();
        return;
      }
    }
    if (!(await flushWorkspace())) {
      const close = await confirmDialog("Some changes couldn’t be saved. Close Brindlex anyway?", {
        title: "Workspace not saved",
        kind: "warning",
        okLabel: "Close anyway",
        cancelLabel: "Keep open",
      });
      if (!close) request.preventDefault();
    }
  } finally {
    handling = false;
  }
}

/** Tests start without a request in progress. */
export function resetCloseGuard(): void {
  handling = false;
}
