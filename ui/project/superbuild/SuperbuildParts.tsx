// The Superbuild pieces outside its dialog: the thread header's two icon buttons (the dialog,
// with the run's status beside it, and one-click "Run <name> in <target>" for a build of the
// thread's folder) and
// the offer under a finished agent turn to review the build the agent named.

import { Hammer, Play } from "lucide-react";
import { useState } from "react";
import { buildsFor } from "../../shell/superbuild/superbuild";
import type { BuildRunRecord } from "../../shell/superbuild/superbuildRun";
import { IconButton } from "../../shell/frame/elements";
import type { Project, Superbuild, Thread } from "../../shell/workspace/records";
import { activeThread, currentProject, isBuildActive } from "../../shell/workspace/selectors";
import { getWorkspace, setWorkspace, useWorkspace } from "../../shell/workspace/store";
import { toast } from "../../shell/toasts";
import type { Turn } from "../../shell/workspace/turnRecords";
import { runStatusLabel } from "../overview/overview";
import { startSuperbuild, validateSuperbuild } from "./superbuilds";
import "./superbuild.css";

const openSuperbuild = (projectId: string, reviewBuildId?: string) =>
  setWorkspace({ dialog: reviewBuildId ? { kind: "superbuild", projectId, reviewBuildId } : { kind: "superbuild", projectId } });

/** Where a one-click run goes, as its button names it. */
export function runTarget(project: Project, thread: Thread, build: Superbuild): string {
  if (thread.worktree) return thread.worktree.path;
  if (build.workspace) return `${project.name} (entire workspace)`;
  return thread.folder || project.name;
}

export function SuperbuildButton() {
  const project = useWorkspace(currentProject);
  const thread = useWorkspace(activeThread);
  const run = useWorkspace((state) => (project ? state.buildRuns[project.id] : undefined)) as BuildRunRecord | undefined;
  if (!project) return null;
  const status = run ? runStatusLabel(run.status) : undefined;
  const quick = thread && !isBuildActive(run) ? buildsFor(project.superbuilds ?? [], thread.folder)[0] : undefined;
  const runQuick = () => {
    if (!quick || !thread) return;
    const failure = startSuperbuild(project, thread, quick);
    if (failure) toast(failure, "error");
    else openSuperbuild(project.id);
  };
  const label = run ? `Superbuild · ${run.name} · ${status} · View output` : "Superbuild";
  return (
    <span className="superbuild-buttons">
      <IconButton icon={Hammer} label={label} onClick={() => openSuperbuild(project.id)}>
        {run && <span className={`badge superbuild-status status-${run.status.toLowerCase()}`}>{status}</span>}
      </IconButton>
      {quick && thread && <IconButton icon={Play} label={`Run ${quick.name} in ${runTarget(project, thread, quick)}`} onClick={runQuick} />}
    </span>
  );
}

/** Whether a finished turn of the thread may offer a build for review, and which ones apply. */
export function offeredBuilds(project: Project | undefined, thread: Thread | undefined, turn: Turn): Superbuild[] {
  if (!project || !thread || thread.projectId !== project.id) return [];
  if (thread.delegatedBy || thread.question || turn.status !== "done" || !turn.reviewBuildId) return [];
  if ((turn.folder || undefined) !== (thread.folder || undefined) || turn.shell || turn.inherited || (turn.denials?.length ?? 0) > 0 || turn.access === "plan") return [];
  return buildsFor(project.superbuilds ?? [], thread.folder);
}

export function SuperbuildOffer({ threadId, turn }: { threadId: string; turn: Turn }) {
  const thread = useWorkspace((state) => state.threads.find((entry) => entry.id === threadId));
  const project = useWorkspace((state) => (thread ? state.projects.find((entry) => entry.id === thread.projectId) : undefined));
  const running = useWorkspace((state) => (project ? isBuildActive(state.buildRuns[project.id]) : false));
  const builds = offeredBuilds(project, thread, turn);
  const [chosen, setChosen] = useState<string>();
  if (!project || !thread || builds.length === 0) return null;
  const build = builds.find((entry) => entry.id === chosen) ?? builds.find((entry) => entry.id === turn.reviewBuildId) ?? builds[0];
  const invalid = validateSuperbuild(build, project.superbuilds ?? []);
  const where = thread.worktree ? thread.worktree.branch : build.workspace ? "Entire workspace" : thread.folder || project.name;

  const reviewNow = () => {
    const state = getWorkspace();
    const now = state.threads.find((entry) => entry.id === threadId);
    const same = now && now.projectId === project.id && (now.folder || undefined) === (thread.folder || undefined) && activeThread(state)?.id === threadId;
    if (!same) {
      toast("The active project or thread changed. Check the deployment target.", "error");
      return;
    }
    if (isBuildActive(state.buildRuns[project.id])) return;
    openSuperbuild(project.id, build.id);
  };

  return (
    <div className="superbuild-offer">
      <Hammer size={13} aria-hidden />
      <span className="superbuild-offer-where" dir="auto">{`Superbuild · ${where}`}</span>
      {builds.length > 1 ? (
        <select className="superbuild-offer-choice" aria-label="Superbuild to review" value={build.id} onChange={(event) => setChosen(event.target.value)}>
          {builds.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {entry.workspace ? `${entry.name} · Entire workspace` : entry.name}
            </option>
          ))}
        </select>
      ) : (
        <strong dir="auto">{build.name}</strong>
      )}
      <button type="button" className="button small" disabled={running || invalid !== undefined} title={invalid} onClick={reviewNow}>
        {running ? "Build in progress" : "Review"}
      </button>
    </div>
  );
}
