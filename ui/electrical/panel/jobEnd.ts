// How a job ended, from its record and its log: finished, stopped by the person, or failed. A
// failed run is told by the step that failed: its exit status, the last line it printed that
// reads as an error, what the runner or a check said after it, and a known cause with what to
// do about it. The log is the runner's: "$ " and the step's command line, its standard output
// and standard error, "\nExit N\n", then any check text; a step the runner could not finish
// (stopped, too long, not started) has the runner's text in place of its output.

import { keyPlatform, type KeyPlatform } from "../../shell/keys";
import type { EeTools } from "../tools";
import { stepLabel } from "./labels";
import { isRunning, type PanelJob } from "./store";

export type JobState = "running" | "saved" | "finished" | "stopped" | "failed";

export const JOB_STATE_WORDS: Record<Exclude<JobState, "running">, string> = { saved: "Saved", finished: "Finished", stopped: "Stopped", failed: "Failed" };

/** The runner's texts for a stop: between two steps, and while a step ran. */
const STOP_TEXTS = ["Stopped.", "Stopped"];

/** The job's log ends where a stop cut it: only a person's Stop (or the app's exit) sets the cancel flag. */
export function endedByStop(log: string): boolean {
  return STOP_TEXTS.includes(log.trimEnd().split("\n").pop() ?? "");
}

export function jobState(job: PanelJob): JobState {
  if (isRunning(job)) return "running";
  if (job.restored) return "saved";
  if (job.report) return job.report.ok ? "finished" : endedByStop(job.report.log) ? "stopped" : "failed";
  return job.stopped ? "stopped" : "failed";
}

export interface StepFailure {
  /** The failed step's friendly label and its command line. */
  step: string;
  command: string;
  /** Its exit status, when it ran to its end. */
  status?: number;
  /** The last line it printed that reads as an error (else its last line). */
  line?: string;
  /** What the runner said in place of an exit (not started, too long) or a check said after it. */
  reason?: string;
  /** A known cause and what to do about it. */
  hint?: string;
}

const OMITTED = "[… earlier output omitted …]";
const LONGEST_LINE = 300;
// Words of failure in what KiCad and the routers print. "Found 0 …" is kicad-cli's all-clear.
const ERROR_WORDS = /error|fail|not found|cannot|can't|could not|couldn['’]t|unable|missing|invalid|unknown|no model|denied|violation|unconnected|exception|traceback/i;

/** KiCad's standard model library named through its path variable, as kicad-cli reports a model it cannot find. */
const STANDARD_MODEL_MISSING = /File not found: \$\{(?:KICAD\d+_3DMODEL_DIR|KISYS3DMOD)\}\//;

const STANDARD_MODELS_HINT: Record<KeyPlatform, string> = {
  mac: "KiCad’s standard 3D models are missing. Reinstall KiCad with its libraries.",
  linux: "KiCad’s standard 3D models are missing: install the kicad-packages3d package.",
};

function clip(line: string): string {
  return line.length > LONGEST_LINE ? `${line.slice(0, LONGEST_LINE - 1)}…` : line;
}

function errorLine(output: string): string | undefined {
  const lines = output
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "" && line !== OMITTED);
  for (let at = lines.length - 1; at >= 0; at--) if (ERROR_WORDS.test(lines[at]) && !/^Found 0 /.test(lines[at])) return clip(lines[at]);
  const last = lines[lines.length - 1];
  return last === undefined ? undefined : clip(last);
}

/**
 * The failed step of a report that did not succeed and was not stopped, read from its log.
 * `tools` (the last `ee_tools` answer) tells whether KiCad's standard model library exists.
 */
export function stepFailure(log: string, tools?: EeTools, on: KeyPlatform = keyPlatform()): StepFailure | undefined {
  // The last step's "$ " line: after a line break, or the log's first line.
  const lastStep = log.lastIndexOf("\n$ ");
  const start = lastStep >= 0 ? lastStep + 1 : log.startsWith("$ ") ? 0 : -1;
  if (start < 0 || endedByStop(log)) return undefined;
  const block = log.slice(start + 2);
  const end = block.indexOf("\n");
  const command = end < 0 ? block : block.slice(0, end);
  const rest = end < 0 ? "" : block.slice(end + 1);
  const failure: StepFailure = { step: stepLabel(command, on), command };

  const exits = [...rest.matchAll(/(?:^|\n)Exit (-?\d+)\n/g)];
  const exit = exits[exits.length - 1];
  const output = exit ? rest.slice(0, exit.index) : "";
  const after = (exit ? rest.slice(exit.index! + exit[0].length) : rest).trim();
  if (exit) failure.status = Number(exit[1]);
  if (after) failure.reason = clip(after.split("\n").filter((line) => line.trim() !== "").pop()!.trim());
  // The last step succeeded and nothing followed: nothing failed.
  if (failure.status === 0 && !failure.reason) return undefined;
  if (exit && failure.status !== 0) {
    const line = errorLine(output);
    if (line) failure.line = line;
  }
  if (STANDARD_MODEL_MISSING.test(output) && !tools?.modelLibrary) failure.hint = STANDARD_MODELS_HINT[on];
  return failure;
}

/** The failure's first line: the step with its exit status, or what the runner or check said. */
export function failureSummary(failure: StepFailure): string {
  if (failure.status !== undefined && failure.status !== 0) return `${failure.step} failed with exit status ${failure.status}.`;
  return failure.reason ?? `${failure.step} failed.`;
}
