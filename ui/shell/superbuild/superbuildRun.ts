// Output and end of Superbuild runs, which arrive through the agent events under the pseudo
// thread "build:<project id>". A project has at most one build run; chunks and exits of any other
// run id are dropped.

import type { BuildRun } from "../workspace/records";
import { currentProject, currentRepository } from "../workspace/selectors";
import { refreshGitStatus } from "../actions/repositoryActions";
import { getWorkspace, setWorkspace } from "../workspace/store";
import type { EventPayloads } from "../native/events";

export const BUILD_PREFIX = "build:";

/** How a build run ended, as its agent exit event says. */
type RunExit = Pick<EventPayloads["agent://exit"], "code" | "stderr">;

/** A project's build run as the deployment planner shows it. */
export interface BuildRunRecord extends BuildRun {
  id: string;
  cwd: string;
  name: string;
  output: string;
  status: "Running" | "Stopping" | "Succeeded" | "Failed" | "Stopped";
  code?: number | null;
}

export function isBuildThread(threadId: string): boolean {
  return threadId.startsWith(BUILD_PREFIX);
}

export function buildProjectId(threadId: string): string {
  return threadId.slice(BUILD_PREFIX.length);
}

/** The project's active build run with this id. */
export function activeBuildRun(buildRuns: Record<string, BuildRun>, projectId: string, runId: string): BuildRunRecord | undefined {
  const run = buildRuns[projectId] as BuildRunRecord | undefined;
  if (!run || run.id !== runId || (run.status !== "Running" && run.status !== "Stopping")) return undefined;
  return run;
}

/** Appends output chunks to the active run they belong to; answers the changed build runs. */
export function appendBuildOutput(buildRuns: Record<string, BuildRun>, projectId: string, runId: string, chunks: readonly string[]): Record<string, BuildRun> {
  const run = activeBuildRun(buildRuns, projectId, runId);
  if (!run || chunks.length === 0) return buildRuns;
  return { ...buildRuns, [projectId]: { ...run, output: run.output + chunks.join("") } as BuildRunRecord };
}

/** Closes the project's build run when this exit is its own. */
export function finishBuildRun(projectId: string, runId: string, exit: RunExit): void {
  const state = getWorkspace();
  const run = activeBuildRun(state.buildRuns, projectId, runId);
  if (!run) return;
  const status = run.status === "Stopping" ? "Stopped" : exit.code === 0 ? "Succeeded" : "Failed";
  // The error output starts a line of its own, without a blank one above it.
  const breakBefore = run.output === "" || run.output.endsWith("\n") ? "" : "\n";
  const output = exit.stderr !== "" ? `${run.output}${breakBefore}${exit.stderr}` : run.output;
  const closed: BuildRunRecord = { ...run, status, code: exit.code, output };
  setWorkspace({ buildRuns: { ...state.buildRuns, [projectId]: closed } });
  const after = getWorkspace();
  const tab = after.ui.rightTab;
  if (after.ui.right && (tab === "changes" || tab === "history") && currentProject(after)?.id === projectId) {
    const folder = currentRepository(after);
    if (folder !== undefined) void refreshGitStatus(folder);
  }
}
