// Refreshing the tools, a setup with its progress and stop, the check before an electrical prompt
// and choosing a tool, against a stand-in native side whose ee_install is held open by the test.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deliverEvent } from "../shell/native/events";
import { setKeyPlatform } from "../shell/keys";
import { getWorkspace, resetWorkspace, setWorkspace } from "../shell/workspace/store";
import type { Thread } from "../shell/workspace/records";
import { eeToolsAnswer } from "./fixtures";
import { chooseEeTool, setupRunning, ensureEeTools, refreshEeTools, runEeSetup, stopEeSetup } from "./setup";
import { resetPanel, sessionOf } from "./panel/store";
import { eeToolsState, resetEeToolsState } from "./toolsStore";
import { registerRightTab } from "../shell/slots";
import type { EeTools } from "./tools";

const native = vi.hoisted(() => ({ eeTools: vi.fn(), eeInstall: vi.fn(), eeStop: vi.fn(async () => null) }));
vi.mock("../shell/native/native", () => ({ directCommands: native, native: {} }));
const overlays = vi.hoisted(() => ({ chooseFolder: vi.fn() }));
vi.mock("../shell/overlays", () => overlays);

const thread = (id: string, projectId: string): Thread => ({
  id, projectId, title: id, createdAt: 0, updatedAt: 0, provider: "claude", model: "", effort: "", access: "edits", sessions: {}, status: "idle",
});

/** A call held open until the test settles it. */
function held<T>() {
  let settle!: (value: T) => void;
  let refuse!: (failure: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => {
    settle = resolve;
    refuse = reject;
  });
  return { promise, settle, refuse };
}

const progress = (tool: string, stage: string, bytes = 0, total = 0) => deliverEvent("ee://install", JSON.stringify({ tool, stage, bytes, total }));
const toasts = () => getWorkspace().toasts.map((entry) => [entry.text, entry.kind]);
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

let answers: EeTools[];

beforeEach(() => {
  setKeyPlatform("linux");
  resetWorkspace();
  resetEeToolsState();
  resetPanel();
  setWorkspace({
    projects: [{ id: "p1", name: "board", path: "/work/board", addedAt: 0 }, { id: "p2", name: "other", path: "/work/other", addedAt: 0 }],
    threads: [thread("t1", "p1"), thread("t2", "p2")],
    activeThreadId: "t1",
    settings: { ...getWorkspace().settings, eeAutoInstall: true },
  });
  vi.resetAllMocks();
  native.eeStop.mockResolvedValue(null);
  // Each ee_tools call answers the next prepared answer; the last one stays.
  answers = [eeToolsAnswer()];
  native.eeTools.mockImplementation(async () => (answers.length > 1 ? answers.shift()! : answers[0]));
});

afterEach(() => setKeyPlatform("linux"));

describe("refreshing the tools", () => {
  it("keeps only the newest answer", async () => {
    const first = held<EeTools>();
    const second = held<EeTools>();
    native.eeTools.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const a = refreshEeTools();
    const b = refreshEeTools();
    second.settle(eeToolsAnswer({ version: "10.0.8" }));
    await b;
    first.settle(eeToolsAnswer({ version: "9.0.8" }));
    await a;
    expect(eeToolsState().tools?.version).toBe("10.0.8");
  });

  it("passes the saved paths and keeps a failure's text", async () => {
    setWorkspace({ settings: { ...getWorkspace().settings, eeTools: { kicad: "/opt/kicad-cli", router: "", freerouting: "" } } });
    native.eeTools.mockRejectedValueOnce("Couldn’t run the lookup");
    await expect(refreshEeTools()).resolves.toBeUndefined();
    expect(native.eeTools).toHaveBeenCalledWith({ kicad: "/opt/kicad-cli", router: "", freerouting: "" });
    expect(eeToolsState()).toMatchObject({ tools: undefined, toolsError: "Couldn’t run the lookup" });
  });
});

