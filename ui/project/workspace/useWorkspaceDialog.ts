// The state and actions of the "Manage workspace" dialog: the folder scan, the rows and the
// selection, folders browsed or created, suggestions through the lightweight model, the notes,
// and saving, which groups the projects that lie in chosen folders. The views draw what this
// holds; the pure rules are in workspaceRows.ts.

import { useEffect, useMemo, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { runLightweightPrompt } from "../helper";
import { moveThreadToFolder } from "../../shell/actions/threadActions";
import { updateProject } from "../../shell/actions/projectActions";
import { regroupWorkspace } from "../../shell/actions/regroupWorkspace";
import { closeDialog } from "../../shell/frame/DialogHost";
import { lightweightModel } from "../../shell/lightweightModel";
import { errorText } from "../../shell/native/ipc";
import { native } from "../../shell/native/native";
import { chooseFolder, confirmDialog } from "../../shell/overlays";
import type { Dialog, Project, ProjectFolder } from "../../shell/workspace/records";
import { getWorkspace, useWorkspace } from "../../shell/workspace/store";
import { closeEditorsUnder, hasUnsavedEditsUnder } from "./editorLink";
import { takeHandedFolder, type WorkspaceFolder } from "../../shell/actions/handOver";
import {
  groupedProjects,
  groupRefusal,
  hasChanges,
  mergeRows,
  NOTES_LIMIT,
  notesWithExcerpt,
  pickSuggestions,
  saveConfirmation,
  suggestionCandidates,
  visibleRows,
  type Row,
} from "./workspaceRows";

const SUGGEST_INSTRUCTION =
  "Identify independent subprojects inside a software workspace. Select only high-confidence standalone applications, websites, backend services, workers, training pipelines or independently released packages. A manifest, folder or .git alone is insufficient. Exclude internal libraries, assets, examples, tests, build tools, fixtures, dependencies, generated files and implementation folders like src-tauri that form part of the parent app. When unsure, omit. Return a JSON array of exact relative paths, possibly [].";

// Counts scans and closes: a scan's or a suggestion's answer that arrives after another scan
// started or the dialog closed is dropped.
let scanCounter = 0;
// A project not found: one list for every render, so the set made from it is kept.
const NO_FOLDERS: ProjectFolder[] = [];

type Setter<T> = Dispatch<SetStateAction<T>>;

/** Lists the folders under the root; the cleanup makes an answer still to come stale. */
function scanFolders(root: string, setScanned: Setter<WorkspaceFolder[]>, setScanning: Setter<boolean>, setError: Setter<string | undefined>) {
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
}

export function useWorkspaceDialog(dialog: Dialog) {
  const spec = dialog as Extract<Dialog, { kind: "workspace" }>;
  const project = useWorkspace((state) => state.projects.find((p) => p.id === spec.projectId));
  const projects = useWorkspace((state) => state.projects);
  const home = useWorkspace((state) => state.home);
  const helperReady = useWorkspace((state) => lightweightModel(state) !== undefined);
  const state = useDialogState(spec, project);
  if (!project) return undefined;
  return withActions({ project, projects, home, helperReady, ...state });
}

export type WorkspaceDialogModel = ReturnType<typeof withActions>;

/** The dialog's own state, with the scan of the root's folders and the handed excerpt selected. */
function useDialogState(spec: Extract<Dialog, { kind: "workspace" }>, project: Project | undefined) {
  const savedFolders = project?.folders ?? NO_FOLDERS;
  const saved = useMemo(() => new Set(savedFolders.map((f) => f.path)), [savedFolders]);
  const handed = useRef(spec.folder ? takeHandedFolder(spec.folder) : undefined);
  const [tab, setTab] = useState<"subprojects" | "notes">(spec.notes ? "notes" : "subprojects");
  const [scanned, setScanned] = useState<WorkspaceFolder[]>([]);
  const [scanning, setScanning] = useState(false);
  const [added, setAdded] = useState<WorkspaceFolder[]>(handed.current ? [handed.current] : []);
  const [selected, setSelected] = useState<Set<string>>(() => new Set([...saved, ...(spec.folder ? [spec.folder] : [])]));
  const [notes, setNotes] = useState(notesWithExcerpt(project?.notes, spec.excerpt));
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
    return scanFolders(root, setScanned, setScanning, setError);
  }, [root]);

  useEffect(() => {
    if (tab !== "notes" || !spec.excerpt || !notesField.current) return;
    notesField.current.setSelectionRange(notes.length - spec.excerpt.length, notes.length);
    notesField.current.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- selects the excerpt as the notes tab shows, not again at each key typed into the notes
  }, [tab]);

  return {
    root, saved, notesField, tab, setTab, scanned, scanning, added, setAdded, selected, setSelected, notes, setNotes,
    filter, setFilter, all, setAll, newName, setNewName, error, setError, suggesting, setSuggesting, saving, setSaving,
  };
}

type DialogState = ReturnType<typeof useDialogState> & { project: Project; projects: Project[]; home: string; helperReady: boolean };

