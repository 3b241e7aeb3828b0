// The empty thread's workspace start: the offer without folders, the chips with them, and when
// the chips are locked.

import { describe, expect, it } from "vitest";
import type { Project, Thread } from "../../shell/workspace/records";
import { workspaceStart } from "./workspaceStart";

const idle: Pick<Thread, "worktree" | "folder" | "status" | "queue" | "draft"> = { status: "idle" };
const folders = (...paths: string[]) => paths.map((path) => ({ path }));

describe("workspaceStart without folders", () => {
  it.each<[string, Partial<Project>, string | undefined]>([
    ["nothing suggested", {}, "Add subprojects"],
    ["one open suggestion", { suggestedProjects: ["web"] }, "1 suggested subproject"],
    ["dismissed ones do not count", { suggestedProjects: ["web", "api", "docs"], dismissedProjects: ["docs"] }, "2 suggested subprojects"],
    ["all dismissed", { suggestedProjects: ["web"], dismissedProjects: ["web"] }, "Add subprojects"],
    ["suggestions hidden", { suggestedProjects: ["web"], hideProjectSuggestions: true }, undefined],
  ])("%s", (_, project, label) => {
    const start = workspaceStart(project, idle);
    expect(start.kind === "offer" ? start.label : undefined).toBe(label);
  });
});

describe("workspaceStart with folders", () => {
  it("offers the whole workspace and the first eight folders, marking the thread's focus", () => {
    const paths = ["a", "b", "c", "d", "e", "f", "g", "apps/web", "web", "tenth"];
    const start = workspaceStart({ folders: folders(...paths), notes: "  " }, { ...idle, folder: "web" });
    if (start.kind !== "folders") throw new Error(start.kind);
    expect(start.chips.map((chip) => `${chip.current ? "*" : ""}${chip.label}`)).toEqual(["All folders", "a", "b", "c", "d", "e", "f", "g", "apps/web"]);
    expect(workspaceStart({ folders: folders("web"), notes: "Use pnpm" }, idle)).toMatchObject({
      chips: [{ label: "All folders", current: true }, { folder: "web", current: false }],
      notesLabel: "Shared notes",
    });
    expect(start.notesLabel).toBe("Add shared notes");
  });

  it.each<[string, Partial<Thread>, boolean]>([
    ["idle", {}, false],
    ["running", { status: "running" }, true],
    ["with a queue", { queue: [{} as never] }, true],
    ["with a shell draft", { draft: "!ls" }, true],
    ["with a Markdown image draft", { draft: "![shot](a.png)" }, false],
  ])("a thread %s: locked %s", (_, thread, locked) => {
    expect(workspaceStart({ folders: folders("web") }, { ...idle, ...thread })).toMatchObject({ kind: "folders", locked });
  });

  it("shows nothing for a worktree thread", () => {
    const worktree = { path: "/wt/x", branch: "x" };
    expect(workspaceStart({ folders: folders("web") }, { ...idle, worktree }).kind).toBe("none");
    expect(workspaceStart({}, { ...idle, worktree }).kind).toBe("none");
  });
});
