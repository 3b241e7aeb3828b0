// The workspace dialog against a fake native side: the scan's rows, notes over the limit,
// suggestions through the one-shot of the model chosen beside the button (a list keeps only
// candidates, anything else is refused), a new folder made on disk, and a save that groups a
// project lying in a chosen folder.

import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setKeyPlatform } from "../../shell/keys";
import { registerFrameServices } from "../../shell/overlays";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { installFakeNative, type FakeNative } from "../../shell/testing/fakeNative";
import { makeProject } from "../../shell/testing/workspace";
import { WorkspaceDialog } from "./WorkspaceDialog";
import { provideRuntimeServices } from "../../agents/services";

// The helper model is the agent area's, registered as the entry registers it.
provideRuntimeServices();

let bridge: FakeNative;
let answer: string;
let asked: string[];
const folder = (path: string, kind: string | null, repo = false) => ({ path, kind, repo, markers: kind ? ["package.json"] : [] });

beforeEach(() => {
  setKeyPlatform("linux");
  bridge = installFakeNative();
  bridge.handlers.workspace_folders = () => [folder("web", "Node.js", true), folder("api", "Go"), folder("docs", null)];
  bridge.handlers.workspace_folder = ({ path, create }) => folder(String(path).replace(/^\/w\//, ""), create ? null : "Node.js");
  bridge.handlers.agent_oneshot = () => answer;
  setWorkspace({
    projects: [makeProject("w", { path: "/w", name: "Work" }), makeProject("web", { path: "/w/web", name: "web" })],
    dialog: { kind: "workspace", projectId: "w" },
  });
  asked = [];
  registerFrameServices({ confirmDialog: async (message) => (asked.push(message), true) });
});
afterEach(() => {
  cleanup();
  bridge.restore();
  resetWorkspace();
});

async function mount(notes = false) {
  const dialog = { kind: "workspace" as const, projectId: "w", notes };
  setWorkspace({ dialog });
  render(<WorkspaceDialog dialog={dialog} />);
  if (!notes) await waitFor(() => expect(screen.getByText("Suggest subprojects").hasAttribute("disabled")).toBe(false));
}

const save = () => screen.getByRole("button", { name: "Save changes Ctrl+Enter" }) as HTMLButtonElement;

describe("WorkspaceDialog", () => {
  it("disables saving for notes of 6,001 characters", async () => {
    await mount(true);
    fireEvent.change(screen.getByLabelText("Shared notes"), { target: { value: "x".repeat(6001) } });
    expect(screen.getByText("Shorten the notes by 1 characters.")).toBeTruthy();
    expect(screen.getByText("6,001 / 6,000")).toBeTruthy();
    expect(save().disabled).toBe(true);
  });

  it("keeps only candidate paths of a list answer and refuses anything else", async () => {
    await mount();
    expect(screen.getByText("Ask for suggestions or choose folders below.")).toBeTruthy();
    answer = '["api", "invented", "docs"]';
    fireEvent.click(screen.getByText("Suggest subprojects"));
    await waitFor(() => expect(getWorkspace().projects[0].suggestedProjects).toEqual(["api"]));
    expect(screen.getByText("Suggested · Go")).toBeTruthy();
    answer = '{"paths": ["web"]}';
    fireEvent.click(screen.getByText("Suggest subprojects"));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("The agent didn’t return a list of paths."));
    expect(getWorkspace().projects[0].suggestedProjects).toEqual(["api"]);
  });

  it("asks the model chosen beside the button, and is off while that model is unavailable", async () => {
    setWorkspace({
      settings: { ...getWorkspace().settings, helper: "codex" },
      tools: [
        { name: "claude", path: "/bin/claude", version: "2", promptSuggestions: false },
        { name: "codex", path: null, version: null, promptSuggestions: false },
        { name: "agy", path: null, version: null, promptSuggestions: false },
      ],
    });
    const dialog = { kind: "workspace" as const, projectId: "w" };
    render(<WorkspaceDialog dialog={dialog} />);
    await waitFor(() => expect(screen.queryByText("Looking for projects…")).toBeNull());
    const button = screen.getByText("Suggest subprojects") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    const chooser = screen.getByLabelText("Lightweight model") as HTMLSelectElement;
    // The chosen choice says it once; nothing beside it repeats it.
    expect(chooser.selectedOptions[0].textContent).toBe("Codex · Unavailable");
    expect(screen.queryByText("Codex unavailable")).toBeNull();
    expect([...chooser.options].map((option) => [option.textContent, option.disabled])).toEqual([
      ["Claude Code · haiku", false],
      ["Codex · Unavailable", true],
      ["Antigravity · Unavailable", true],
    ]);
    fireEvent.change(chooser, { target: { value: "claude" } });
    expect(getWorkspace().settings.helper).toBe("claude");
    expect(button.disabled).toBe(false);
    answer = '["web"]';
    fireEvent.click(button);
    await waitFor(() => expect(getWorkspace().projects[0].suggestedProjects).toEqual(["web"]));
    expect(bridge.callsOf("agent_oneshot")[0].args).toMatchObject({ provider: "claude", model: "haiku" });
  });

  it("makes a new folder on disk and selects it", async () => {
    await mount();
    fireEvent.click(screen.getByText("New folder"));
    const field = screen.getByPlaceholderText("Folder name");
    fireEvent.change(field, { target: { value: "../out" } });
    expect((screen.getByText("Create on disk") as HTMLButtonElement).disabled).toBe(true);
    expect(save().disabled).toBe(true);
    fireEvent.change(field, { target: { value: "tools" } });
    fireEvent.click(screen.getByText("Create on disk"));
    await waitFor(() => expect(screen.getByText("1 selected")).toBeTruthy());
    expect(bridge.callsOf("workspace_folder")[0].args).toEqual({ root: "/w", path: "tools", create: true });
  });

  it("groups the project that lies in a chosen folder after confirming", async () => {
    await mount();
    fireEvent.click(screen.getByText("All folders"));
    fireEvent.click(screen.getByText("web").closest("label")!.querySelector("input")!);
    expect(screen.getByText("Open project")).toBeTruthy();
    await act(async () => fireEvent.click(save()));
    await waitFor(() => expect(getWorkspace().dialog).toBeNull());
    expect(asked).toEqual(["Group web under Work? Existing threads will keep their messages. Agents will start new sessions at the parent folder."]);
    const projects = getWorkspace().projects;
    expect(projects.map((p) => p.id)).toEqual(["w"]);
    expect(projects[0].folders?.map((f) => [f.path, f.kind])).toEqual([["web", "Node.js"]]);
  });
});