describe("a setup", () => {
  it("installs each missing tool with its own call, follows the progress and says what was installed", async () => {
    answers = [eeToolsAnswer({}, { router: "", freerouting: "" }), eeToolsAnswer()];
    await refreshEeTools();
    const calls: ReturnType<typeof held<string[]>>[] = [];
    native.eeInstall.mockImplementation(() => {
      const call = held<string[]>();
      calls.push(call);
      return call.promise;
    });
    const running = runEeSetup(["router", "freerouting"]);
    expect(eeToolsState().setup).toMatchObject({ tool: "router", stage: "Preparing", stopping: false });
    expect(setupRunning()).toBe(true);
    await flush();
    expect(native.eeInstall).toHaveBeenLastCalledWith({ kicad: "", router: "", freerouting: "" }, "router", false);
    progress("router", "Downloading", 2_000_000, 16_292_057);
    expect(eeToolsState().setup).toMatchObject({ tool: "router", stage: "Downloading", bytes: 2_000_000, total: 16_292_057 });
    // A second setup is refused while this one runs.
    await expect(runEeSetup(["freerouting"])).resolves.toBe(false);
    calls[0].settle(["router"]);
    await flush();
    expect(native.eeInstall).toHaveBeenLastCalledWith({ kicad: "", router: "", freerouting: "" }, "freerouting", false);
    expect(eeToolsState().setup).toMatchObject({ tool: "freerouting", stage: "Preparing" });
    calls[1].settle(["freerouting"]);
    await expect(running).resolves.toBe(true);
    expect(eeToolsState().setup).toBeUndefined();
    expect(eeToolsState().setupError).toBeUndefined();
    expect(setupRunning()).toBe(false);
    expect(toasts()).toEqual([["KiCad Routing Tools, Freerouting installed", "success"]]);
    // The listener went with the setup.
    expect(progress("router", "Downloading", 1, 2)).toBe(false);
  });

  it("with all three tools asked makes one call for every missing tool", async () => {
    answers = [eeToolsAnswer({}, { freerouting: "" }), eeToolsAnswer()];
    await refreshEeTools();
    native.eeInstall.mockResolvedValueOnce(["freerouting"]);
    await expect(runEeSetup()).resolves.toBe(true);
    expect(native.eeInstall.mock.calls).toEqual([[{ kicad: "", router: "", freerouting: "" }, null, false]]);
  });

  it("answers true at once when nothing is missing, and false before the tools are known", async () => {
    await expect(runEeSetup()).resolves.toBe(false);
    await refreshEeTools();
    await expect(runEeSetup()).resolves.toBe(true);
    expect(native.eeInstall).not.toHaveBeenCalled();
  });

  it("a stop shows, ignores later progress and ends with Setup stopped and a retry", async () => {
    answers = [eeToolsAnswer({}, { router: "", freerouting: "" })];
    await refreshEeTools();
    const call = held<string[]>();
    native.eeInstall.mockReturnValueOnce(call.promise);
    const running = runEeSetup(["router", "freerouting"]);
    await flush();
    progress("router", "Downloading", 10, 100);
    stopEeSetup();
    expect(native.eeStop).toHaveBeenCalledWith("ee-setup");
    expect(eeToolsState().setup?.stopping).toBe(true);
    progress("router", "Downloading", 50, 100);
    expect(eeToolsState().setup).toMatchObject({ bytes: 10, stopping: true });
    stopEeSetup();
    expect(native.eeStop).toHaveBeenCalledTimes(1);
    call.refuse("Setup stopped.");
    await expect(running).resolves.toBe(false);
    // Freerouting was never asked for.
    expect(native.eeInstall).toHaveBeenCalledTimes(1);
    expect(eeToolsState()).toMatchObject({ setup: undefined, setupError: "Setup stopped." });
    expect(toasts()).toEqual([]);
  });

  it("a stop of a job's setup marks that job's start stopped", async () => {
    answers = [eeToolsAnswer({}, { freerouting: "" })];
    await refreshEeTools();
    const call = held<string[]>();
    native.eeInstall.mockReturnValueOnce(call.promise);
    const running = runEeSetup(["freerouting"], false, "job-7");
    await flush();
    stopEeSetup();
    expect([...eeToolsState().stoppedStarts]).toEqual(["job-7"]);
    call.refuse("Setup stopped.");
    await expect(running).resolves.toBe(false);
  });

  it.each<[string, () => void, string]>([
    ["the native side's lines arrive unchanged", () => native.eeInstall.mockRejectedValueOnce("KiCad Routing Tools · Missing tool release."), "KiCad Routing Tools · Missing tool release."],
    ["success but still not found", () => native.eeInstall.mockResolvedValueOnce(["router"]), "Couldn’t find KiCad Routing Tools after setup."],
  ])("%s", async (_name, arrange, text) => {
    answers = [eeToolsAnswer({}, { router: "" })];
    await refreshEeTools();
    arrange();
    await expect(runEeSetup(["router"])).resolves.toBe(false);
    expect(eeToolsState().setupError).toBe(text);
    expect(toasts()).toEqual([]);
  });

  it("a failed look afterwards is the setup's failure", async () => {
    answers = [eeToolsAnswer({}, { router: "" })];
    await refreshEeTools();
    native.eeInstall.mockResolvedValueOnce(["router"]);
    native.eeTools.mockRejectedValueOnce("ee_tools failed");
    await expect(runEeSetup(["router"])).resolves.toBe(false);
    expect(eeToolsState().setupError).toBe("ee_tools failed");
  });
});

