import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HARNESS_CHECK_KEY } from "../shell/workspace/localKeys";
import { resetSaveScheduler } from "../shell/workspace/persist";
import { resetSlots } from "../shell/slots";
import { getWorkspace, resetWorkspace, setWorkspace } from "../shell/workspace/store";
import { installFakeNative, NativeFailure, settle, type FakeNative } from "../shell/testing/fakeNative";
import { resetToolCheck } from "../shell/native/toolCheck";
import { checkAppUpdate, harnessPassDue, resetUpdates, startUpdateScheduler, updateAgentTools, useUpdates } from "./updates";

let bridge: FakeNative;
const HOUR = 3_600_000;

beforeEach(() => {
  bridge = installFakeNative();
  bridge.handlers.env_check = () => [];
  bridge.handlers.list_apps = () => [[], []];
  bridge.handlers.update_harness = () => "Checked";
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
  bridge.restore();
  resetSaveScheduler();
  resetWorkspace();
  resetSlots();
  resetToolCheck();
  resetUpdates();
});

const running = () => setWorkspace({ threads: [{ id: "t1", status: "running" } as never] });
const toasts = () => getWorkspace().toasts.map((toast) => toast.text);

describe("checkAppUpdate", () => {
  it("passes the version text when installing, and nothing when checking", async () => {
    bridge.handlers.app_update = ({ install }) => (install === undefined ? "0.2.0" : install);
    await checkAppUpdate();
    await checkAppUpdate(useUpdates.getState().version);
    expect(bridge.callsOf("app_update").map((call) => call.args)).toEqual([{}, { install: "0.2.0" }]);
    expect(useUpdates.getState()).toMatchObject({ installed: true, app: "Quit and reopen Brindlex to use 0.2.0", version: undefined, checking: false });
    // Installed: later checks do nothing at all.
    await checkAppUpdate();
    expect(bridge.callsOf("app_update")).toHaveLength(2);
  });

  it("toasts a version once over two checks and names it both times", async () => {
    bridge.handlers.app_update = () => "0.2.0";
    await checkAppUpdate();
    await checkAppUpdate();
    expect(useUpdates.getState().app).toBe("Version 0.2.0 is available.");
    expect(toasts()).toEqual(["Brindlex 0.2.0 is available in Settings → General."]);
  });

  it.each([
    ["no newer release", () => null, "Brindlex is up to date."],
    ["a replaced release", () => { throw new NativeFailure("Release changed. Check again."); }, "Release changed. Check again."],
  ])("%s clears the known version", async (_name, answer, status) => {
    useUpdates.setState({ version: "0.2.0" });
    bridge.handlers.app_update = answer;
    await checkAppUpdate("0.2.0");
    expect(useUpdates.getState()).toMatchObject({ app: status, version: undefined, checking: false, installed: false });
    expect(toasts()).toEqual([]);
  });

  it("refuses to install while a thread runs, keeping the version and invoking nothing", async () => {
    useUpdates.setState({ version: "0.2.0" });
    running();
    await checkAppUpdate("0.2.0");
    expect(useUpdates.getState()).toMatchObject({ app: "Wait for active tasks to finish.", version: "0.2.0" });
    expect(bridge.callsOf("app_update")).toEqual([]);
  });

  it("a second call while one checks returns at once", async () => {
    let answer!: (value: string) => void;
    bridge.handlers.app_update = () => new Promise<string>((resolve) => (answer = resolve));
    const first = checkAppUpdate();
    await settle();
    expect(useUpdates.getState()).toMatchObject({ checking: true, app: "Checking…" });
    await checkAppUpdate();
    answer("0.2.0");
    await first;
    expect(bridge.callsOf("app_update")).toHaveLength(1);
  });
});

