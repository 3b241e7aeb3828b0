import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "../App";
import { setKeyPlatform } from "../keys";
import { getWorkspace, setWorkspace } from "../workspace/store";
import type { FakeNative } from "../testing/fakeNative";
import { installFrameNative, makeProject, resetFrame, stateText } from "../testing/workspace";
import { registerSidebarDialogs } from "./dialogs";

let bridge: FakeNative;
let release: () => void;

beforeEach(async () => {
  setKeyPlatform("linux");
  release = registerSidebarDialogs();
  bridge = installFrameNative({
    "state.json": stateText([makeProject("p1", { name: "shop", folders: [{ path: "web", mark: { icon: "Rocket", color: "#123456" } }] })], []),
  });
  render(<App />);
  await screen.findByRole("navigation", { name: "Projects" });
});
afterEach(() => {
  cleanup();
  release();
  bridge.restore();
  resetFrame();
});

describe("Icon picker", () => {
  it("loads on first use, searches the set and saves the chosen icon and colour", async () => {
    act(() => setWorkspace({ dialog: { kind: "projectIcon", projectId: "p1" } }));
    const search = await screen.findByLabelText("Search Lucide icons");
    expect(screen.getByRole("dialog", { name: "Project icon" })).toBeTruthy();
    expect(screen.getByText("Reset")).toHaveProperty("disabled", true);
    // A project with folders starts on the workspace icon.
    expect(screen.getByText("Folders")).toBeTruthy();
    fireEvent.change(search, { target: { value: "circuit board" } });
    expect(screen.getByRole("option", { selected: true }).getAttribute("aria-label")).toBe("Circuit Board");
    fireEvent.click(screen.getByRole("radio", { name: "#7baeff" }));
    fireEvent.keyDown(search, { key: "Enter" });
    expect(getWorkspace().projects[0].mark).toEqual({ icon: "CircuitBoard", color: "#7baeff" });
    expect(getWorkspace().dialog).toBeNull();
  });

  it("starts on a folder's stored icon and colour; Reset removes them", async () => {
    act(() => setWorkspace({ dialog: { kind: "projectIcon", projectId: "p1", path: "web" } }));
    await screen.findByLabelText("Search Lucide icons");
    expect(screen.getByRole("option", { selected: true }).getAttribute("aria-label")).toBe("Rocket");
    fireEvent.click(screen.getByText("Reset"));
    expect(getWorkspace().projects[0].folders?.[0].mark).toBeUndefined();
  });

  it("says when nothing matches", async () => {
    act(() => setWorkspace({ dialog: { kind: "projectIcon", projectId: "p1" } }));
    const search = await screen.findByLabelText("Search Lucide icons");
    fireEvent.change(search, { target: { value: "qqqqxqqq" } });
    expect(screen.getByText("No icons found")).toBeTruthy();
  });
});

describe("Default model of a folder", () => {
  it("sets the folder's model and offers to go back to the default", async () => {
    act(() => setWorkspace({ dialog: { kind: "folderModel", projectId: "p1", path: "web" } }));
    expect(screen.getByText("Choose a model for new threads in web. Existing threads keep their model.")).toBeTruthy();
    expect(screen.queryByText("Use app default")).toBeNull();
    fireEvent.change(screen.getByRole("combobox", { name: "Default model" }), { target: { value: "claude\u0000sonnet" } });
    expect(getWorkspace().projects[0].folders?.[0].preferredModel).toEqual({ provider: "claude", model: "sonnet" });
    fireEvent.click(screen.getByText("Use app default"));
    expect(getWorkspace().projects[0].folders?.[0].preferredModel).toBeUndefined();
  });
});
