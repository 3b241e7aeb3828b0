// The files tab against a fake native side: the name rules before any command, renaming (the
// pin follows, same or empty names send nothing), trashing (unsaved edits refuse, pins and
// clean editors go), and "Show ignored files" relisting every loaded folder.

import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { registerFrameServices, type MenuItem } from "../shell/overlays";
import { getWorkspace, resetWorkspace, setWorkspace } from "../shell/workspace/store";
import { installFakeNative, type FakeNative } from "../shell/testing/fakeNative";
import { makeProject } from "../shell/testing/workspace";
import { openFile, resetEditor, updateOpenFile, useEditor } from "./EditorStore";
import { FilesPanel } from "./FilesPanel";
import { resetFileTree, useFileTree, type FsEntry } from "./treeStore";

const ROOT = "/p";
let bridge: FakeNative;
let menu: MenuItem[];
let confirmed: string[];

const entry = (path: string, isDir = false, ignored = false): FsEntry => ({ name: path.split("/").pop()!, path, isDir, size: 1, ignored });

beforeEach(() => {
  resetFileTree();
  resetEditor();
  bridge = installFakeNative();
  const listing: Record<string, FsEntry[]> = {
    "/p": [entry("/p/src", true), entry("/p/pinned.md"), entry("/p/build", true, true)],
    "/p/src": [entry("/p/src/a.ts")],
  };
  bridge.handlers.fs_list = ({ dir, showIgnored }) => (listing[String(dir)] ?? []).filter((e) => showIgnored || !e.ignored);
  bridge.handlers.fs_read = () => ({ text: "x", binary: false, size: 1, truncated: false });
  for (const name of ["fs_write_new", "fs_rename", "fs_trash"]) bridge.handlers[name] = () => null;
  setWorkspace({ projects: [makeProject("p", { path: ROOT, references: ["pinned.md", "src/a.ts"] })], toasts: [] });
  confirmed = [];
  registerFrameServices({
    openMenu: (_event, items) => void (menu = items),
    confirmDialog: async (message) => (confirmed.push(message), true),
  });
});
afterEach(() => {
  cleanup();
  bridge.restore();
  resetWorkspace();
});

const toasts = () => getWorkspace().toasts.map((t) => t.text);
const row = (path: string) => document.querySelector(`.tree-row[data-path="${path}"]`) as HTMLElement;

async function mount() {
  render(<FilesPanel cwd={ROOT} />);
  await waitFor(() => expect(row("/p/pinned.md")).toBeTruthy());
}

function choose(path: string, label: string) {
  fireEvent.contextMenu(row(path));
  const item = menu.find((i) => "label" in i && i.label === label) as Extract<MenuItem, { label: string }>;
  expect(item).toBeDefined();
  return item;
}

describe("new entries", () => {
  it.each(["a/b", ".git", ".GIT"])("refuses %j before any command", async (name) => {
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "New file" }));
    const field = screen.getByPlaceholderText("file name");
    fireEvent.change(field, { target: { value: name } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    await waitFor(() => expect(toasts()).toEqual(["Choose a name without slashes or Git metadata"]));
    expect(bridge.callsOf("fs_write_new")).toHaveLength(0);
  });

  it("creates a file and opens it in the editor at once", async () => {
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "New folder" }));
    expect(screen.getByPlaceholderText("folder name")).toBeTruthy();
    fireEvent.blur(screen.getByPlaceholderText("folder name"));
    fireEvent.click(screen.getByRole("button", { name: "New file" }));
    const field = screen.getByPlaceholderText("file name");
    fireEvent.change(field, { target: { value: "  new file.ts " } });
    fireEvent.blur(field);
    await waitFor(() => expect(getWorkspace().diff).toEqual({ kind: "preview", cwd: ROOT, path: "/p/new file.ts" }));
    expect(bridge.callsOf("fs_write_new")[0].args).toEqual({ root: ROOT, path: "/p/new file.ts", isDir: false });
  });
});

describe("rename", () => {
  async function rename(path: string, value: string) {
    act(() => choose(path, "Rename").onClick!());
    const field = document.querySelector(".tree-name-field") as HTMLInputElement;
    fireEvent.change(field, { target: { value } });
    fireEvent.blur(field);
    await act(async () => undefined);
  }

  it.each([["pinned.md"], [""], ["   "]])("sends nothing for %j", async (value) => {
    await mount();
    await rename("/p/pinned.md", value);
    expect(bridge.callsOf("fs_rename")).toHaveLength(0);
  });

  it("moves the pin with the file", async () => {
    await mount();
    await rename("/p/pinned.md", "kept ✨.md");
    await waitFor(() => expect(getWorkspace().projects[0].references).toEqual(["kept ✨.md", "src/a.ts"]));
    expect(bridge.callsOf("fs_rename")[0].args).toEqual({ root: ROOT, from: "/p/pinned.md", to: "/p/kept ✨.md" });
  });

  it("is disabled for a file with unsaved edits", async () => {
    await mount();
    await openFile(ROOT, "/p/pinned.md");
    updateOpenFile("/p/pinned.md", { dirty: true });
    expect(choose("/p/pinned.md", "Rename").disabled).toBe(true);
  });
});