describe("the check before an electrical prompt", () => {
  it("with automatic setup off looks the tools up for the prompt's context and sends, whatever it found", async () => {
    setWorkspace({ settings: { ...getWorkspace().settings, eeAutoInstall: false } });
    answers = [eeToolsAnswer({ version: null }, { kicad: "" })];
    await expect(ensureEeTools("/work/board", "build")).resolves.toBe(true);
    expect(native.eeTools).toHaveBeenCalledTimes(1);
    expect(eeToolsState().tools?.paths.kicad).toBe("");
    native.eeTools.mockRejectedValueOnce("ee_tools failed");
    await expect(ensureEeTools("/work/board", "build")).resolves.toBe(true);
    expect(native.eeInstall).not.toHaveBeenCalled();
    expect(toasts()).toEqual([]);
  });

  it("a failed look keeps the draft with its text", async () => {
    native.eeTools.mockRejectedValueOnce("Command ee_tools not found");
    await expect(ensureEeTools("/work/board", "drc")).resolves.toBe(false);
    expect(toasts()).toEqual([["Command ee_tools not found", "error"]]);
  });

  it("a hidden KiCad keeps the draft, opens the Electrical settings and says where KiCad comes from", async () => {
    answers = [eeToolsAnswer({ version: null }, { kicad: "" })];
    await expect(ensureEeTools("/work/board", "build")).resolves.toBe(false);
    expect(getWorkspace().dialog).toMatchObject({ kind: "settings", tab: "electrical" });
    expect(sessionOf("/work/board").view).toBe("tools");
    expect(toasts()).toEqual([
      ["Install KiCad with the system's package manager, then check again. Choose the tools in Settings → Electrical. Debian 12 packages neither KiCad 10 nor Python 3.15.", "error"],
    ]);
    expect(native.eeInstall).not.toHaveBeenCalled();
  });

  it("refusing /ee-build on KiCad 9 says where KiCad 10 is chosen and stays until the person acts", async () => {
    vi.useFakeTimers();
    try {
      answers = [eeToolsAnswer({ version: "9.0.8" })];
      await expect(ensureEeTools("/work/board", "build")).resolves.toBe(false);
      const refusal =
        "Choose KiCad 10 or later for this build. Choose KiCad 10’s kicad-cli in Settings → Electrical. Debian 12 packages neither KiCad 10 nor Python 3.15.";
      expect(toasts()).toEqual([[refusal, "error"]]);
      // Sending again refuses again: one refusal, not a stack of them.
      await expect(ensureEeTools("/work/board", "build")).resolves.toBe(false);
      vi.advanceTimersByTime(60_000);
      expect(toasts()).toEqual([[refusal, "error"]]);
      // Its action is where to act.
      getWorkspace().toasts[0].action!.run();
      expect(getWorkspace().dialog).toMatchObject({ kind: "settings", tab: "electrical" });
      // Once a prompt goes out, the refusal has done its work.
      answers = [eeToolsAnswer()];
      await expect(ensureEeTools("/work/board", "build")).resolves.toBe(true);
      expect(toasts()).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("on the Mac the refusal names the setting and no distribution", async () => {
    setKeyPlatform("mac");
    answers = [eeToolsAnswer({ version: "9.0.8" })];
    await expect(ensureEeTools("/work/board", "beacon")).resolves.toBe(false);
    expect(toasts()).toEqual([["Choose KiCad 10 or later for this build. Choose KiCad 10’s kicad-cli in Settings → Electrical.", "error"]]);
  });

  it("with the electrical tab there, a hidden KiCad shows the panel's Tools view instead", async () => {
    const release = registerRightTab({ tab: "electrical", label: "Electrical", body: () => null });
    try {
      answers = [eeToolsAnswer({ version: null }, { kicad: "" })];
      await expect(ensureEeTools("/work/board", "build")).resolves.toBe(false);
      expect(getWorkspace().dialog).toBeNull();
      expect(getWorkspace().ui).toMatchObject({ right: true, rightTab: "electrical" });
      expect(sessionOf("/work/board").view).toBe("tools");
    } finally {
      release();
    }
  });

  it("ready tools send when the same folder is still open", async () => {
    await expect(ensureEeTools("/work/board", "drc")).resolves.toBe(true);
    expect(getWorkspace().dialog).toBeNull();
    native.eeTools.mockImplementationOnce(async () => {
      setWorkspace({ activeThreadId: "t2" });
      return eeToolsAnswer();
    });
    await expect(ensureEeTools("/work/board", "drc")).resolves.toBe(false);
  });

  it("missing tools are installed first", async () => {
    answers = [eeToolsAnswer({}, { freerouting: "" }), eeToolsAnswer({}, { freerouting: "" }), eeToolsAnswer()];
    await refreshEeTools();
    native.eeInstall.mockResolvedValueOnce(["freerouting"]);
    await expect(ensureEeTools("/work/board", "freerouting")).resolves.toBe(true);
    expect(native.eeInstall).toHaveBeenCalledWith({ kicad: "", router: "", freerouting: "" }, "freerouting", false);
  });

  it("a failed setup keeps the draft", async () => {
    answers = [eeToolsAnswer({}, { freerouting: "" })];
    native.eeInstall.mockRejectedValueOnce("Freerouting · Missing tool release.");
    await expect(ensureEeTools("/work/board", "freerouting")).resolves.toBe(false);
    expect(toasts()).toEqual([["Setup stopped. Your draft is still here.", "error"]]);
  });

  it("a setup already running keeps the draft", async () => {
    answers = [eeToolsAnswer({}, { freerouting: "" })];
    await refreshEeTools();
    const call = held<string[]>();
    native.eeInstall.mockReturnValueOnce(call.promise);
    const running = runEeSetup(["freerouting"]);
    await expect(ensureEeTools("/work/board", "freerouting")).resolves.toBe(false);
    expect(toasts()).toEqual([["Setup is running. Send your draft when it finishes.", "info"]]);
    call.refuse("Setup stopped.");
    await running;
  });
});

describe("choosing a tool", () => {
  it("saves the chosen file, or with detect forgets it, and looks again", async () => {
    overlays.chooseFolder.mockResolvedValueOnce("/opt/freerouting/fr.jar");
    await chooseEeTool("freerouting", false);
    expect(overlays.chooseFolder).toHaveBeenCalledWith({ directory: false, multiple: false, title: "Select Freerouting or its JAR" });
    expect(getWorkspace().settings.eeTools).toEqual({ kicad: "", router: "", freerouting: "/opt/freerouting/fr.jar" });
    expect(native.eeTools).toHaveBeenLastCalledWith({ kicad: "", router: "", freerouting: "/opt/freerouting/fr.jar" });
    await chooseEeTool("freerouting", true);
    expect(getWorkspace().settings.eeTools).toEqual({ kicad: "", router: "", freerouting: "" });
  });

  it("a cancelled dialog changes nothing; a failure says Choose tool", async () => {
    overlays.chooseFolder.mockResolvedValueOnce(null);
    await chooseEeTool("kicad", false);
    expect(overlays.chooseFolder).toHaveBeenCalledWith({ directory: false, multiple: false, title: "Select kicad-cli" });
    expect(getWorkspace().settings.eeTools).toBeUndefined();
    expect(native.eeTools).not.toHaveBeenCalled();
    overlays.chooseFolder.mockRejectedValueOnce("no dialog");
    await chooseEeTool("router", false);
    expect(toasts()).toEqual([["Choose tool: no dialog", "error"]]);
  });
});
