import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "./App";
import { deliverEvent } from "./native/events";
import { setKeyPlatform } from "./keys";
import { registerDialog } from "./slots";
import { getWorkspace } from "./workspace/store";
import { prefetchWorkspace } from "./workspace/persist";
import { settle, type FakeNative } from "./testing/fakeNative";
import { installFrameNative, makeProject, makeThread, stateText, resetFrame } from "./testing/workspace";

let bridge: FakeNative | undefined;
beforeEach(() => setKeyPlatform("linux"));
afterEach(() => {
  cleanup();
  bridge?.restore();
  resetFrame();
});

describe("App", () => {
  it("shows the welcome screen for an empty workspace and saves it as version 5", async () => {
    bridge = installFrameNative();
    render(<App />);
    expect(await screen.findByRole("heading", { name: "Brindlex" })).toBeTruthy();
    expect(screen.getByText("Open a project or drop a folder here.")).toBeTruthy();
    expect(screen.getByText("Add a folder to begin")).toBeTruthy();
    await waitFor(() => expect(bridge!.files.get("state.json")).toMatch(/^\{"v":5,/), { timeout: 2000 });
    expect(document.documentElement.dataset.theme).toBe("orbit");
    expect(document.documentElement.style.getPropertyValue("--fs")).toBe("14px");
  });

  it("shows the recovery screen for a damaged file and never writes over it", async () => {
    bridge = installFrameNative({ "state.json": "{not json" });
    render(<App />);
    expect(await screen.findByText("Couldn’t open the workspace")).toBeTruthy();
    expect(screen.getByText("Your saved projects and threads are unchanged.")).toBeTruthy();
    fireEvent.click(screen.getByText("Try again"));
    await settle();
    expect(bridge.files.get("state.json")).toBe("{not json");
    expect(bridge.callsOf("store_write")).toEqual([]);
    // Once the file is readable again, Try again opens the workspace.
    bridge.files.set("state.json", stateText([makeProject("p1")], []));
    fireEvent.click(screen.getByText("Try again"));
    expect(await screen.findByText("p1")).toBeTruthy();
  });

  it("draws the workspace in its first commit when the reads sent ahead have come, and the boot screen otherwise", async () => {
    bridge = installFrameNative({ "state.json": stateText([makeProject("p1")], []) });
    prefetchWorkspace();
    await settle();
    // render() returns once the first commit is in the document.
    render(<App />);
    expect(document.querySelector(".boot-screen")).toBeNull();
    expect(screen.getByText("p1")).toBeTruthy();
    // Reads still on their way: the boot screen until they come, then the same workspace.
    cleanup();
    resetFrame();
    bridge.restore();
    bridge = installFrameNative({ "state.json": stateText([makeProject("p2")], []) });
    prefetchWorkspace();
    render(<App />);
    expect(document.querySelector(".boot-screen")).not.toBeNull();
    expect(await screen.findByText("p2")).toBeTruthy();
    expect(bridge.callsOf("store_read")).toHaveLength(1);
  });

  it("hides what no area provides and shows it once registered", async () => {
    bridge = installFrameNative();
    render(<App />);
    await screen.findByRole("heading", { name: "Brindlex" });
    expect(screen.queryByText("Clone repository")).toBeNull();
    expect(screen.queryByText("Settings")).toBeNull();
    act(() => {
      registerDialog("clone", () => <div role="dialog">clone</div>);
      registerDialog("settings", () => <div role="dialog">settings</div>);
    });
    fireEvent.click(screen.getByText("Clone repository"));
    expect(screen.getByRole("dialog").textContent).toBe("clone");
  });

  it("opens the settings at General on menu://settings, when a settings dialog is there", async () => {
    bridge = installFrameNative();
    render(<App />);
    await screen.findByRole("heading", { name: "Brindlex" });
    act(() => void registerDialog("settings", ({ dialog }) => <div role="dialog">{dialog.kind === "settings" ? dialog.tab : ""}</div>));
    act(() => void deliverEvent("menu://settings", "null"));
    expect(screen.getByRole("dialog").textContent).toBe("general");
  });

  it("clears a dialog that no area shows, so it cannot block the keyboard", async () => {
    bridge = installFrameNative();
    render(<App />);
    await screen.findByRole("heading", { name: "Brindlex" });
    act(() => void deliverEvent("menu://settings", "null"));
    await waitFor(() => expect(getWorkspace().dialog).toBeNull());
  });

  it("restores the projects and threads and keeps the right panel closed", async () => {
    bridge = installFrameNative({
      "state.json": stateText([makeProject("p1", { name: "shop" })], [makeThread("t1", { title: "Checkout bug" })], {
        ui: { right: true, rightTab: "history" },
        activeThreadId: "t1",
      }),
    });
    const { container } = render(<App />);
    expect(await screen.findByText("shop", { selector: ".project-name" })).toBeTruthy();
    // In the sidebar and as the header's title.
    expect(screen.getAllByText("Checkout bug")).toHaveLength(2);
    expect(container.querySelector("aside.right")).toBeNull();
    expect(getWorkspace().ui.rightTab).toBe("files");
  });
});
