// The empty thread's start chips as the workspace parts register them for the thread view: they
// move the thread's focus, open the dialog and hide the offer for the project.

import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetSlots, service } from "../../shell/slots";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { makeProject, makeThread } from "../../shell/testing/workspace";
import { provideProjectParts } from "../register";
import { WorkspaceStart } from "./WorkspaceStart";

let release: () => void;
beforeEach(() => {
  release = provideProjectParts();
});
afterEach(() => {
  cleanup();
  release();
  resetSlots();
  resetWorkspace();
});

const setUp = (project: Parameters<typeof makeProject>[1]) =>
  setWorkspace({
    projects: [makeProject("p", { path: "/p", name: "Shop", ...project })],
    threads: [makeThread("t", { projectId: "p" })],
    turns: { t: [] },
    activeProjectId: "p",
    activeThreadId: "t",
  });

describe("WorkspaceStart", () => {
  it("moves the thread between folders and opens the notes tab", () => {
    setUp({ folders: [{ path: "web", kind: "Next.js" }, { path: "api" }] });
    expect(service("WorkspaceStart")).toBe(WorkspaceStart);
    render(<WorkspaceStart threadId="t" />);
    fireEvent.click(screen.getByRole("button", { name: "api" }));
    expect(getWorkspace().threads[0].folder).toBe("api");
    expect(screen.getByRole("button", { name: "api" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "All folders" }));
    expect(getWorkspace().threads[0].folder).toBeUndefined();
    fireEvent.click(screen.getByRole("button", { name: "Add shared notes" }));
    expect(getWorkspace().dialog).toMatchObject({ kind: "workspace", projectId: "p", notes: true });
  });

  it("disables the folder chips while the thread runs", () => {
    setUp({ folders: [{ path: "web" }] });
    setWorkspace({ threads: [makeThread("t", { projectId: "p", status: "running" })] });
    render(<WorkspaceStart threadId="t" />);
    expect((screen.getByRole("button", { name: "web" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Manage subprojects" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("offers open suggestions and hides the offer when dismissed", () => {
    setUp({ suggestedProjects: ["web", "api"] });
    render(<WorkspaceStart threadId="t" />);
    fireEvent.click(screen.getByRole("button", { name: "2 suggested subprojects" }));
    expect(getWorkspace().dialog).toMatchObject({ kind: "workspace", projectId: "p" });
    fireEvent.click(screen.getByRole("button", { name: "Dismiss subproject suggestions" }));
    expect(getWorkspace().projects[0].hideProjectSuggestions).toBe(true);
    expect(screen.queryByRole("button", { name: "2 suggested subprojects" })).toBeNull();
  });
});
