// Running electrical jobs from the panel: one job per root at a time, checked against the
// tools' readiness (missing tools are set up first), followed through ee://progress and ended by
// its report or a problem; stopping one, before or while it runs; and saving a text export.

import { subscribe, type Release } from "../../shell/native/events";
import { errorText } from "../../shell/native/ipc";
import { newId } from "../../shell/workspace/ids";
import { directCommands } from "../../shell/native/native";
import { revealInFileManager } from "../../shell/native/openWith";
import { baseName } from "../../shell/paths";
import { platformWord } from "../../shell/platformWords";
import { currentFolder } from "../../shell/workspace/selectors";
import { getWorkspace } from "../../shell/workspace/store";
import { toast, toastError } from "../../shell/toasts";
import { readiness, type EeTask } from "../readiness";
import { refreshEeTools, runEeSetup, savedToolPaths, stopEeSetup } from "../setup";
import { eeToolsState, setEeToolsState } from "../toolsStore";
import { scanRoot } from "./design";
import { isPlainRelativePath } from "./files";
import { endedByStop, JOB_STATE_WORDS, stepFailure } from "./jobEnd";
import { stepLabel } from "./labels";
import { isRunning, sessionOf, updateSession, type JobReport, type PanelJob } from "./store";

export const STOPPED = "Stopped.";
export const TOOLS_UNCHECKED = "Couldn’t check local tools.";
export const OTHER_SETUP = "Another setup is running.";

// Jobs stopped before their run began (their start then ends with "Stopped.").
const stopped = new Set<string>();

const wasStopped = (id: string) => stopped.has(id) || eeToolsState().stoppedStarts.has(id);

function forgetStop(id: string): void {
  stopped.delete(id);
  const starts = eeToolsState().stoppedStarts;
  if (starts.has(id)) setEeToolsState({ stoppedStarts: new Set([...starts].filter((entry) => entry !== id)) });
}

/** Changes the root's job, as long as it is still this one. */
function updateJob(root: string, id: string, patch: Partial<PanelJob>): void {
  updateSession(root, (session) => (session.job?.id === id ? { job: { ...session.job, ...patch } } : {}));
}

class JobProblem extends Error {}

/**
 * The toast at a job's end: the Beacon or the design's file name, and how it ended, in the words
 * of the job result: finished, stopped by the person, or failed with the failed step's exit
 * status.
 */
export function jobEndText(job: Pick<PanelJob, "task" | "source">, report: JobReport): string {
  const name = job.task === "beacon" ? "Beacon" : baseName(job.source);
  if (report.ok) return `${name} · ${job.task === "build" || job.task === "beacon" ? "Build complete" : "Finished"}`;
  if (endedByStop(report.log)) return `${name} · ${JOB_STATE_WORDS.stopped}`;
  const failure = stepFailure(report.log, eeToolsState().tools);
  const why = failure?.status ? ` · ${failure.step}, exit status ${failure.status}` : "";
  return `${name} · ${JOB_STATE_WORDS.failed}${why}`;
}

/**
 * Starts a job on the root's design. Does nothing while a setup or a job of this root runs,
 * for a root that is not the current folder, or for a source that is no plain relative path.
 */
export async function startJob(root: string, task: EeTask, source: string): Promise<void> {
  if (eeToolsState().setup || isRunning(sessionOf(root).job)) return;
  if (currentFolder(getWorkspace()) !== root || !isPlainRelativePath(source)) return;
  const job: PanelJob = { id: newId(), task, source };
  updateSession(root, { job, view: "tools" });

  let release: Release | undefined;
  try {
    const tools = await refreshEeTools();
    if (!tools) throw new JobProblem(eeToolsState().toolsError || TOOLS_UNCHECKED);
    if (wasStopped(job.id)) throw new JobProblem(STOPPED);

    const settings = getWorkspace().settings;
    const ready = readiness(task, tools, settings.eeTools, settings.eeAutoInstall !== false);
    if (ready.issue) throw new JobProblem(ready.issue);
    if (ready.missing.length > 0 && !(await runEeSetup(ready.missing, false, job.id))) {
      throw new JobProblem(eeToolsState().setupError || OTHER_SETUP);
    }

    release = await subscribe("ee://progress", ({ payload }) => {
      if (payload.id !== job.id || sessionOf(root).job?.id !== job.id) return;
      updateJob(root, job.id, { progress: { index: payload.index, total: payload.total, label: stepLabel(payload.label), command: payload.label } });
    });
    if (wasStopped(job.id)) throw new JobProblem(STOPPED);

    const report = await directCommands.eeRun({ id: job.id, task, source, root, config: savedToolPaths() });
    release();
    release = undefined;
    updateJob(root, job.id, { report });
    void scanRoot(root);
    toast(jobEndText(job, report), report.ok ? "success" : "error");
  } catch (failure) {
    updateJob(root, job.id, { problem: errorText(failure), ...(wasStopped(job.id) ? { stopped: true } : {}) });
  } finally {
    release?.();
    forgetStop(job.id);
  }
}

/** Stops the job: its own setup when that runs, else the job itself (before or during its run). */
export function stopJob(root: string, id: string): void {
  if (eeToolsState().setup?.owner === id) {
    stopEeSetup();
    return;
  }
  const job = sessionOf(root).job;
  if (!isRunning(job) || job.id !== id) return;
  stopped.add(id);
  void directCommands.eeStop(id).catch(() => undefined);
}

/** Saves a pin map or parts list into a new export folder; answers its path, or nothing on failure. */
export async function exportText(root: string, name: string, text: string): Promise<string | undefined> {
  let saved: string;
  try {
    saved = await directCommands.eeExport(root, name, text);
  } catch (failure) {
    toastError("Couldn’t export", failure);
    return undefined;
  }
  const path = `${root.replace(/\/+$/, "")}/${saved}`;
  toast(`Saved ${name}`, "success", { label: platformWord("revealInFileManager"), run: () => void revealInFileManager(path) });
  void scanRoot(root);
  return saved;
}
