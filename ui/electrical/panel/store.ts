// The electrical panel's sessions, one per panel root (the project folder or a thread's
// worktree), kept in memory for the life of the interface, and the electrical profile of a
// root: on the project record when the root is a project, else on the session. The tool state
// lives beside it in the tools store.

import { create } from "zustand";
import { updateProject } from "../../shell/actions/projectActions";
import type { JobReport } from "../../shell/native/nativeTypes";
import type { ElectricalProfile, PinMap, Project } from "../../shell/workspace/records";
import { getWorkspace } from "../../shell/workspace/store";
import type { EeTask } from "../readiness";
import type { PanelFile, PanelView } from "./files";

export type { JobReport };

export interface JobProgress {
  index: number;
  total: number;
  /** The friendly label. */
  label: string;
  /** The step's command line, as the native side sent it. */
  command: string;
}

/** A job of the panel: running while it has neither report nor problem. */
export interface PanelJob {
  id: string;
  task: EeTask;
  /** The design, relative to the root. */
  source: string;
  progress?: JobProgress;
  report?: JobReport;
  problem?: string;
  /** A saved build found on disk. */
  restored?: boolean;
  /** The person stopped it (or its setup) before its run began. */
  stopped?: boolean;
}

export interface ElectricalSession {
  /** The scan's files, then the manual paths it did not list (size and modified 0). */
  files: PanelFile[];
  /** Paths opened by hand that a scan may not list. */
  manual: string[];
  /** Finished scans; views reload their file when it changes. */
  rev: number;
  view: PanelView;
  loading: boolean;
  error?: string;
  truncated?: boolean;
  job?: PanelJob;
  /** The profile of a root that is no project (a worktree). */
  profile?: ElectricalProfile;
  /** The last board or schematic chosen as design. */
  drawing?: string;
  /** A .kicad_pro waiting for the next scan to find its drawing. */
  projectFile?: string;
  /** The file of the Gerbers, 3D or Tools view. */
  asset?: string;
  focus?: { kind: "part" | "net"; value: string };
  /** The saved build the Tools view shows in place of the job, until a new job starts. */
  shownBuild?: string;
  /** The board and schematic the person picked in the Tools view, while listed. */
  toolBoard?: string;
  toolSchematic?: string;
}

export interface PanelState {
  sessions: Record<string, ElectricalSession>;
}

export const usePanel = create<PanelState>()(() => ({ sessions: {} }));

export const NEW_SESSION: ElectricalSession = Object.freeze({ files: [], manual: [], rev: 0, view: "design", loading: false }) as ElectricalSession;

export function sessionOf(root: string): ElectricalSession {
  return usePanel.getState().sessions[root] ?? NEW_SESSION;
}

/** Merges the patch into the root's session (made when missing). */
export function updateSession(root: string, patch: Partial<ElectricalSession> | ((session: ElectricalSession) => Partial<ElectricalSession>)): void {
  usePanel.setState((state) => {
    const session = state.sessions[root] ?? NEW_SESSION;
    const change = typeof patch === "function" ? patch(session) : patch;
    return { sessions: { ...state.sessions, [root]: { ...session, ...change } } };
  });
}

/** True while a job has neither report nor problem. */
export function isRunning(job: PanelJob | undefined): job is PanelJob & { report: undefined; problem: undefined } {
  return job !== undefined && job.report === undefined && job.problem === undefined;
}

/** Tests start from nothing. */
export function resetPanel(): void {
  usePanel.setState({ sessions: {} }, true);
}

// Profiles ------------------------------------------------------------------------------------

const OFF: ElectricalProfile = Object.freeze({ enabled: false }) as ElectricalProfile;

/** The project whose folder is the root, if any. */
export function projectAt(root: string): Project | undefined {
  return getWorkspace().projects.find((project) => project.path === root);
}

/** The root's profile; a root without one counts as EE mode off. */
export function profileOf(root: string): ElectricalProfile {
  const project = projectAt(root);
  if (project) return project.electrical ?? OFF;
  return sessionOf(root).profile ?? OFF;
}

/** Whether the root has a profile at all (the first opening enables one). */
export function hasProfile(root: string): boolean {
  const project = projectAt(root);
  return project ? project.electrical !== undefined : sessionOf(root).profile !== undefined;
}

/** Changes the root's profile: on the project record (saved with the workspace) or the session. */
export function updateProfile(root: string, patch: Partial<ElectricalProfile>): void {
  const next: ElectricalProfile = { ...profileOf(root), ...patch };
  // Absent, not undefined: the saved record leaves unset fields out.
  for (const key of Object.keys(next) as (keyof ElectricalProfile)[]) if (next[key] === undefined) delete next[key];
  const project = projectAt(root);
  if (project) updateProject(project.id, { electrical: next });
  else updateSession(root, { profile: next });
}

/** The active pin map: the map of `pinSource`, else of `source`. */
export function activePinMap(profile: ElectricalProfile): PinMap | undefined {
  const maps = profile.maps ?? [];
  return maps.find((map) => map.source === profile.pinSource) ?? maps.find((map) => map.source === profile.source);
}
