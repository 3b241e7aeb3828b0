// The "Manage workspace" dialog: the subprojects tab (scan, suggestions through the lightweight
// model, browsing and creating folders, the selection) and the shared notes tab; saving groups
// projects that lie in chosen folders through the store's workspace update.

import { Folder, GitBranch, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { askHelperJson } from "../../agents/helper/helper";
import { closeEditorsUnder, hasUnsavedEditsUnder } from "./editorLink";
import { closeDialog } from "../../shell/frame/DialogHost";
import { LightweightModelChooser } from "../../shell/frame/LightweightModelChooser";
import { ModalFrame } from "../../shell/frame/ModalFrame";
import { errorText } from "../../shell/native/ipc";
import { native } from "../../shell/native/native";
import { withShortcut } from "../../shell/keys";
import { lightweightModel } from "../../shell/lightweightModel";
import { chooseFolder, confirmDialog } from "../../shell/overlays";
import { isValidRelativePath, joinWorkspacePath, tildePath } from "../../shell/paths";
import { updateProject } from "../../shell/actions/projectActions";
import type { Dialog } from "../../shell/workspace/records";
import { regroupWorkspace } from "../../shell/actions/regroupWorkspace";
import { getWorkspace, useWorkspace } from "../../shell/workspace/store";
import { moveThreadToFolder } from "../../shell/actions/threadActions";
import { takeHandedFolder, type WorkspaceFolder } from "./handOver";
import {
  emptyText,
  mergeRows,
  NOTES_LIMIT,
  notesCount,
  notesFoot,
  pickSuggestions,
  rowLabel,
  saveConfirmation,
  suggestionCandidates,
  visibleRows,
} from "./workspaceRows";

const SUGGEST_INSTRUCTION =
  "Identify independent subprojects inside a software workspace. Select only high-confidence standalone applications, websites, backend services, workers, training pipelines or independently released packages. A manifest, folder or .git alone is insufficient. Exclude internal libraries, assets, examples, tests, build tools, fixtures, dependencies, generated files and implementation folders like src-tauri that form part of the parent app. When unsure, omit. Return a JSON array of exact relative paths, possibly [].";

let scanCounter = 0;

export function WorkspaceDialog({ dialog }: { dialog: Dialog }) {
  const spec = dialog as Extract<Dialog, { kind: "workspace" }>;
  const project = useWorkspace((state) => state.projects.find((p) => p.id === spec.projectId));
  const projects = useWorkspace((state) => state.projects);
  const home = useWorkspace((state) => state.home);
  const helperReady = useWorkspace((state) => lightweightModel(state) !== undefined);
  const savedFolders = project?.folders ?? [];
  const saved = useMemo(() => new Set(savedFolders.map((f) => f.path)), [savedFolders]);
  const handed = useRef(spec.folder ? takeHandedFolder(spec.folder) : undefined);
  const [tab, setTab] = useState<"subprojects" | "notes">(spec.notes ? "notes" : "subprojects");
  const [scanned, setScanned] = useState<WorkspaceFolder[]>([]);
  const [scanning, setScanning] = useState(false);
  const [added, setAdded] = useState<WorkspaceFolder[]>(handed.current ? [handed.current] : []);
  const [selected, setSelected] = useState<Set<string>>(() => new Set([...saved, ...(spec.folder ? [spec.folder] : [])]));
  const initialNotes = (project?.notes ?? "") + (spec.excerpt ? `${project?.notes ? "\n\n" : ""}${spec.excerpt}` : "");
  const [notes, setNotes] = useState(initialNotes);
  const [filter, setFilter] = useState("");
  const [all, setAll] = useState(false);
  const [newName, setNewName] = useState<string | undefined>();
  const [error, setError] = useState<string>();
  const [suggesting, setSuggesting] = useState(false);
  const [saving, setSaving] = useState(false);
  const notesField = useRef<HTMLTextAreaElement>(null);

  const root = project?.path ?? "";
  useEffect(() => {
    if (!root) return;
    const request = ++scanCounter;
    setScanning(true);
    native.workspaceFolders(root).then(
      (folders) => {
        if (request !== scanCounter) return;
        setScanned(folders);
        setScanning(false);
      },
      (failure) => {
        if (request !== scanCounter) return;
        setError(errorText(failure));
        setScanning(false);
      },
    );
    return () => {
      if (request === scanCounter) scanCounter++;
    };
  }, [root]);

  useEffect(() => {
    if (tab !== "notes" || !spec.excerpt || !notesField.current) return;
    notesField.current.setSelectionRange(notes.length - spec.excerpt.length, notes.length);
    notesField.current.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tab]);

  if (!project) return null;
  const suggested = project.suggestedProjects ?? [];
  const dismissed = project.dismissedProjects ?? [];
  const rows = mergeRows(savedFolders, added, scanned);
  const visible = visibleRows(rows, { filter, all, saved, selected, added: new Set(added.map((f) => f.path)), suggested, dismissed });
  const openSuggestions = suggested.filter((path) => !dismissed.includes(path) && !selected.has(path));
  const candidates = suggestionCandidates(scanned, saved, dismissed);
  const changed = notes !== (project.notes ?? "") || selected.size !== saved.size || [...selected].some((p) => !saved.has(p));
  const tooLong = notes.length > NOTES_LIMIT;
  const canSave = !saving && !tooLong && newName === undefined;

  const close = async () => {
    if (changed && !(await confirmDialog("Discard your changes to this workspace?", { title: "Unsaved changes", kind: "warning", okLabel: "Discard", cancelLabel: "Keep editing" })))
      return;
    scanCounter++;
    closeDialog();
  };

  const toggle = (path: string) => {
    const next = new Set(selected);
    if (next.has(path)) next.delete(path);
    else next.add(path);
    setSelected(next);
  };

  const addFolders = async (paths: string[], create: boolean) => {
    setError(undefined);
    for (const path of paths) {
      try {
        const folder = await native.workspaceFolder(root, path, create);
        setAdded((list) => [...list.filter((f) => f.path !== folder.path), folder]);
        setSelected((set) => new Set([...set, folder.path]));
        setFilter("");
        setNewName(undefined);
      } catch (failure) {
        setError(errorText(failure));
      }
    }
  };

  const browse = async () => {
    const chosen = await chooseFolder({ directory: true, multiple: true, defaultPath: root, title: `Choose folders inside ${project.name}` }).catch((failure) => {
      setError(errorText(failure));
      return null;
    });
    if (!chosen) return;
    await addFolders(Array.isArray(chosen) ? chosen : [chosen], false);
  };

  const suggest = async () => {
    setSuggesting(true);
    setError(undefined);
    const scanAtStart = scanCounter;
    try {
      const answer = await askHelperJson(SUGGEST_INSTRUCTION, candidates);
      if (scanAtStart !== scanCounter) return;
      const picked = pickSuggestions(answer, candidates);
      updateProject(project.id, { suggestedProjects: picked, hideProjectSuggestions: undefined });
      setFilter("");
      setAll(false);
    } catch (failure) {
      if (scanAtStart === scanCounter) setError(errorText(failure));
    } finally {
      setSuggesting(false);
    }
  };

  const save = async () => {
    if (!canSave) return;
    setError(undefined);
    const state = getWorkspace();
    const chosen = [...selected];
    const grouped = state.projects.filter((p) => p.id !== project.id && chosen.some((path) => isValidRelativePath(path) && joinWorkspacePath(root, path) === p.path));
    if (grouped.some((p) => (p.folders?.length ?? 0) > 0 || !!p.notes)) {
      setError("A workspace with its own subprojects or notes can’t be grouped here.");
      return;
    }
    if (grouped.some((p) => hasUnsavedEditsUnder(p.path))) {
      setError("Save your changes in the projects you’re grouping first.");
      return;
    }
    const moving = state.threads.filter((t) => t.projectId === project.id && t.folder !== undefined && !selected.has(t.folder));
    const message = saveConfirmation(project.name, grouped, moving.length);
    if (message && !(await confirmDialog(message, { title: "Update workspace", okLabel: "Continue", cancelLabel: "Cancel" }))) return;
    setSaving(true);
    try {
      const folders = [];
      for (const path of chosen) {
        const row = rows.find((r) => r.path === path) ?? { path };
        if (saved.has(path)) {
          folders.push(row);
          continue;
        }
        const checked = await native.workspaceFolder(root, path, false);
        folders.push({ ...row, ...checked, kind: checked.kind ?? undefined });
      }
      for (const thread of moving) moveThreadToFolder(thread.id, undefined);
      const outcome = regroupWorkspace(project.id, folders.map((f) => ({ ...f, kind: f.kind ?? undefined })), notes.trim(), grouped.map((p) => p.id));
      if (!outcome.ok) {
        setError(outcome.error);
        return;
      }
      for (const p of grouped) closeEditorsUnder(p.path);
      scanCounter++;
      closeDialog();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  const footer = (
    <div className="workspace-footer">
      <span className="workspace-count">{tab === "subprojects" ? `${selected.size} selected` : notesCount(notes)}</span>
      <button type="button" className="button" onClick={() => void close()}>Cancel</button>
      <button type="button" className="button primary" disabled={!canSave} onClick={() => void save()}>
        {withShortcut("Save changes", "⌘↵")}
      </button>
    </div>
  );

  return (
    <ModalFrame title={project.name} label="Manage workspace" width={586} onClose={() => void close()} footer={footer}>
      <div
        className="workspace-dialog"
        onKeyDown={(event) => {
          if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) {
            event.preventDefault();
            void save();
          }
        }}
      >
        <div className="workspace-tabs" role="tablist">
          <button type="button" role="tab" aria-selected={tab === "subprojects"} className={tab === "subprojects" ? "panel-tab current" : "panel-tab"} onClick={() => setTab("subprojects")}>Subprojects</button>
          <button type="button" role="tab" aria-selected={tab === "notes"} className={tab === "notes" ? "panel-tab current" : "panel-tab"} onClick={() => setTab("notes")}>Shared notes</button>
        </div>
        <div className="workspace-root">{tildePath(root, home)}</div>
        {error ? <div className="workspace-error" role="alert">{error}</div> : null}
        {tab === "subprojects" ? (
          <>
            <div className="workspace-suggest">
              <button type="button" className="button small" disabled={suggesting || saving || scanning || candidates.length === 0 || !helperReady} onClick={() => void suggest()}>
                {suggesting ? "Checking…" : "Suggest subprojects"}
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
            <div className="workspace-filter">
              <input placeholder="Filter folders" aria-label="Filter folders" value={filter} onChange={(event) => setFilter(event.target.value)} />
              {openSuggestions.length ? (
                <button type="button" className="button small" onClick={() => setSelected(new Set([...selected, ...openSuggestions]))}>
                  {`Select suggested (${openSuggestions.length})`}
                </button>
              ) : null}
              <button type="button" className="button small" onClick={() => setAll(!all)}>{all ? "Show selected & suggested" : "All folders"}</button>
            </div>
            <div className="workspace-rows">
              {visible.length === 0 ? (
                <div className="workspace-empty">{emptyText(scanning, filter, suggested.length > 0)}</div>
              ) : (
                visible.map((row) => {
                  const isSuggested = suggested.includes(row.path) && !dismissed.includes(row.path);
                  return (
                    <label key={row.path} className="workspace-row">
                      <input type="checkbox" checked={selected.has(row.path)} onChange={() => toggle(row.path)} />
                      {row.repo ? <GitBranch size={13} aria-hidden /> : <Folder size={13} aria-hidden />}
                      <span className="workspace-path">{row.path}</span>
                      <span className="workspace-kind">{rowLabel(row, isSuggested, root, projects)}</span>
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
                })
              )}
            </div>
            <div className="workspace-add">
              <button type="button" className="button small" onClick={() => void browse()}>Browse folders…</button>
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
                  <button type="button" className="button small" disabled={!isValidRelativePath(newName.trim())} onClick={() => void addFolders([newName.trim()], true)}>
                    Create on disk
                  </button>
                </>
              )}
            </div>
          </>
        ) : (
          <div className="workspace-notes">
            <p>{`Agents receive these notes with each message in ${project.name} and its subprojects. Worktree threads stay separate.`}</p>
            <textarea ref={notesField} aria-label="Shared notes" rows={12} value={notes} onChange={(event) => setNotes(event.target.value)} />
            <div className={tooLong ? "workspace-foot over" : "workspace-foot"}>{notesFoot(notes)}</div>
          </div>
        )}
      </div>
    </ModalFrame>
  );
}
