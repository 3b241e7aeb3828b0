// The Superbuild script editor's state and actions: the draft against its saved copy, the run
// folder (and whether it is still on disk), saving, deleting, drafting with the model, the
// review before a run and the run itself. The views in EditorParts.tsx draw what this holds;
// the rules are in superbuildEditor.ts and superbuilds.ts.

import { useEffect, useState } from "react";
import { buildsFor, detectPlatform } from "../../shell/superbuild/superbuild";
import { updateProject } from "../../shell/actions/projectActions";
import { closeDialog } from "../../shell/frame/DialogHost";
import { lightweightModel } from "../../shell/lightweightModel";
import { errorText } from "../../shell/native/ipc";
import { native } from "../../shell/native/native";
import { confirmDialog } from "../../shell/overlays";
import type { Project, Superbuild, Thread } from "../../shell/workspace/records";
import { isBuildActive } from "../../shell/workspace/selectors";
import { getWorkspace, useWorkspace } from "../../shell/workspace/store";
import {
  afterDelete,
  backsToPlan,
  buildOf,
  changedSince,
  draftOf,
  EDITOR_TEXTS,
  isUnsaved,
  newDraft,
  savedBuild,
  withSaved,
  type EditorDraft,
  type Review,
} from "./superbuildEditor";
import { draftSuperbuild, runFolder, startSuperbuild, validateSuperbuild } from "./superbuilds";

export interface EditorProps {
  project: Project;
  thread: Thread | undefined;
  draft: EditorDraft;
  setDraft: (draft: EditorDraft) => void;
  review: Review | undefined;
  setReview: (review: Review | undefined) => void;
  fromPlan: boolean;
  onPlan: () => void;
  onBackToPlan: () => void;
  onLeavePlan: () => void;
  onRan: () => void;
}

const ask = (message: string, okLabel: string, cancelLabel: string) => confirmDialog(message, { title: "Superbuild", kind: "warning", okLabel, cancelLabel });

/** Watches that the run folder is a folder on disk; the cleanup drops an answer still to come. */
function watchRunFolder(cwd: string | undefined, setFolderGone: (gone: boolean) => void) {
  let live = true;
  setFolderGone(false);
  if (cwd) native.fsExists(cwd).then(([exists, isDir]) => live && setFolderGone(!exists || !isDir), () => undefined);
  return () => {
    live = false;
  };
}

export function useSuperbuildEditor(props: EditorProps) {
  return withActions(useEditorState(props));
}

export type EditorModel = ReturnType<typeof withActions>;
type EditorState = ReturnType<typeof useEditorState>;

/** The editor's own state, what follows from the draft, and the watch on the run folder. */
function useEditorState(props: EditorProps) {
  const { project, thread, draft } = props;
  const home = useWorkspace((state) => state.home);
  const helperReady = useWorkspace((state) => lightweightModel(state) !== undefined);
  const running = useWorkspace((state) => isBuildActive(state.buildRuns[project.id]));
  const [error, setError] = useState<string>();
  const [drafting, setDrafting] = useState(false);
  const [folderGone, setFolderGone] = useState(false);
  const all = project.superbuilds ?? [];
  const folder = thread ? thread.folder : draft.folder;
  const saved = savedBuild(project, draft.id);
  const build = buildOf(draft);
  const cwd = runFolder(project, thread, build, thread ? undefined : draft.folder);
  const invalid = validateSuperbuild(build, all);

  // A run folder that is gone from the disk cannot be run in.
  useEffect(() => watchRunFolder(cwd, setFolderGone), [cwd]);

  return {
    ...props,
    home, helperReady, running, error, setError, drafting, setDrafting, all, folder, saved, cwd,
    list: buildsFor(all, folder),
    unsaved: isUnsaved(draft, saved),
    invalid,
    platform: detectPlatform(draft.script),
    inReview: props.review !== undefined,
    runnable: cwd !== undefined && !folderGone,
    // A script's check shows once there is a script to check.
    message: error ?? (draft.script !== "" ? invalid : undefined),
  };
}