describe("trash", () => {
  it("refuses while edits under the folder are unsaved", async () => {
    await mount();
    await openFile(ROOT, "/p/src/a.ts");
    updateOpenFile("/p/src/a.ts", { dirty: true });
    await act(async () => choose("/p/src", "Move to Trash").onClick!());
    expect(toasts()).toEqual(["Save or close your edits before moving this file"]);
    expect(bridge.callsOf("fs_trash")).toHaveLength(0);
  });

  it("drops the pins under the folder and closes its clean editors", async () => {
    await mount();
    await openFile(ROOT, "/p/src/a.ts");
    await act(async () => choose("/p/src", "Move to Trash").onClick!());
    await waitFor(() => expect(toasts()).toEqual(["Moved src to the Trash"]));
    expect(confirmed).toEqual(["Move src to the Trash?"]);
    expect(getWorkspace().projects[0].references).toEqual(["pinned.md"]);
    expect(useEditor.getState().open).toEqual({});
  });

  it("is disabled with a hint for a folder that holds a subproject", async () => {
    setWorkspace({ projects: [makeProject("p", { path: ROOT, folders: [{ path: "src/app" }] })] });
    await mount();
    const item = choose("/p/src", "Move to Trash");
    expect([item.disabled, item.hint]).toEqual([true, "Remove the subproject first"]);
    expect(choose("/p/src", "Rename").disabled).toBe(true);
  });
});

describe("ignored files", () => {
  it("relists every loaded folder and marks ignored entries", async () => {
    await mount();
    fireEvent.click(row("/p/src"));
    await waitFor(() => expect(row("/p/src/a.ts")).toBeTruthy());
    expect(row("/p/build")).toBeNull();
    const before = bridge.callsOf("fs_list").length;
    fireEvent.click(screen.getByRole("button", { name: "Show ignored files" }));
    await waitFor(() => expect(row("/p/build")?.className).toContain("ignored"));
    const relisted = bridge.callsOf("fs_list").slice(before).map((c) => (c.args as { dir: string }).dir);
    expect(relisted.sort()).toEqual(["/p", "/p/src"]);
  });
});

describe("a folder of many entries", () => {
  const COUNT = 1_050;
  const many = Array.from({ length: COUNT }, (_, i) => entry(`/p/many/f-${String(i).padStart(4, "0")}`, i === 700));
  let watched: { element: Element; report: (near: boolean) => void }[];

  beforeEach(() => {
    const listing = bridge.handlers.fs_list!;
    bridge.handlers.fs_list = (args) => (args.dir === "/p/many" ? many : args.dir === "/p" ? [entry("/p/many", true)] : listing(args));
    watched = [];
    // The tree's chunks ask to be told when they come near the view; the test tells them.
    globalThis.IntersectionObserver = class {
      constructor(private readonly callback: IntersectionObserverCallback) {}
      observe(element: Element) {
        watched.push({ element, report: (near) => this.callback([{ isIntersecting: near, target: element } as IntersectionObserverEntry], this as never) });
      }
      disconnect() {
        watched = watched.filter((w) => !w.element.isConnected);
      }
    } as unknown as typeof IntersectionObserver;
  });
  afterEach(() => {
    delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
  });

  async function expand() {
    render(<FilesPanel cwd={ROOT} />);
    await waitFor(() => expect(row("/p/many")).toBeTruthy());
    fireEvent.click(row("/p/many"));
    await waitFor(() => expect(row("/p/many/f-0000")).toBeTruthy());
  }
  const waiting = () => [...document.querySelectorAll<HTMLElement>(".tree-chunk-waiting")];

  it("builds the first rows at once and holds the exact height of the rest", async () => {
    await expand();
    expect(document.querySelectorAll('.tree-row[data-path^="/p/many/"]')).toHaveLength(100);
    expect(waiting().map((block) => block.style.height)).toEqual([...Array(9).fill("2400px"), "1200px"]);
    expect(row("/p/many/f-1049")).toBeNull();
  });

  it("builds a chunk as it comes near the view, and keeps it", async () => {
    await expand();
    const last = watched.find((w) => w.element === waiting().at(-1))!;
    act(() => last.report(false));
    expect(row("/p/many/f-1049")).toBeNull();
    act(() => last.report(true));
    expect(row("/p/many/f-1000")).toBeTruthy();
    expect(row("/p/many/f-1049")).toBeTruthy();
    expect(waiting()).toHaveLength(9);
  });

  it("builds the chunk of an expanded folder or of the entry being renamed", async () => {
    await expand();
    act(() => useFileTree.setState((state) => ({ open: { ...state.open, "/p/many/f-0700": true } })));
    await waitFor(() => expect(row("/p/many/f-0700")).toBeTruthy());
    expect(row("/p/many/f-0799")).toBeTruthy();
    act(() => useFileTree.setState({ renaming: "/p/many/f-0950" }));
    expect(screen.getByLabelText("Rename f-0950")).toBeTruthy();
    expect(waiting()).toHaveLength(8);
  });

  it("builds every row where the view cannot report what is near it", async () => {
    delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
    await expand();
    expect(document.querySelectorAll('.tree-row[data-path^="/p/many/"]')).toHaveLength(COUNT);
    expect(waiting()).toHaveLength(0);
  });
});
