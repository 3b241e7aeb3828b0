import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetSaveScheduler, useLatestTurns } from "../../shell/workspace/persist";
import type { Thread } from "../../shell/workspace/records";
import { provideServices } from "../../shell/slots";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { provideBrowser } from "../../browser/register";
import { setBrowser } from "../../browser/store";
import { FAKE_TIMERS, installFakeNative, type FakeNative } from "../../shell/testing/fakeNative";
import type { Turn } from "../../shell/workspace/turnRecords";

vi.mock("../run/runtime", () => ({ queueOrSend: vi.fn() }));

import { ThreadView } from "./ThreadView";
import { mountForFind, useFindTarget } from "./findTarget";
import { TURN_WINDOW } from "./transforms";

let bridge: FakeNative;
const THREAD: Thread = {
  id: "t1", projectId: "p1", title: "Long", createdAt: 1, updatedAt: 1, provider: "claude", model: "", effort: "", access: "auto", sessions: {}, status: "idle",
};
const turn = (n: number, text = `reply ${n}`): Turn => ({
  id: `run${n}`, prompt: `ask ${n}`, provider: "claude", model: "", effort: "", access: "auto", startedAt: 1, endedAt: 2, status: "done",
  items: [{ kind: "text", id: `run${n}:0`, text }],
});
const mounted = (container: HTMLElement) => [...container.querySelectorAll("[data-turn]")].map((el) => el.getAttribute("data-turn"));

beforeEach(() => {
  vi.useFakeTimers(FAKE_TIMERS);
  resetWorkspace();
  resetSaveScheduler();
  bridge = installFakeNative();
  // jsdom lays nothing out and has no element scrolling.
  Element.prototype.scrollTo = function (this: Element, options?: ScrollToOptions | number) {
    if (typeof options === "object" && options.top !== undefined) this.scrollTop = options.top;
  } as Element["scrollTo"];
  setWorkspace({
    loaded: true,
    projects: [{ id: "p1", name: "app", path: "/work/app", addedAt: 1 }],
    threads: [THREAD],
    activeProjectId: "p1",
    activeThreadId: "t1",
    turns: { t1: Array.from({ length: 40 }, (_, n) => turn(n)) },
  });
});
afterEach(() => {
  cleanup();
  bridge.restore();
  resetSaveScheduler();
  vi.useRealTimers();
});

// The list as a real layout would have it: 800 px visible, scrolled to `top`.
function layOut(list: HTMLElement, top: number) {
  Object.defineProperty(list, "clientHeight", { configurable: true, value: 800 });
  Object.defineProperty(list, "scrollHeight", { configurable: true, value: 100_000 });
  list.scrollTop = top;
}

describe("a long thread", () => {
  it("opens on its latest turns", () => {
    const { container } = render(<ThreadView />);
    expect(mounted(container)).toEqual(Array.from({ length: TURN_WINDOW.first }, (_, i) => `run${40 - TURN_WINDOW.first + i}`));
  });

  it("mounts earlier turns as the list nears its top, and none while far from it", async () => {
    const { container } = render(<ThreadView />);
    const list = container.querySelector(".message-list") as HTMLElement;
    layOut(list, 50_000);
    await act(async () => list.dispatchEvent(new Event("scroll")));
    expect(mounted(container)).toHaveLength(TURN_WINDOW.first);
    layOut(list, 100);
    await act(async () => list.dispatchEvent(new Event("scroll")));
    expect(mounted(container)[0]).toBe(`run${40 - TURN_WINDOW.first - TURN_WINDOW.step}`);
  });

  it("mounts no earlier turns when find opens, and the one find asks for above the others", async () => {
    const { container } = render(<ThreadView />);
    const opened = mounted(container);
    await act(async () => window.dispatchEvent(new Event("brindlex:find")));
    for (let i = 0; i < 10; i++) await act(async () => undefined);
    expect(mounted(container)).toEqual(opened);
    act(() => mountForFind("t1", "run7"));
    expect(mounted(container)).toEqual(["run7", ...opened]);
    // Its view above the mounted turns mounts nothing more.
    for (let i = 0; i < 10; i++) await act(async () => undefined);
    expect(mounted(container)).toEqual(["run7", ...opened]);
    act(() => useFindTarget.setState({ target: undefined }));
  });

  it("shows a streamed change of the latest turn, and a new turn below the mounted ones", () => {
    const { container } = render(<ThreadView />);
    const turns = Array.from({ length: 39 }, (_, n) => turn(n));
    act(() => setWorkspace({ turns: { t1: [...turns, turn(39, "reply 39, more")] } }));
    expect(container.querySelector('[data-turn="run39"]')?.textContent).toContain("reply 39, more");
    act(() => setWorkspace({ turns: { t1: [...turns, turn(39), turn(40)] } }));
    expect(mounted(container)).toEqual(Array.from({ length: TURN_WINDOW.first + 1 }, (_, i) => `run${40 - TURN_WINDOW.first + i}`));
  });
});

