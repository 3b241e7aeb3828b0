// @vitest-environment node
// How jobs ended, read from the whole logs of real jobs (testing/ended-job-logs.txt: kicad-cli
// 9.0.8 on KiCad's demos through the window's ee_run): a failed step reads as failed with its
// exit status and last error line, a stop reads as stopped, and the status bar and the toast say
// the same as the result.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { setKeyPlatform } from "../../shell/keys";
import { eeToolsAnswer } from "../fixtures";
import { jobButtonText } from "../review/frame";
import { resetEeToolsState } from "../toolsStore";
import { endedByStop, failureSummary, jobState, stepFailure } from "./jobEnd";
import { jobEndText } from "./jobs";
import type { JobReport, PanelJob } from "./store";

const text = readFileSync(join(__dirname, "testing", "ended-job-logs.txt"), "utf8");
const logs = new Map(
  text
    .split(/^## /m)
    .slice(1)
    .map((block) => {
      const [head, okLine, ...rest] = block.split("\n");
      return [head, { ok: okLine === "ok true", log: rest.join("\n").split("\u241e")[0] }] as const;
    }),
);

function reportOf(head: string): JobReport {
  const entry = logs.get(head);
  if (!entry) throw new Error(`no log "${head}"`);
  return { directory: "brindlex-exports/x-0123456789", log: entry.log, ok: entry.ok, files: [] };
}

const NO_MODELS = eeToolsAnswer({ version: "9.0.8", modelLibrary: null });

beforeEach(() => {
  setKeyPlatform("linux");
  resetEeToolsState();
});

describe("a real job's end", () => {
  it.each<[head: string, task: PanelJob["task"], state: string, button: string, toast: string]>([
    ["9.0.8 glb video failed", "glb", "failed", "glb · failed", "video.kicad_pcb · Failed · Building the 3D preview, exit status 2"],
    ["9.0.8 fabrication ecc83 without half its tracks failed", "fabrication", "failed", "fabrication · failed", "video.kicad_pcb · Failed · Checking the board, exit status 5"],
    ["9.0.8 erc unreadable schematic failed", "erc", "failed", "erc · failed", "video.kicad_pcb · Failed · Checking the schematic, exit status 3"],
    ["9.0.8 drc stopped while its step ran", "drc", "stopped", "drc · stopped", "video.kicad_pcb · Stopped"],
    ["9.0.8 fabrication stopped while its first step ran", "fabrication", "stopped", "fabrication · stopped", "video.kicad_pcb · Stopped"],
    ["9.0.8 step video finished", "step", "finished", "step · results", "video.kicad_pcb · Finished"],
    ["9.0.8 fabrication pic_programmer finished", "fabrication", "finished", "fabrication · results", "video.kicad_pcb · Finished"],
  ])("%s: the result, the status bar and the toast agree", (head, task, state, button, toast) => {
    const job: PanelJob = { id: "j", task, source: "video/video.kicad_pcb", report: reportOf(head) };
    expect(jobState(job)).toBe(state);
    expect(jobButtonText(job, true, true)).toBe(button);
    expect(jobEndText(job, job.report!)).toBe(toast);
  });

  it("the 3D assembly on video: exit 2, the last error line, and the missing standard models with their package", () => {
    const failure = stepFailure(reportOf("9.0.8 glb video failed").log, NO_MODELS)!;
    expect(failure).toMatchObject({ step: "Building the 3D preview", status: 2 });
    expect(failureSummary(failure)).toBe("Building the 3D preview failed with exit status 2.");
    expect(failure.line).toBe("No model for filename '/tmp/e2e/project/video/libs/fp.3dshapes/subclick_horiz.wrl'.");
    expect(failure.hint).toBe("KiCad’s standard 3D models are missing: install the kicad-packages3d package.");
    expect(failure.command).toMatch(/^\/usr\/bin\/kicad-cli pcb export glb /);
    // With the standard library installed the missing files are the design's own business.
    expect(stepFailure(reportOf("9.0.8 glb video failed").log, eeToolsAnswer())!.hint).toBeUndefined();
  });

  it.each([
    ["9.0.8 fabrication ecc83 without half its tracks failed", "Checking the board failed with exit status 5.", "Found 19 unconnected items"],
    ["9.0.8 erc unreadable schematic failed", "Checking the schematic failed with exit status 3.", "Failed to load schematic"],
  ])("%s names the step, its status and the line that says why", (head, summary, line) => {
    const failure = stepFailure(reportOf(head).log, NO_MODELS)!;
    expect(failureSummary(failure)).toBe(summary);
    expect(failure.line).toBe(line);
    expect(failure.hint).toBeUndefined();
  });

  it("a stop is never read as a failure, and a failure never as a stop", () => {
    for (const [head, { ok, log }] of logs) {
      const stopped = head.includes(" stopped ");
      expect(endedByStop(log), head).toBe(stopped);
      expect(stepFailure(log) === undefined, head).toBe(stopped || ok);
    }
  });
});

describe("the texts the runner adds", () => {
  const step = "$ /usr/bin/kicad-cli pcb export drill --output /w/x/ /w/a.kicad_pcb\nDone.\n\nExit 0\n";
  it.each([
    [`${step}Stopped.\n`, "stopped", undefined],
    [`${step}No drill file was generated. Check whether the board has holes.\n`, "failed", "No drill file was generated. Check whether the board has holes."],
    [`${step}Expected output is missing or empty.\n`, "failed", "Expected output is missing or empty."],
    ["$ /usr/bin/kicad-cli pcb render -o /w/x/a.png /w/a.kicad_pcb\n/usr/bin/kicad-cli took too long to respond", "failed", "/usr/bin/kicad-cli took too long to respond"],
  ])("%#: %s", (log, state, summary) => {
    const job: PanelJob = { id: "j", task: "fabrication", source: "a.kicad_pcb", report: { directory: "d", log, ok: false, files: [] } };
    expect(jobState(job)).toBe(state);
    const failure = stepFailure(log);
    expect(failure && failureSummary(failure)).toBe(summary);
  });

  it("a job that never ran: stopped only when the person stopped it", () => {
    expect(jobState({ id: "j", task: "drc", source: "a.kicad_pcb", problem: "Stopped.", stopped: true })).toBe("stopped");
    expect(jobState({ id: "j", task: "build", source: "a.kicad_pcb", problem: "Choose KiCad 10 or later for this build." })).toBe("failed");
    expect(jobButtonText({ id: "j", task: "build", source: "a.kicad_pcb", problem: "Setup stopped.", stopped: true }, true, true)).toBe("build · stopped");
  });
});
