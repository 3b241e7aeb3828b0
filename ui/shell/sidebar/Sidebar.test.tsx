import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "../App";
import { setKeyPlatform } from "../keys";
import { registerFrameServices } from "../overlays";
import type { Project, Thread } from "../workspace/records";
import { provideServices } from "../slots";
import { getWorkspace } from "../workspace/store";
import type { FakeNative } from "../testing/fakeNative";
import { installFrameNative, makeProject, makeThread, stateText, resetFrame } from "../testing/workspace";
import { resetMissingFolders } from "./missingFolders";

let bridge: FakeNative;
let questions: string[];
let answer: boolean;

async function mount(projects: Project[], threads: Thread[], extra: Record<string, unknown> = {}) {
  bridge = installFrameNative({ "state.json": stateText(projects, threads, extra) });
  bridge.handlers.fs_exists = ({ path }) => [path !== "/work/gone", true];
  const view = render(<App />);
  await screen.findByRole("navigation", { name: "Projects" });
  // The frame registers its own services at mount; answer its questions from the test.
  registerFrameServices({
    confirmDialog: async (message) => {
      questions.push(message);
      return answer;
    },
  });
  return view;
}

const rows = () => [...document.querySelectorAll(".thread-row .thread-name")].map((element) => element.textContent);

beforeEach(() => {
  setKeyPlatform("linux");
  questions = [];
  answer = true;
});
afterEach(() => {
  cleanup();
  bridge.restore();
  resetFrame();
  resetMissingFolders();
});