describe("a thread that is opening", () => {
  const all = Array.from({ length: 40 }, (_, n) => turn(n));

  beforeEach(() => {
    setWorkspace({ turns: {} });
    useLatestTurns.setState({ t1: all.slice(-24) });
  });

  it("shows the latest turns at the end, and keeps them in place when the whole thread arrives", async () => {
    const { container } = render(<ThreadView />);
    expect(mounted(container)).toEqual(["run38", "run39"]);
    // Find opens on the latest turns (it counts once the whole thread is there).
    await act(async () => window.dispatchEvent(new Event("brindlex:find")));
    expect(container.querySelector(".find-bar")).not.toBeNull();
    const list = container.querySelector(".message-list") as HTMLElement;
    const shown = container.querySelector('[data-turn="run39"]');
    // The reader scrolls up meanwhile: the whole thread's arrival must not pull the view back down.
    layOut(list, 50_000);
    fireEvent.wheel(list, { deltaY: -100 });
    await act(async () => list.dispatchEvent(new Event("scroll")));
    act(() => {
      useLatestTurns.setState({}, true);
      setWorkspace({ turns: { t1: all } });
    });
    expect(mounted(container).slice(-2)).toEqual(["run38", "run39"]);
    expect(container.querySelector('[data-turn="run39"]')).toBe(shown);
    expect(list.scrollTop).toBe(50_000);
    expect(container.querySelector(".find-bar")).not.toBeNull();
    // Scrolling to the top then reaches the first turn of the whole thread.
    for (let i = 0; i < 20 && mounted(container)[0] !== "run0"; i++) {
      layOut(list, 0);
      await act(async () => list.dispatchEvent(new Event("scroll")));
    }
    expect(mounted(container)).toEqual(all.map((entry) => entry.id));
  });

  it("mounts earlier turns of the latest ones while the rest is on its way", async () => {
    const { container } = render(<ThreadView />);
    const list = container.querySelector(".message-list") as HTMLElement;
    for (let i = 0; i < 10; i++) {
      layOut(list, 0);
      await act(async () => list.dispatchEvent(new Event("scroll")));
    }
    expect(mounted(container)).toEqual(all.slice(-24).map((entry) => entry.id));
  });
});

describe("a turn's tool calls", () => {
  it("shows a to-do call on its own, expanded, between grouped calls", () => {
    const items: Turn["items"] = [
      { kind: "tool", id: "r:1", name: "Bash", input: { command: "ls" }, status: "done" },
      { kind: "tool", id: "r:2", name: "TodoWrite", input: { todos: [{ content: "Write the test", status: "in_progress", activeForm: "Writing the test" }] }, status: "done" },
      { kind: "tool", id: "r:3", name: "Read", input: { file_path: "/work/app/a.ts" }, status: "done" },
    ];
    setWorkspace({ turns: { t1: [{ ...turn(0), items }] } });
    const { container } = render(<ThreadView />);
    const groups = [...container.querySelectorAll(".tool-group")];
    expect(groups).toHaveLength(3);
    expect(groups[1].querySelector(".todo-list")?.textContent).toContain("Writing the test");
  });
});

describe("an empty thread", () => {
  it("draws the workspace start that the workspace parts provide, for this thread", () => {
    setWorkspace({ turns: { t1: [] } });
    const { container } = render(<ThreadView />);
    expect(container.querySelector(".start-probe")).toBeNull();
    const release = provideServices({ WorkspaceStart: ({ threadId }) => <div className="start-probe">{threadId}</div> });
    try {
      const { container: again } = render(<ThreadView />);
      expect(again.querySelector(".empty-thread .start-probe")?.textContent).toBe("t1");
    } finally {
      release();
    }
  });
});

// The browser keeps the screenshots, registered as the entry registers it.
provideBrowser();

describe("a browser capture", () => {
  it("enlarges in the image dialog", () => {
    setBrowser({ captures: { threadId: "t1", runId: "run39", shots: [{ kind: "browserShot", id: "c1", position: 1, image: "/9j/AAAA" }] } });
    render(<ThreadView />);
    fireEvent.click(screen.getByAltText("Enlarge browser screenshot"));
    expect(getWorkspace().dialog).toEqual({ kind: "image", image: "data:image/jpeg;base64,/9j/AAAA", name: "Browser screenshot" });
    setBrowser({ captures: undefined });
  });
});
