import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { loadedAfterFirstFrame } from "../frame/afterFirstFrame";
import { App } from "../App";
import { setKeyPlatform } from "../keys";
import { provideServices, registerDialog } from "../slots";
import { getWorkspace, setWorkspace } from "../workspace/store";
import type { FakeNative } from "../testing/fakeNative";
import { installFrameNative, makeProject, makeThread, stateText, resetFrame } from "../testing/workspace";

let bridge: FakeNative;

async function mount() {
  const now = Date.now();
  bridge = installFrameNative({
    "state.json": stateText(
      [makeProject("p1", { name: "shop" })],
      [
        makeThread("t1", { title: "Fix checkout", updatedAt: now - 1000 }),
        makeThread("t2", { title: "Add Apple Pay", updatedAt: now - 2000 }),
        makeThread("t3", { title: "Translate the site", updatedAt: now - 3000 }),
      ],
      { activeThreadId: "t1" },
    ),
  });
  render(<App />);
  await screen.findByRole("navigation", { name: "Projects" });
  // The window's own code loaded after its first frame: the view opens in the same frame as its key.
  await loadedAfterFirstFrame();
}

const ctrl = (key: string, extra: Record<string, unknown> = {}) => fireEvent.keyDown(document.body, { key, ctrlKey: true, ...extra });
const input = () => screen.getByRole("combobox") as HTMLInputElement;
const labels = () => [...document.querySelectorAll(".palette-item .palette-label")].map((element) => element.textContent);

beforeEach(() => setKeyPlatform("linux"));
afterEach(() => {
  cleanup();
  bridge.restore();
  resetFrame();
});

describe("Palette", () => {
  it("opens on Ctrl+K with recent threads and actions, and closes on Escape", async () => {
    await mount();
    ctrl("k");
    expect(input().placeholder).toBe("Search threads, projects, files and actions…");
    expect(document.activeElement).toBe(input());
    expect(labels().slice(0, 3)).toEqual(["Fix checkout", "Add Apple Pay", "Translate the site"]);
    expect(labels()).toContain("New thread");
    expect(screen.getAllByText("Ctrl+N").length).toBeGreaterThan(0);
    fireEvent.keyDown(input(), { key: "Escape" });
    expect(screen.queryByRole("combobox")).toBeNull();
  });

  it("takes the focus as Ctrl+P switches it, and an Escape that lands outside the field still closes it", async () => {
    await mount();
    ctrl("k");
    ctrl("p");
    expect(input().placeholder).toBe("Go to file…");
    expect(document.activeElement).toBe(input());
    input().blur();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("combobox")).toBeNull();
  });

  it("with the palette open: Ctrl+K closes it, Ctrl+P switches to files, Ctrl+N does nothing", async () => {
    await mount();
    ctrl("k");
    ctrl("n");
    expect(getWorkspace().threads).toHaveLength(3);
    ctrl("p");
    expect(input().placeholder).toBe("Go to file…");
    ctrl("k");
    expect(screen.queryByRole("combobox")).toBeNull();
  });

  it("filters as you type, moves with the arrows and runs the highlighted item on Return", async () => {
    await mount();
    ctrl("k");
    fireEvent.change(input(), { target: { value: "apple" } });
    expect(labels()[0]).toBe("Add Apple Pay");
    fireEvent.keyDown(input(), { key: "ArrowUp" });
    fireEvent.keyDown(input(), { key: "Enter" });
    expect(getWorkspace().activeThreadId).toBe("t2");
    expect(getWorkspace().palette).toBeNull();
    ctrl("k");
    fireEvent.change(input(), { target: { value: "zzzz" } });
    expect(screen.getByText("Nothing found")).toBeTruthy();
  });

  it("keeps the typed highlight when the list re-renders under a resting pointer; a real move takes it", async () => {
    await mount();
    ctrl("k");
    const rowOf = (label: string) => [...document.querySelectorAll(".palette-item")].find((row) => row.textContent?.includes(label))!;
    // The pointer rests over the third row before typing: the engine reports it there again
    // after every re-render, at the same spot.
    fireEvent.mouseMove(rowOf("Translate the site"), { screenX: 300, screenY: 200 });
    fireEvent.change(input(), { target: { value: "a" } });
    fireEvent.mouseOver(rowOf("Translate the site"), { screenX: 300, screenY: 200 });
    fireEvent.mouseMove(rowOf("Translate the site"), { screenX: 300, screenY: 200 });
    expect(document.querySelector(".palette-item.highlight")?.textContent).toContain(labels()[0]);
    fireEvent.mouseMove(rowOf("Translate the site"), { screenX: 300, screenY: 204 });
    expect(document.querySelector(".palette-item.highlight")?.textContent).toContain("Translate the site");
    fireEvent.keyDown(input(), { key: "Enter" });
    expect(getWorkspace().activeThreadId).toBe("t3");
  });

  it("lists the project's files from the file list when one is provided", async () => {
    provideServices({ projectFileList: async () => ["src/main.ts", "README.md"] });
    await mount();
    ctrl("p");
    expect(await screen.findByText("main.ts")).toBeTruthy();
    fireEvent.change(input(), { target: { value: "read" } });
    fireEvent.keyDown(input(), { key: "Enter" });
    expect(getWorkspace().diff).toEqual({ kind: "preview", cwd: "/work/p1", path: "/work/p1/README.md" });
    expect(getWorkspace().ui).toMatchObject({ right: true, rightTab: "files" });
  });

  it("lists an action only once its part of the interface is there", async () => {
    await mount();
    ctrl("k");
    expect(labels()).not.toContain("Clone from GitHub");
    fireEvent.keyDown(input(), { key: "Escape" });
    act(() => void registerDialog("clone", () => null));
    ctrl("k");
    expect(labels()).toContain("Clone from GitHub");
  });
});

describe("thread shortcuts", () => {
  it("Ctrl+1 opens the first listed thread, Ctrl+4 of three does nothing, Ctrl+] walks on", async () => {
    await mount();
    ctrl("3");
    expect(getWorkspace().activeThreadId).toBe("t3");
    ctrl("1");
    expect(getWorkspace().activeThreadId).toBe("t1");
    ctrl("4");
    expect(getWorkspace().activeThreadId).toBe("t1");
    ctrl("]");
    expect(getWorkspace().activeThreadId).toBe("t2");
    ctrl("[");
    expect(getWorkspace().activeThreadId).toBe("t1");
  });

  it("Ctrl+N starts a thread and Ctrl+B hides the sidebar; a key whose panel is absent passes through", async () => {
    await mount();
    ctrl("n");
    expect(getWorkspace().threads[0].title).toBe("New thread");
    expect(getWorkspace().activeThreadId).toBe(getWorkspace().threads[0].id);
    ctrl("b");
    expect(screen.queryByRole("navigation", { name: "Projects" })).toBeNull();
    expect(screen.getByLabelText("Show sidebar Ctrl+B")).toBeTruthy();
    const terminal = fireEvent.keyDown(document.body, { key: "j", ctrlKey: true });
    expect(terminal).toBe(true);
    expect(getWorkspace().ui.terminal).toBe(false);
  });

  it("Escape stops the running thread through the agent runtime", async () => {
    await mount();
    const stopped: string[] = [];
    provideServices({ stopThread: (id) => void stopped.push(id) });
    // A run's status comes from the agent runtime, which is not mounted here.
    act(() => setWorkspace({ threads: getWorkspace().threads.map((entry) => (entry.id === "t1" ? { ...entry, status: "running" as const } : entry)) }));
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(stopped).toEqual(["t1"]);
  });
});