describe("Sidebar", () => {
  it("shortens a long list to eight and grows it on demand", async () => {
    const threads = Array.from({ length: 10 }, (_, i) => makeThread(`t${i}`, { title: `Thread ${i}`, updatedAt: 100 - i }));
    await mount([makeProject("p1")], threads);
    expect(rows()).toHaveLength(8);
    fireEvent.click(screen.getByText("Show 2 more"));
    expect(rows()).toHaveLength(10);
    fireEvent.click(screen.getByText("Show less"));
    expect(rows()).toHaveLength(8);
  });

  it("filters to running threads and offers to show all when there are none", async () => {
    await mount([makeProject("p1")], [makeThread("t1")]);
    fireEvent.click(screen.getByText("Projects", { selector: ".filter-button" }));
    fireEvent.click(screen.getByRole("menuitemcheckbox", { name: "Running" }));
    const reset = screen.getByText("No running threads. Show all");
    fireEvent.click(reset);
    expect(rows()).toEqual(["t1"]);
  });

  it("renames a thread in place: Return keeps the trimmed title, Escape the old one", async () => {
    await mount([makeProject("p1")], [makeThread("t1", { title: "Old" })]);
    fireEvent.doubleClick(screen.getByText("Old", { selector: ".thread-name" }));
    const field = screen.getByLabelText("Thread title");
    fireEvent.change(field, { target: { value: "  New name  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(getWorkspace().threads[0]).toMatchObject({ title: "New name", titleSet: true });
    fireEvent.doubleClick(screen.getByText("New name", { selector: ".thread-name" }));
    fireEvent.change(screen.getByLabelText("Thread title"), { target: { value: "Dropped" } });
    fireEvent.keyDown(screen.getByLabelText("Thread title"), { key: "Escape" });
    expect(getWorkspace().threads[0].title).toBe("New name");
  });

  it("deletes a thread from its menu after asking", async () => {
    await mount([makeProject("p1")], [makeThread("t1", { title: "Doomed" }), makeThread("t2")]);
    fireEvent.contextMenu(screen.getByText("Doomed", { selector: ".thread-name" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete thread" }));
    await waitFor(() => expect(getWorkspace().threads.map((entry) => entry.id)).toEqual(["t2"]));
    expect(questions).toEqual(["Delete “Doomed”?"]);
  });

  it("tells where a worktree stays, and refuses while its files are unsaved", async () => {
    const worktree = { path: "/wt/feature", branch: "feature" };
    await mount([makeProject("p1")], [makeThread("t1", { title: "Feature", worktree })]);
    provideServices({ hasUnsavedEdits: (folder) => folder === "/wt/feature" });
    fireEvent.contextMenu(screen.getByText("Feature", { selector: ".thread-name" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete thread" }));
    await waitFor(() => expect(getWorkspace().toasts.map((entry) => entry.text)).toEqual(["Save or close the files in this worktree first"]));
    act(() => void provideServices({ hasUnsavedEdits: () => false }));
    answer = false;
    fireEvent.contextMenu(screen.getByText("Feature", { selector: ".thread-name" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete thread" }));
    await waitFor(() => expect(questions).toEqual(["Delete “Feature”? Its worktree at /wt/feature stays on disk."]));
    expect(getWorkspace().threads).toHaveLength(1);
  });

  it("removes a project after asking, and moves projects with the menu", async () => {
    await mount([makeProject("p1", { name: "first" }), makeProject("p2", { name: "second" })], []);
    fireEvent.click(screen.getByLabelText("Manage second"));
    expect(screen.getByRole("menuitem", { name: "Move down" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("menuitem", { name: "Move up" }));
    expect(getWorkspace().projects.map((project) => project.name)).toEqual(["second", "first"]);
    fireEvent.contextMenu(screen.getByText("first", { selector: ".project-name" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Remove from Brindlex" }));
    await waitFor(() => expect(getWorkspace().projects.map((project) => project.name)).toEqual(["second"]));
    expect(questions).toEqual(["Remove first and all of its threads from Brindlex? Your files will stay on disk."]);
  });

  it("names folders by their last component unless two share it", async () => {
    const project = makeProject("p1", { folders: [{ path: "apps/web" }, { path: "legacy/web" }, { path: "services/api" }] });
    await mount([project], [makeThread("t1", { folder: "services/api" })]);
    expect(screen.getByText("apps/web")).toBeTruthy();
    expect(screen.getByText("legacy/web")).toBeTruthy();
    expect(screen.getByText("api")).toBeTruthy();
  });

  it("marks a project whose folder is gone, and still lists its threads", async () => {
    await mount([{ ...makeProject("p1"), path: "/work/gone" }], [makeThread("t1", { title: "Still here" })]);
    expect(await screen.findByLabelText("Folder missing")).toBeTruthy();
    expect(rows()).toEqual(["Still here"]);
  });

  it("opens a thread on click and on Return, and a project with a click on its row", async () => {
    await mount([makeProject("p1")], [makeThread("t1", { title: "One" }), makeThread("t2", { title: "Two" })]);
    fireEvent.click(screen.getByText("One", { selector: ".thread-name" }));
    expect(getWorkspace().activeThreadId).toBe("t1");
    const two = screen.getByText("Two", { selector: ".thread-name" }).closest(".thread-row")!;
    fireEvent.keyDown(two, { key: "Enter" });
    expect(getWorkspace().activeThreadId).toBe("t2");
    fireEvent.click(screen.getByText("p1", { selector: ".project-name" }));
    expect(getWorkspace().activeThreadId).toBeUndefined();
    expect(screen.getByText("Project overview")).toBeTruthy();
  });

  it("drives its menus with the keyboard", async () => {
    await mount([makeProject("p1")], [makeThread("t1", { title: "Pin me" })]);
    fireEvent.contextMenu(screen.getByText("Pin me", { selector: ".thread-name" }));
    const menu = screen.getByRole("menu");
    // Rename is first; Down moves to Pin.
    fireEvent.keyDown(window, { key: "ArrowDown" });
    fireEvent.keyDown(window, { key: "ArrowDown" });
    expect(within(menu).getByRole("menuitem", { name: "Pin" }).className).toContain("highlight");
    fireEvent.keyDown(window, { key: "Enter" });
    expect(getWorkspace().threads[0].pinned).toBe(true);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
