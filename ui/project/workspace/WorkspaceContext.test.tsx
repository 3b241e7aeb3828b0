// The context tab: the pin search over the file index (Enter toggles, no match says so), pins
// opening in the editor, and the worktree thread's note.

import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetFileTree } from "../../files/treeStore";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { installFakeNative, type FakeNative } from "../../shell/testing/fakeNative";
import { makeProject, makeThread } from "../../shell/testing/workspace";
import { WorkspaceContext } from "./WorkspaceContext";
import { provideFiles } from "../../files/register";

// The file list is the files area's, registered as the entry registers it.
provideFiles();

let bridge: FakeNative;
beforeEach(() => {
  resetFileTree();
  bridge = installFakeNative();
  bridge.handlers.fs_index = () => ["src/main.ts", "src/util/strings.ts", "README.md"];
  setWorkspace({ projects: [makeProject("p", { path: "/p", name: "Demo" })], activeProjectId: "p" });
});
afterEach(() => {
  cleanup();
  bridge.restore();
  resetWorkspace();
});

describe("WorkspaceContext", () => {
  it("pins with Enter, unpins the same file the second time, and says when nothing matches", async () => {
    render(<WorkspaceContext />);
    expect(screen.getByText("Save project decisions or build instructions for every thread in Demo.")).toBeTruthy();
    fireEvent.click(screen.getByText("Pin a file"));
    const field = screen.getByLabelText("Find a file to pin");
    await waitFor(() => expect(document.querySelectorAll(".pin-result")).toHaveLength(3));
    fireEvent.change(field, { target: { value: "strings" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(getWorkspace().projects[0].references).toEqual(["src/util/strings.ts"]);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(getWorkspace().projects[0].references).toEqual([]);
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.change(field, { target: { value: "zzqx" } });
    expect(screen.getByText("No matching files.")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Escape" });
    fireEvent.click(screen.getByText("strings.ts"));
    expect(getWorkspace().diff).toEqual({ kind: "preview", cwd: "/p", path: "/p/src/util/strings.ts" });
    expect(bridge.callsOf("fs_index")).toHaveLength(1);
  });

  it("shows a worktree thread that notes and pins stay in the main workspace", () => {
    setWorkspace({ threads: [makeThread("t", { projectId: "p", worktree: { path: "/wt/x", branch: "x" } })], activeThreadId: "t" });
    render(<WorkspaceContext />);
    expect(screen.getByText("Shared notes and pins stay in the main workspace.")).toBeTruthy();
  });
});
