// The workspace start chips of the empty-thread screen, drawn from `workspaceStart`.

import { X } from "lucide-react";
import { openWorkspaceDialog } from "../../shell/actions/layoutActions";
import { updateProject } from "../../shell/actions/projectActions";
import { projectById } from "../../shell/workspace/selectors";
import { useWorkspace } from "../../shell/workspace/store";
import { moveThreadToFolder } from "../../shell/actions/threadActions";
import { workspaceStart } from "./workspaceStart";

export function WorkspaceStart({ threadId }: { threadId: string }) {
  const thread = useWorkspace((state) => state.threads.find((entry) => entry.id === threadId));
  const project = useWorkspace((state) => (thread ? projectById(state, thread.projectId) : undefined));
  if (!thread || !project) return null;
  const start = workspaceStart(project, thread);
  if (start.kind === "none") return null;
  if (start.kind === "offer")
    return (
      <div className="workspace-start">
        <button type="button" className="button small" onClick={() => openWorkspaceDialog(project.id)}>
          {start.label}
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label="Dismiss subproject suggestions"
          title="Dismiss subproject suggestions"
          onClick={() => updateProject(project.id, { hideProjectSuggestions: true })}
        >
          <X size={12} aria-hidden />
        </button>
      </div>
    );
  return (
    <div className="workspace-start">
      {start.chips.map((chip) => (
        <button
          key={chip.folder ?? ""}
          type="button"
          className={chip.current ? "button small current" : "button small"}
          title={chip.folder}
          aria-pressed={chip.current}
          disabled={start.locked}
          onClick={() => moveThreadToFolder(threadId, chip.folder)}
        >
          {chip.label}
        </button>
      ))}
      <button type="button" className="button small" onClick={() => openWorkspaceDialog(project.id)}>Manage subprojects</button>
      <button type="button" className="button small" onClick={() => openWorkspaceDialog(project.id, true)}>{start.notesLabel}</button>
    </div>
  );
}