describe("updateAgentTools", () => {
  it("skips custom paths, reports each tool and stores the time", async () => {
    setWorkspace({ settings: { ...getWorkspace().settings, claudeBin: "  /opt/claude " } });
    bridge.handlers.update_harness = ({ name }) => {
      if (name === "agy") throw new NativeFailure("Not installed");
      return "Checked";
    };
    await updateAgentTools();
    expect(useUpdates.getState().harnesses).toBe("Claude Code · Custom path skipped / Codex · Checked / Antigravity · Not installed");
    expect(bridge.callsOf("update_harness").map((call) => call.args)).toEqual([{ name: "codex" }, { name: "agy" }]);
    expect(Number(localStorage.getItem(HARNESS_CHECK_KEY))).toBeGreaterThan(0);
    await settle();
    expect(bridge.callsOf("env_check").length).toBeGreaterThan(0);
  });

  it("a thread started during the pass defers the rest and stores no time", async () => {
    bridge.handlers.update_harness = ({ name }) => {
      if (name === "codex") running();
      return "Checked";
    };
    await updateAgentTools(true);
    expect(useUpdates.getState().harnesses).toBe("Claude Code · Checked / Codex · Checked / Remaining updates deferred");
    expect(localStorage.getItem(HARNESS_CHECK_KEY)).toBeNull();
    expect(useUpdates.getState().updating).toBe(false);
  });

  it("switching automatic updates off defers an automatic pass but not one from the button", async () => {
    bridge.handlers.update_harness = () => {
      setWorkspace({ settings: { ...getWorkspace().settings, autoHarnessUpdates: false } });
      return "Checked";
    };
    await updateAgentTools(true);
    expect(useUpdates.getState().harnesses).toBe("Claude Code · Checked / Remaining updates deferred");
    await updateAgentTools(false);
    expect(useUpdates.getState().harnesses).toBe("Claude Code · Checked / Codex · Checked / Antigravity · Checked");
  });

  it("refuses to start while tasks run", async () => {
    running();
    await updateAgentTools();
    expect(useUpdates.getState().harnesses).toBe("Wait for active tasks to finish.");
    expect(bridge.callsOf("update_harness")).toEqual([]);
  });
});

describe("harnessPassDue", () => {
  it.each([
    ["never run", 25 * HOUR, 0, true, true, true],
    ["exactly 24 hours", 48 * HOUR, 24 * HOUR, true, true, true],
    ["a minute short", 48 * HOUR - 60_000, 24 * HOUR, true, true, false],
    ["unreadable time", 48 * HOUR, Number.NaN, true, true, false],
    ["switched off", 48 * HOUR, 0, false, true, false],
    ["tasks running", 48 * HOUR, 0, true, false, false],
  ])("%s", (_name, now, last, automatic, idle, due) => {
    expect(harnessPassDue(now, last, automatic, idle)).toBe(due);
  });
});

describe("startUpdateScheduler", () => {
  it("outside the desktop shell schedules nothing", () => {
    expect(startUpdateScheduler()).toBeUndefined();
  });

  it.each([
    // [description, elapsed ms, app checks, tool passes]
    ["nothing before 30 seconds", 29_999, 0, 0],
    ["the first step at 30 seconds runs both on a first launch", 30_000, 1, 1],
    ["a second step six hours later checks again, tools not yet due", 30_000 + 6 * HOUR, 2, 1],
    ["the step 24 hours after the pass runs the tools again", 30_000 + 24 * HOUR, 5, 2],
  ])("%s", async (_name, elapsed, checks, passes) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearTimeout", "clearInterval", "Date"] });
    vi.setSystemTime(Date.UTC(2026, 0, 1));
    bridge.handlers.app_update = () => null;
    const stop = startUpdateScheduler(() => true)!;
    let done = 0;
    while (done < elapsed) {
      const step = Math.min(HOUR / 2, elapsed - done);
      await vi.advanceTimersByTimeAsync(step);
      done += step;
      await settle();
    }
    expect(bridge.callsOf("app_update")).toHaveLength(checks);
    expect(bridge.callsOf("update_harness")).toHaveLength(passes * 3);
    stop();
    await vi.advanceTimersByTimeAsync(7 * HOUR);
    expect(bridge.callsOf("app_update")).toHaveLength(checks);
  });

  it("with automatic checks off a step checks nothing", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearTimeout", "clearInterval", "Date"] });
    setWorkspace({ settings: { ...getWorkspace().settings, autoAppUpdates: false, autoHarnessUpdates: false } });
    const stop = startUpdateScheduler(() => true)!;
    await vi.advanceTimersByTimeAsync(7 * HOUR);
    expect(bridge.callsOf("app_update")).toEqual([]);
    expect(bridge.callsOf("update_harness")).toEqual([]);
    stop();
  });
});
