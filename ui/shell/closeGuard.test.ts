import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { closeQuestion, guardClose, resetCloseGuard } from "./closeGuard";
import { registerFrameServices } from "./overlays";
import { resetSaveScheduler } from "./workspace/persist";
import { provideServices, resetSlots } from "./slots";
import { resetWorkspace, setWorkspace } from "./workspace/store";
import { installFakeNative, NativeFailure, settle, type FakeNative } from "./testing/fakeNative";
import type { Thread } from "./workspace/records";

const running: Thread = {
  id: "t",
  projectId: "p",
  title: "Work",
  createdAt: 0,
  updatedAt: 0,
  provider: "claude",
  model: "",
  effort: "",
  access: "auto",
  sessions: {},
  status: "running",
};

function request() {
  let prevented = false;
  return {
    preventDefault: () => {
      prevented = true;
    },
    get defaultPrevented() {
      return prevented;
    },
  };
}

let bridge: FakeNative;
let answers: boolean[];
let asked: { message: string; options: unknown }[];
let release: () => void;

beforeEach(() => {
  bridge = installFakeNative();
  answers = [];
  asked = [];
  release = registerFrameServices({
    confirmDialog: async (message, options) => {
      asked.push({ message, options });
      return answers.shift() ?? false;
    },
  });
  setWorkspace({ loaded: true });
});

afterEach(() => {
  release();
  bridge.restore();
  resetSaveScheduler();
  resetWorkspace();
  resetSlots();
  resetCloseGuard();
});

describe("closeQuestion", () => {
  it.each([
    [false, false, undefined],
    [true, false, "Your unsaved edits will be lost. Close Brindlex?"],
    [false, true, "Running tasks will stop. Close Brindlex?"],
    [true, true, "Your unsaved edits will be lost. Running tasks will stop. Close Brindlex?"],
  ])("edits %s, tasks %s", (edits, tasks, expected) => {
    expect(closeQuestion(edits, tasks)).toBe(expected);
  });
});

describe("guardClose", () => {
  it("closes without asking when nothing is pending, after writing the workspace", async () => {
    const close = request();
    await guardClose(close);
    expect(close.defaultPrevented).toBe(false);
    expect(asked).toEqual([]);
    expect(bridge.callsOf("store_write").map((call) => (call.args as { name: string }).name)).toEqual(["state.json"]);
  });

  it("asks with a running thread and unsaved edits; No keeps the window and the next close asks again", async () => {
    setWorkspace({ threads: [running] });
    provideServices({ hasUnsavedEdits: () => true });
    const first = request();
    await guardClose(first);
    expect(first.defaultPrevented).toBe(true);
    expect(asked[0]).toEqual({
      message: "Your unsaved edits will be lost. Running tasks will stop. Close Brindlex?",
      options: { title: "Close window", kind: "warning" },
    });
    const second = request();
    await guardClose(second);
    expect(asked).toHaveLength(2);
    expect(bridge.callsOf("store_write")).toEqual([]);
  });

  it("counts a busy electrical session and an active Superbuild as running tasks", async () => {
    provideServices({ electricalBusy: () => true });
    await guardClose(request());
    expect(asked[0].message).toBe("Running tasks will stop. Close Brindlex?");
    resetSlots();
    setWorkspace({ buildRuns: { p: { status: "Stopping" } } });
    await guardClose(request());
    expect(asked[1].message).toBe("Running tasks will stop. Close Brindlex?");
  });

  it("refuses a second request while the first still waits for its answer", async () => {
    setWorkspace({ threads: [running] });
    let answer!: (yes: boolean) => void;
    release();
    release = registerFrameServices({ confirmDialog: () => new Promise<boolean>((resolve) => (answer = resolve)) });
    const first = request();
    const pending = guardClose(first);
    const second = request();
    await guardClose(second);
    expect(second.defaultPrevented).toBe(true);
    answer(true);
    await pending;
    expect(first.defaultPrevented).toBe(false);
  });

  it("asks again when the workspace cannot be written; Keep open keeps the window", async () => {
    bridge.handlers.store_write = () => {
      throw new NativeFailure("disk full");
    };
    const close = request();
    await guardClose(close);
    expect(asked[0]).toEqual({
      message: "Some changes couldn’t be saved. Close Brindlex anyway?",
      options: { title: "Workspace not saved", kind: "warning", okLabel: "Close anyway", cancelLabel: "Keep open" },
    });
    expect(close.defaultPrevented).toBe(true);
    answers = [true];
    const again = request();
    await guardClose(again);
    expect(again.defaultPrevented).toBe(false);
  });

  it("keeps the window open when the question itself cannot be asked", async () => {
    setWorkspace({ threads: [running] });
    release();
    release = registerFrameServices({ confirmDialog: () => Promise.reject(new Error("no dialog")) });
    const close = request();
    await expect(guardClose(close)).rejects.toThrow("no dialog");
    // The next request is handled afresh rather than refused forever.
    release();
    release = registerFrameServices({ confirmDialog: async () => true });
    const next = request();
    await guardClose(next);
    expect(next.defaultPrevented).toBe(false);
    await settle();
    vi.restoreAllMocks();
  });
});
