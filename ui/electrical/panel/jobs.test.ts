// Jobs from the panel against a stand-in native side whose calls the test holds open: the
// start's refusals, readiness before anything runs, a setup owned by the job, progress matched
// by job id, the report and its toast, Stop before and during the run, and exports.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { deliverEvent } from "../../shell/native/events";
import { setKeyPlatform } from "../../shell/keys";
import type { Thread } from "../../shell/workspace/records";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { eeToolsAnswer } from "../fixtures";
import { eeToolsState, resetEeToolsState, setEeToolsState } from "../toolsStore";
import type { EeTools } from "../tools";
import { exportText, jobEndText, startJob, stopJob } from "./jobs";
import { electricalBusy } from "./runtime";
import { resetPanel, sessionOf, updateSession, type JobReport } from "./store";

const native = vi.hoisted(() => ({ eeTools: vi.fn(), eeInstall: vi.fn(), eeStop: vi.fn(), eeRun: vi.fn(), eeScan: vi.fn(), eeExport: vi.fn(), reveal: vi.fn() }));
vi.mock("../../shell/native/native", () => ({ directCommands: native, native: { reveal: native.reveal } }));

const ROOT = "/work/board";

function held<T>() {
  let settle!: (value: T) => void;
  let refuse!: (failure: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => {
    settle = resolve;
    refuse = reject;
  });
  return { promise, settle, refuse };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const toasts = () => getWorkspace().toasts.map((entry) => [entry.text, entry.kind]);
const progress = (id: string, index: number, total: number, label: string) => deliverEvent("ee://progress", JSON.stringify({ id, index, total, label }));
const report = (ok: boolean): JobReport => ({ directory: "brindlex-exports/drc-0123456789", log: "$ kicad-cli pcb drc\n", ok, files: ["brindlex-exports/drc-0123456789/drc.json"] });
const thread: Thread = { id: "t1", projectId: "p1", title: "t", createdAt: 0, updatedAt: 0, provider: "claude", model: "", effort: "", access: "edits", sessions: {}, status: "idle" };

let tools: EeTools;

beforeEach(() => {
  setKeyPlatform("linux");
  resetWorkspace();
  resetPanel();
  resetEeToolsState();
  vi.resetAllMocks();
  setWorkspace({
    projects: [{ id: "p1", name: "board", path: ROOT, addedAt: 0 }, { id: "p2", name: "other", path: "/work/other", addedAt: 0 }],
    threads: [thread],
    activeThreadId: "t1",
    settings: { ...getWorkspace().settings, eeAutoInstall: true },
  });
  tools = eeToolsAnswer({ version: "9.0.8" });
  native.eeTools.mockImplementation(async () => tools);
  native.eeScan.mockResolvedValue({ files: [], truncated: false });
  native.eeStop.mockResolvedValue(null);
});

describe("starting a job", () => {
  it("runs it with the saved paths, follows its own progress and ends with the report, a rescan and a toast", async () => {
    setWorkspace({ settings: { ...getWorkspace().settings, eeTools: { kicad: "/opt/kicad-cli", router: "", freerouting: "" } } });
    tools = eeToolsAnswer({ version: "9.0.8" }, { kicad: "/opt/kicad-cli" });
    const run = held<JobReport>();
    native.eeRun.mockReturnValueOnce(run.promise);
    updateSession(ROOT, { view: "bom" });
    const started = startJob(ROOT, "drc", "hw/blink.kicad_pcb");
    const job = sessionOf(ROOT).job!;
    expect(job).toMatchObject({ task: "drc", source: "hw/blink.kicad_pcb" });
    expect(sessionOf(ROOT).view).toBe("tools");
    expect(electricalBusy()).toBe(true);
    await vi.waitFor(() => expect(native.eeRun).toHaveBeenCalled());
    expect(native.eeRun).toHaveBeenCalledWith({ id: job.id, task: "drc", source: "hw/blink.kicad_pcb", root: ROOT, config: { kicad: "/opt/kicad-cli", router: "", freerouting: "" } });

    const command = "/opt/kicad-cli pcb drc --format json --schematic-parity --output /work/board/brindlex-exports/drc-0123456789/drc.json /work/board/hw/blink.kicad_pcb";
    progress(job.id, 1, 1, command);
    progress("someone-else", 1, 3, "kicad-cli sch erc");
    expect(sessionOf(ROOT).job?.progress).toEqual({ index: 1, total: 1, label: "Checking the board", command });

    run.settle(report(true));
    await started;
    expect(sessionOf(ROOT).job).toMatchObject({ report: report(true) });
    expect(sessionOf(ROOT).job?.problem).toBeUndefined();
    expect(toasts()).toEqual([["blink.kicad_pcb · Finished", "success"]]);
    expect(native.eeScan).toHaveBeenCalledWith(ROOT);
    expect(electricalBusy()).toBe(false);
    // The listener went with the job.
    expect(progress(job.id, 1, 1, command)).toBe(false);
  });

  it.each<[string, () => void, string]>([
    ["a setup runs", () => setEeToolsState({ setup: { tool: "router", stage: "Preparing", bytes: 0, total: 0, stopping: false } }), "a.kicad_pcb"],
    ["a job of the root runs", () => updateSession(ROOT, { job: { id: "j0", task: "erc", source: "a.kicad_sch" } }), "a.kicad_pcb"],
    ["the root is not the current folder", () => setWorkspace({ activeThreadId: undefined, activeProjectId: "p2" }), "a.kicad_pcb"],
    ["the source climbs out", () => {}, "../a.kicad_pcb"],
    ["the source is in .git", () => {}, ".Git/a.kicad_pcb"],
  ])("does nothing while %s", async (_name, arrange, source) => {
    arrange();
    const before = sessionOf(ROOT).job;
    await startJob(ROOT, "drc", source);
    expect(sessionOf(ROOT).job).toBe(before);
    expect(native.eeTools).not.toHaveBeenCalled();
    expect(native.eeRun).not.toHaveBeenCalled();
  });

  it.each<[string, string, () => void, string]>([
    ["KiCad 9 for a build", "build", () => {}, "Choose KiCad 10 or later for this build."],
    ["KiCad 9 for the Beacon", "beacon", () => {}, "Choose KiCad 10 or later for this build."],
    ["KiCad missing with setup off", "drc", () => {
      tools = eeToolsAnswer({ version: null }, { kicad: "" });
      setWorkspace({ settings: { ...getWorkspace().settings, eeAutoInstall: false } });
    }, "Install KiCad with the system's package manager, then check again."],
    ["the router missing with setup off", "router", () => {
      tools = eeToolsAnswer({}, { router: "" });
      setWorkspace({ settings: { ...getWorkspace().settings, eeAutoInstall: false } });
    }, "Install KiCad Routing Tools in Local tools."],
    ["a saved KiCad that is not there", "erc", () => {
      tools = eeToolsAnswer({ version: null }, { kicad: "" });
      setWorkspace({ settings: { ...getWorkspace().settings, eeTools: { kicad: "/gone/kicad-cli", router: "", freerouting: "" } } });
    }, "Check the saved path for KiCad."],
    ["a Freerouting JAR without Java", "freerouting", () => {
      tools = eeToolsAnswer({ java: false }, { freerouting: "/opt/freerouting.jar" });
    }, "Choose the native Freerouting CLI or install Java."],
    ["no tools answer", "drc", () => native.eeTools.mockRejectedValueOnce("ee_tools failed"), "ee_tools failed"],
    ["an empty failure", "drc", () => native.eeTools.mockRejectedValueOnce(""), "Couldn’t check local tools."],
  ])("%s ends with its readiness text and runs nothing", async (_name, task, arrange, problem) => {
    arrange();
    await startJob(ROOT, task as never, "Beacon.kicad_pcb");
    expect(sessionOf(ROOT).job?.problem).toBe(problem);
    expect(native.eeRun).not.toHaveBeenCalled();
    expect(native.eeInstall).not.toHaveBeenCalled();
  });

  it("a KiCad 10 build with the router missing sets it up first, as this job's setup, then runs", async () => {
    tools = eeToolsAnswer({ version: "10.0.7" }, { router: "" });
    const install = held<string[]>();
    native.eeInstall.mockReturnValueOnce(install.promise);
    native.eeRun.mockResolvedValueOnce(report(true));
    const started = startJob(ROOT, "build", "hw/blink.kicad_pcb");
    const id = sessionOf(ROOT).job!.id;
    await vi.waitFor(() => expect(native.eeInstall).toHaveBeenCalledWith({ kicad: "", router: "", freerouting: "" }, "router", false));
    expect(eeToolsState().setup?.owner).toBe(id);
    tools = eeToolsAnswer({ version: "10.0.7" });
    install.settle(["router"]);
    await started;
    expect(native.eeRun).toHaveBeenCalledTimes(1);
    expect(toasts()).toEqual([["blink.kicad_pcb · Build complete", "success"]]);
  });

  it("a failed setup ends the job with the setup's text", async () => {
    tools = eeToolsAnswer({}, { freerouting: "" });
    native.eeInstall.mockRejectedValueOnce("Freerouting · Missing tool release.");
    await startJob(ROOT, "freerouting", "route/a.dsn");
    expect(sessionOf(ROOT).job?.problem).toBe("Freerouting · Missing tool release.");
    expect(native.eeRun).not.toHaveBeenCalled();
  });

  it("a failed run keeps its text as the problem", async () => {
    native.eeRun.mockRejectedValueOnce("Missing design file: a.kicad_pcb");
    await startJob(ROOT, "drc", "a.kicad_pcb");
    expect(sessionOf(ROOT).job?.problem).toBe("Missing design file: a.kicad_pcb");
    expect(electricalBusy()).toBe(false);
  });

  it.each<[string, "drc" | "beacon", boolean, string, string]>([
    ["a finished check", "drc", true, "blink.kicad_pcb · Finished", "success"],
    ["a failed check", "drc", false, "blink.kicad_pcb · Failed", "error"],
    ["the Beacon", "beacon", true, "Beacon · Build complete", "success"],
  ])("the end of %s reads as it should", async (_name, task, ok, text, kind) => {
    tools = eeToolsAnswer();
    native.eeRun.mockResolvedValueOnce(report(ok));
    await startJob(ROOT, task, task === "beacon" ? "Beacon.kicad_pcb" : "hw/blink.kicad_pcb");
    expect(toasts()).toEqual([[text, kind]]);
    expect(jobEndText({ task: "build", source: "a/b.kicad_pcb" }, report(true))).toBe("b.kicad_pcb · Build complete");
  });
});

describe("stopping a job", () => {
  it("before ee_run: the job ends Stopped. and never runs", async () => {
    const look = held<EeTools>();
    native.eeTools.mockReturnValueOnce(look.promise);
    const started = startJob(ROOT, "drc", "a.kicad_pcb");
    const id = sessionOf(ROOT).job!.id;
    stopJob(ROOT, id);
    // The native side is told, and finds nothing to stop.
    expect(native.eeStop).toHaveBeenCalledWith(id);
    look.settle(tools);
    await started;
    expect(sessionOf(ROOT).job).toMatchObject({ problem: "Stopped.", stopped: true });
    expect(native.eeRun).not.toHaveBeenCalled();
    // The stop is forgotten with the job: a new start runs.
    native.eeRun.mockResolvedValueOnce(report(true));
    await startJob(ROOT, "drc", "a.kicad_pcb");
    expect(native.eeRun).toHaveBeenCalledTimes(1);
  });

  it("while it runs: ee_stop, and the partial progress stays until the report", async () => {
    const run = held<JobReport>();
    native.eeRun.mockReturnValueOnce(run.promise);
    const started = startJob(ROOT, "fabrication", "a.kicad_pcb");
    const id = sessionOf(ROOT).job!.id;
    await vi.waitFor(() => expect(native.eeRun).toHaveBeenCalled());
    progress(id, 2, 6, "/usr/bin/kicad-cli pcb export gerbers --no-protel-ext --output /w/x/ /w/a.kicad_pcb");
    stopJob(ROOT, id);
    expect(native.eeStop).toHaveBeenCalledWith(id);
    expect(sessionOf(ROOT).job?.progress?.label).toBe("Writing Gerbers");
    run.settle({ ...report(false), log: "$ /usr/bin/kicad-cli pcb export gerbers --no-protel-ext --output /w/x/ /w/a.kicad_pcb\nStopped" });
    await started;
    expect(sessionOf(ROOT).job).toMatchObject({ report: { ok: false }, progress: { index: 2 } });
    expect(toasts()).toEqual([["a.kicad_pcb · Stopped", "error"]]);
  });

  it("while its own setup runs: the setup stops and the job ends with its text", async () => {
    tools = eeToolsAnswer({}, { freerouting: "" });
    const install = held<string[]>();
    native.eeInstall.mockReturnValueOnce(install.promise);
    const started = startJob(ROOT, "freerouting", "a.dsn");
    const id = sessionOf(ROOT).job!.id;
    await vi.waitFor(() => expect(native.eeInstall).toHaveBeenCalled());
    stopJob(ROOT, id);
    expect(native.eeStop).toHaveBeenCalledWith("ee-setup");
    install.refuse("Stopped");
    await started;
    expect(sessionOf(ROOT).job).toMatchObject({ problem: "Setup stopped.", stopped: true });
    expect(eeToolsState().stoppedStarts.size).toBe(0);
    expect(native.eeRun).not.toHaveBeenCalled();
  });

  it("another job's id stops nothing", async () => {
    updateSession(ROOT, { job: { id: "j1", task: "drc", source: "a.kicad_pcb" } });
    stopJob(ROOT, "j2");
    updateSession(ROOT, { job: { id: "j2", task: "drc", source: "a.kicad_pcb", report: report(true) } });
    stopJob(ROOT, "j2");
    expect(native.eeStop).not.toHaveBeenCalled();
  });
});

describe("exports", () => {
  it("saves, offers to show the file in the file manager and rescans", async () => {
    native.eeExport.mockResolvedValueOnce("brindlex-exports/data-0123456789/pin-map.json");
    await expect(exportText(ROOT, "pin-map.json", "{}\n")).resolves.toBe("brindlex-exports/data-0123456789/pin-map.json");
    expect(native.eeExport).toHaveBeenCalledWith(ROOT, "pin-map.json", "{}\n");
    const [entry] = getWorkspace().toasts;
    expect(entry).toMatchObject({ text: "Saved pin-map.json", kind: "success", action: { label: "Show in File Manager" } });
    native.reveal.mockResolvedValueOnce(null);
    entry.action!.run();
    expect(native.reveal).toHaveBeenCalledWith("/work/board/brindlex-exports/data-0123456789/pin-map.json");
    await flush();
    expect(native.eeScan).toHaveBeenCalledWith(ROOT);
  });

  it("a failure shows its last three lines", async () => {
    native.eeExport.mockRejectedValueOnce("one\n\ntwo\nthree\nInvalid export.");
    await expect(exportText(ROOT, "notes.txt", "x")).resolves.toBeUndefined();
    expect(toasts()).toEqual([["Couldn’t export: two three Invalid export.", "error"]]);
    expect(native.eeScan).not.toHaveBeenCalled();
  });
});