function withActions(d: EditorState) {
  const leaveIfAllowed = async (message: string, okLabel: string) => !d.unsaved || (await ask(message, okLabel, "Keep editing"));
  return {
    ...d,
    edit: (patch: Partial<EditorDraft>) => {
      d.setError(undefined);
      d.setDraft({ ...d.draft, ...patch });
    },
    switchTo: async (next: EditorDraft) => {
      if (!(await leaveIfAllowed(EDITOR_TEXTS.discardScript, "Discard"))) return;
      d.setError(undefined);
      d.onLeavePlan();
      d.setDraft(next);
    },
    plan: async () => (await leaveIfAllowed(EDITOR_TEXTS.discardForPlan, "Scan")) && d.onPlan(),
    save: () => save(d),
    remove: () => remove(d),
    draftScript: () => draftScript(d),
    main: () => main(d),
    close: async () => {
      if (d.review) {
        d.setError(undefined);
        if (backsToPlan(d.review, d.fromPlan)) d.onBackToPlan();
        else d.setReview(undefined);
        return;
      }
      if (await leaveIfAllowed(EDITOR_TEXTS.discardScript, "Discard")) closeDialog();
    },
  };
}

function save(d: EditorState): Superbuild {
  const stored = buildOf(d.draft);
  updateProject(d.project.id, { superbuilds: withSaved(getWorkspace().projects.find((p) => p.id === d.project.id)?.superbuilds ?? [], stored) });
  d.setDraft({ ...d.draft, name: stored.name, startName: stored.name, goal: "" });
  return stored;
}

async function remove(d: EditorState): Promise<void> {
  const { saved, all, project } = d;
  if (!saved) return;
  const place = saved.folder || project.name;
  if (!(await ask(`Delete “${saved.name}” from ${place}?`, "Delete", "Cancel"))) return;
  const rest = all.filter((entry) => entry.id !== saved.id);
  const next = afterDelete(all, d.folder, saved.id);
  updateProject(project.id, { superbuilds: rest });
  d.setError(undefined);
  d.setDraft(next ? draftOf(next) : newDraft([], d.folder));
}

async function draftScript(d: EditorState): Promise<void> {
  const { cwd, draft } = d;
  if (!cwd) return;
  if (draft.script.trim() !== "" && !(await ask(EDITOR_TEXTS.replaceDraft, "Draft", "Cancel"))) return;
  d.setDrafting(true);
  d.setError(undefined);
  const started = draft;
  try {
    const script = await draftSuperbuild(cwd, draft.goal.trim(), draft.name.trim());
    d.setDraft({ ...started, script, targets: undefined });
  } catch (failure) {
    d.setError(errorText(failure));
  } finally {
    d.setDrafting(false);
  }
}

/** The main button: an unsaved or new script goes to review first; a reviewed or saved one runs. */
function main(d: EditorState): void {
  if (!d.inReview && (d.unsaved || !d.saved)) {
    d.setError(undefined);
    d.setReview({ from: "editor", snapshot: d.saved });
    return;
  }
  runNow(d);
}

function runNow(d: EditorState): void {
  const { project, review, draft, thread } = d;
  if (review?.snapshot && changedSince(review.snapshot, getWorkspace().projects.find((p) => p.id === project.id) ?? project)) {
    d.setError(EDITOR_TEXTS.changedElsewhere);
    return;
  }
  const now = getWorkspace().projects.find((p) => p.id === project.id) ?? project;
  const failure = startSuperbuild(now, thread, buildOf(draft), thread ? undefined : draft.folder);
  if (failure) {
    d.setError(failure);
    return;
  }
  if (d.unsaved) save(d);
  d.setReview(undefined);
  d.onLeavePlan();
  d.onRan();
}
