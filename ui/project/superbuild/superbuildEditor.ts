// The Superbuild editor's rules, without React: the script being edited and its review, when it
// counts as unsaved, what its buttons and notes say, and the names and records it saves.

import { buildsFor } from "../../shell/superbuild/superbuild";
import { newId } from "../../shell/workspace/ids";
import { platformWord } from "../../shell/platformWords";
import type { Project, Superbuild } from "../../shell/workspace/records";

/** The script in the editor: a saved build's copy, a new one, or one the planner made. */
export interface EditorDraft {
  id: string;
  name: string;
  script: string;
  goal: string;
  folder?: string;
  workspace?: boolean;
  targets?: string[];
  /** The name it started with ("Deploy" for the first script of a folder). */
  startName: string;
}

export const EDITOR_TEXTS = {
  discardScript: "Discard your unsaved script?",
  discardForPlan: "Discard your edits and scan the workspace?",
  replaceDraft: "Replace the editor contents with an AI draft? The saved version stays unchanged until you save.",
  changedElsewhere: "The saved build changed. Reopen it to review the current script.",
  footNote: "Stops on failed steps. Keep secrets in environment variables.",
  reviewNote: "Check the target account and environment before running.",
  inProgress: "A Superbuild is in progress",
  localRun: "Runs locally with your shell permissions.",
  unsaved: "Unsaved changes",
  newScript: "New script",
  goalPlaceholder: "Run tests, build the site, then deploy with Wrangler…",
  scriptPlaceholder: "npm test\nnpm run build\nnpx wrangler deploy",
  folderMissing: "Folder missing",
} as const;

/** The editor showing a script read-only before it runs, and where it came from. */
export interface Review {
  from: "plan" | "editor";
  /** The saved build as it was when the review opened. */
  snapshot?: Superbuild;
}

/** A review of the planner's script while the planner's plan is kept goes back to the plan. */
export const backsToPlan = (review: Review, fromPlan: boolean) => review.from === "plan" && fromPlan;

export const savedNote = () => `Saved on ${platformWord("thisComputer")}`;

export function newDraft(list: readonly Superbuild[], folder: string | undefined): EditorDraft {
  const name = list.length === 0 ? "Deploy" : "";
  return { id: newId(), name, script: "", goal: "", ...(folder ? { folder } : {}), startName: name };
}

export function draftOf(build: Superbuild): EditorDraft {
  return {
    id: build.id,
    name: build.name,
    script: build.script,
    goal: "",
    ...(build.folder ? { folder: build.folder } : {}),
    ...(build.workspace ? { workspace: true } : {}),
    ...(build.targets ? { targets: build.targets } : {}),
    startName: build.name,
  };
}

/** The record the draft saves as (name trimmed). */
export function buildOf(draft: EditorDraft): Superbuild {
  return {
    id: draft.id,
    name: draft.name.trim(),
    script: draft.script,
    ...(draft.folder ? { folder: draft.folder } : {}),
    ...(draft.workspace ? { workspace: true } : {}),
    ...(draft.targets ? { targets: draft.targets } : {}),
  };
}

export function savedBuild(project: Project, id: string): Superbuild | undefined {
  return (project.superbuilds ?? []).find((build) => build.id === id);
}

/** A saved build with another name or script, or a new one with anything typed into it. */
export function isUnsaved(draft: EditorDraft, saved: Superbuild | undefined): boolean {
  if (saved) return saved.name !== draft.name || saved.script !== draft.script;
  return draft.script !== "" || draft.goal !== "" || draft.name !== draft.startName;
}

/** A review's build differs from what is saved now (or was removed since). */
export function changedSince(snapshot: Superbuild, project: Project): boolean {
  const now = savedBuild(project, snapshot.id);
  return !now || JSON.stringify(buildOf(draftOf(now))) !== JSON.stringify(buildOf(draftOf(snapshot)));
}

export function mainButtonLabel(review: boolean, unsaved: boolean, saved: boolean, name: string): string {
  const verb = unsaved ? (review ? "Save and run" : "Review & run") : review || saved ? "Run" : "Review & run";
  return `${verb} ${name.trim()}`.trimEnd();
}

/** The note beside the footer's buttons. */
export function footerNote(running: boolean, review: boolean, unsaved: boolean, saved: boolean): string {
  if (running) return EDITOR_TEXTS.inProgress;
  if (review) return EDITOR_TEXTS.localRun;
  if (unsaved) return EDITOR_TEXTS.unsaved;
  return saved ? savedNote() : EDITOR_TEXTS.newScript;
}

/** What the title names after the project: the whole workspace or the folder. */
export function titleScope(draft: Pick<EditorDraft, "workspace" | "folder">): string {
  if (draft.workspace) return " / Entire workspace";
  return draft.folder ? ` / ${draft.folder}` : "";
}

/** "Deploy workspace", or with the first free number from 2 among the project-wide builds. */
export function workspaceBuildName(list: readonly Superbuild[]): string {
  const taken = new Set(list.filter((build) => !build.folder).map((build) => build.name.trim().toLowerCase()));
  if (!taken.has("deploy workspace")) return "Deploy workspace";
  for (let n = 2; ; n++) if (!taken.has(`deploy workspace ${n}`)) return `Deploy workspace ${n}`;
}

/** The list after saving: the build replaces its saved copy or joins the end. */
export function withSaved(list: readonly Superbuild[], build: Superbuild): Superbuild[] {
  return list.some((entry) => entry.id === build.id) ? list.map((entry) => (entry.id === build.id ? build : entry)) : [...list, build];
}

/** The build shown after one is deleted: the next one of the folder's list, else the one before. */
export function afterDelete(list: readonly Superbuild[], folder: string | undefined, id: string): Superbuild | undefined {
  const shown = buildsFor(list, folder);
  const at = shown.findIndex((build) => build.id === id);
  const rest = shown.filter((build) => build.id !== id);
  return rest[Math.min(Math.max(at, 0), rest.length - 1)];
}

/** The editor's script as typed: carriage-return line feeds become line feeds. */
export function typedScript(text: string): string {
  return text.replace(/\r\n/g, "\n");
}
