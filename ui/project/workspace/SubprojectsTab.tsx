// The subprojects tab of the "Manage workspace" dialog: asking for suggestions, the filter, the
// folder rows with their checkboxes, and browsing for or creating folders.

import { Folder, GitBranch, X } from "lucide-react";
import { LightweightModelChooser } from "../../shell/frame/LightweightModelChooser";
import { updateProject } from "../../shell/actions/projectActions";
import { isValidRelativePath } from "../../shell/paths";
import type { WorkspaceDialogModel } from "./useWorkspaceDialog";
import { emptyText, rowLabel } from "./workspaceRows";

type Props = { d: WorkspaceDialogModel };

export function SubprojectsTab({ d }: Props) {
  return (
    <>
      <SuggestRow d={d} />
      <div className="workspace-filter">
        <input placeholder="Filter folders" aria-label="Filter folders" value={d.filter} onChange={(event) => d.setFilter(event.target.value)} />
        {d.openSuggestions.length ? (
          <button type="button" className="button small" onClick={() => d.setSelected(new Set([...d.selected, ...d.openSuggestions]))}>
            {`Select suggested (${d.openSuggestions.length})`}
          </button>
        ) : null}
        <button type="button" className="button small" onClick={() => d.setAll(!d.all)}>{d.all ? "Show selected & suggested" : "All folders"}</button>
      </div>
      <FolderRows d={d} />
      <AddRow d={d} />
    </>
  );
}

function SuggestRow({ d }: Props) {
  const { project, dismissed } = d;
  return (
    <div className="workspace-suggest">
      <button type="button" className="button small" disabled={d.suggesting || d.saving || d.scanning || d.candidates.length === 0 || !d.helperReady} onClick={() => void d.suggest()}>
        {d.suggesting ? "Checking…" : "Suggest subprojects"}
      </button>
      <LightweightModelChooser />
      {project.hideProjectSuggestions ? (
        <button type="button" className="button small" onClick={() => updateProject(project.id, { hideProjectSuggestions: undefined })}>Show on start</button>
      ) : null}
      {dismissed.length ? (
        <button type="button" className="button small" onClick={() => updateProject(project.id, { dismissedProjects: [], hideProjectSuggestions: undefined })}>
          {`Restore (${dismissed.length})`}
        </button>
      ) : null}
      <span className="workspace-hint">The model gets relative paths and config names. You choose what to add.</span>
    </div>
  );
}

function FolderRows({ d }: Props) {
  const { project, suggested, dismissed, selected } = d;
  if (d.visible.length === 0) {
    return (
      <div className="workspace-rows">
        <div className="workspace-empty">{emptyText(d.scanning, d.filter, suggested.length > 0)}</div>
      </div>
    );
  }
  return (
    <div className="workspace-rows">
      {d.visible.map((row) => {
        const isSuggested = suggested.includes(row.path) && !dismissed.includes(row.path);
        return (
          <label key={row.path} className="workspace-row">
            <input type="checkbox" checked={selected.has(row.path)} onChange={() => d.toggle(row.path)} />
            {row.repo ? <GitBranch size={13} aria-hidden /> : <Folder size={13} aria-hidden />}
            <span className="workspace-path">{row.path}</span>
            <span className="workspace-kind">{rowLabel(row, isSuggested, d.root, d.projects)}</span>
            {isSuggested && !selected.has(row.path) ? (
              <button
                type="button"
                className="icon-button"
                aria-label={`Dismiss ${row.path}`}
                title={`Dismiss ${row.path}`}
                onClick={(event) => {
                  event.preventDefault();
                  updateProject(project.id, { dismissedProjects: [...dismissed, row.path] });
                }}
              >
                <X size={12} aria-hidden />
              </button>
            ) : null}
          </label>
        );
      })}
    </div>
  );
}

function AddRow({ d }: Props) {
  const { newName, setNewName } = d;
  return (
    <div className="workspace-add">
      <button type="button" className="button small" onClick={() => void d.browse()}>Browse folders…</button>
      {newName === undefined ? (
        <button type="button" className="button small" onClick={() => setNewName("")}>New folder</button>
      ) : (
        <>
          <input
            autoFocus
            placeholder="Folder name"
            aria-label="Folder name"
            value={newName}
            onChange={(event) => setNewName(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Escape") {
                event.stopPropagation();
                setNewName(undefined);
              }
            }}
          />
          <button type="button" className="button small" disabled={!isValidRelativePath(newName.trim())} onClick={() => void d.addFolders([newName.trim()], true)}>
            Create on disk
          </button>
        </>
      )}
    </div>
  );
}
