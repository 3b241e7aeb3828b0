// The "Manage workspace" dialog: the subprojects tab (scan, suggestions through the lightweight
// model, browsing and creating folders, the selection) and the shared notes tab; saving groups
// projects that lie in chosen folders through the store's workspace update. Its state and
// actions are in useWorkspaceDialog.ts.

import { ModalFrame } from "../../shell/frame/ModalFrame";
import { withShortcut } from "../../shell/keys";
import { tildePath } from "../../shell/paths";
import type { Dialog } from "../../shell/workspace/records";
import { SubprojectsTab } from "./SubprojectsTab";
import { useWorkspaceDialog, type WorkspaceDialogModel } from "./useWorkspaceDialog";
import { notesCount, notesFoot } from "./workspaceRows";

export function WorkspaceDialog({ dialog }: { dialog: Dialog }) {
  const d = useWorkspaceDialog(dialog);
  if (!d) return null;
  const { tab, setTab } = d;
  const footer = (
    <div className="workspace-footer">
      <span className="workspace-count">{tab === "subprojects" ? `${d.selected.size} selected` : notesCount(d.notes)}</span>
      <button type="button" className="button" onClick={() => void d.close()}>Cancel</button>
      <button type="button" className="button primary" disabled={!d.canSave} onClick={() => void d.save()}>
        {withShortcut("Save changes", "⌘↵")}
      </button>
    </div>
  );
  return (
    <ModalFrame title={d.project.name} label="Manage workspace" width={586} onClose={() => void d.close()} footer={footer}>
      <div
        className="workspace-dialog"
        onKeyDown={(event) => {
          if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) {
            event.preventDefault();
            void d.save();
          }
        }}
      >
        <div className="workspace-tabs" role="tablist">
          <button type="button" role="tab" aria-selected={tab === "subprojects"} className={tab === "subprojects" ? "panel-tab current" : "panel-tab"} onClick={() => setTab("subprojects")}>Subprojects</button>
          <button type="button" role="tab" aria-selected={tab === "notes"} className={tab === "notes" ? "panel-tab current" : "panel-tab"} onClick={() => setTab("notes")}>Shared notes</button>
        </div>
        <div className="workspace-root">{tildePath(d.root, d.home)}</div>
        {d.error ? <div className="workspace-error" role="alert">{d.error}</div> : null}
        {tab === "subprojects" ? <SubprojectsTab d={d} /> : <NotesTab d={d} />}
      </div>
    </ModalFrame>
  );
}

function NotesTab({ d }: { d: WorkspaceDialogModel }) {
  return (
    <div className="workspace-notes">
      <p>{`Agents receive these notes with each message in ${d.project.name} and its subprojects. Worktree threads stay separate.`}</p>
      <textarea ref={d.notesField} aria-label="Shared notes" rows={12} value={d.notes} onChange={(event) => d.setNotes(event.target.value)} />
      <div className={d.tooLong ? "workspace-foot over" : "workspace-foot"}>{notesFoot(d.notes)}</div>
    </div>
  );
}