/** What follows from the state, and the actions on it. */
function withActions(d: DialogState) {
  const { project, saved, selected, added, scanned } = d;
  const suggested = project.suggestedProjects ?? [];
  const dismissed = project.dismissedProjects ?? [];
  const rows = mergeRows(project.folders ?? [], added, scanned);
  const tooLong = d.notes.length > NOTES_LIMIT;
  const model = {
    ...d,
    suggested,
    dismissed,
    rows,
    visible: visibleRows(rows, { filter: d.filter, all: d.all, saved, selected, added: new Set(added.map((f) => f.path)), suggested, dismissed }),
    openSuggestions: suggested.filter((path) => !dismissed.includes(path) && !selected.has(path)),
    candidates: suggestionCandidates(scanned, saved, dismissed),
    changed: hasChanges(d.notes, project.notes, selected, saved),
    tooLong,
    canSave: !d.saving && !tooLong && d.newName === undefined,
  };
  return {
    ...model,
    close: () => closeWorkspaceDialog(model),
    toggle: (path: string) => d.setSelected(toggled(selected, path)),
    addFolders: (paths: string[], create: boolean) => addFolders(model, paths, create),
    browse: () => browse(model),
    suggest: () => suggest(model),
    save: () => save(model),
  };
}

type Model = DialogState & { rows: Row[]; candidates: ReturnType<typeof suggestionCandidates>; changed: boolean; canSave: boolean };

function toggled(set: Set<string>, path: string): Set<string> {
  const next = new Set(set);
  if (next.has(path)) next.delete(path);
  else next.add(path);
  return next;
}

async function closeWorkspaceDialog(d: Model): Promise<void> {
  if (d.changed && !(await confirmDialog("Discard your changes to this workspace?", { title: "Unsaved changes", kind: "warning", okLabel: "Discard", cancelLabel: "Keep editing" })))
    return;
  scanCounter++;
  closeDialog();
}

async function addFolders(d: Model, paths: string[], create: boolean): Promise<void> {
  d.setError(undefined);
  for (const path of paths) {
    try {
      const folder = await native.workspaceFolder(d.root, path, create);
      d.setAdded((list) => [...list.filter((f) => f.path !== folder.path), folder]);
      d.setSelected((set) => new Set([...set, folder.path]));
      d.setFilter("");
      d.setNewName(undefined);
    } catch (failure) {
      d.setError(errorText(failure));
    }
  }
}

async function browse(d: Model): Promise<void> {
  const chosen = await chooseFolder({ directory: true, multiple: true, defaultPath: d.root, title: `Choose folders inside ${d.project.name}` }).catch((failure) => {
    d.setError(errorText(failure));
    return null;
  });
  if (!chosen) return;
  await addFolders(d, Array.isArray(chosen) ? chosen : [chosen], false);
}

async function suggest(d: Model): Promise<void> {
  d.setSuggesting(true);
  d.setError(undefined);
  const scanAtStart = scanCounter;
  try {
    const answer = await runLightweightPrompt(SUGGEST_INSTRUCTION, d.candidates);
    if (scanAtStart !== scanCounter) return;
    const picked = pickSuggestions(answer, d.candidates);
    updateProject(d.project.id, { suggestedProjects: picked, hideProjectSuggestions: undefined });
    d.setFilter("");
    d.setAll(false);
  } catch (failure) {
    if (scanAtStart === scanCounter) d.setError(errorText(failure));
  } finally {
    d.setSuggesting(false);
  }
}

async function save(d: Model): Promise<void> {
  if (!d.canSave) return;
  d.setError(undefined);
  const { project, selected } = d;
  const state = getWorkspace();
  const chosen = [...selected];
  const grouped = groupedProjects(state.projects, project.id, d.root, chosen);
  const refusal = groupRefusal(grouped, hasUnsavedEditsUnder);
  if (refusal) {
    d.setError(refusal);
    return;
  }
  const moving = state.threads.filter((t) => t.projectId === project.id && t.folder !== undefined && !selected.has(t.folder));
  const message = saveConfirmation(project.name, grouped, moving.length);
  if (message && !(await confirmDialog(message, { title: "Update workspace", okLabel: "Continue", cancelLabel: "Cancel" }))) return;
  d.setSaving(true);
  try {
    const folders = await checkedFolders(d, chosen);
    for (const thread of moving) moveThreadToFolder(thread.id, undefined);
    const outcome = regroupWorkspace(project.id, folders.map((f) => ({ ...f, kind: f.kind ?? undefined })), d.notes.trim(), grouped.map((p) => p.id));
    if (!outcome.ok) {
      d.setError(outcome.error);
      return;
    }
    for (const p of grouped) closeEditorsUnder(p.path);
    scanCounter++;
    closeDialog();
  } catch (failure) {
    d.setError(errorText(failure));
  } finally {
    d.setSaving(false);
  }
}

/** The chosen folders as they will be saved: saved ones as they are, new ones checked on disk. */
async function checkedFolders(d: Model, chosen: string[]) {
  const folders = [];
  for (const path of chosen) {
    const row = d.rows.find((r) => r.path === path) ?? { path };
    if (d.saved.has(path)) {
      folders.push(row);
      continue;
    }
    const checked = await native.workspaceFolder(d.root, path, false);
    folders.push({ ...row, ...checked, kind: checked.kind ?? undefined });
  }
  return folders;
}
