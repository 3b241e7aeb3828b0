// The Electrical section as the user sees it: tool rows, the setup box through a setup, and the
// projects' context switches.

import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setKeyPlatform } from "../shell/keys";
import { getWorkspace, resetWorkspace, setWorkspace } from "../shell/workspace/store";
import { eeToolsAnswer } from "./fixtures";
import { ElectricalSettings } from "./ElectricalSettings";
import { eeToolsState, resetEeToolsState, setEeToolsState } from "./toolsStore";
import type { EeTools } from "./tools";

const native = vi.hoisted(() => ({ eeTools: vi.fn(), eeInstall: vi.fn(), eeStop: vi.fn(async () => null), openUrl: vi.fn() }));
vi.mock("../shell/native/native", () => ({ directCommands: native, native: { openUrl: native.openUrl } }));

let answer: EeTools;

beforeEach(() => {
  setKeyPlatform("linux");
  resetWorkspace();
  resetEeToolsState();
  setWorkspace({
    projects: [
      { id: "p1", name: "board", path: "/work/board", addedAt: 0 },
      { id: "p2", name: "sensor", path: "/work/sensor", addedAt: 0, electrical: { enabled: true, source: "hw/sensor.kicad_pcb" } },
      { id: "p3", name: "notes", path: "/work/notes", addedAt: 0 },
    ],
    activeProjectId: "p1",
    settings: { ...getWorkspace().settings, eeAutoInstall: true },
  });
  answer = eeToolsAnswer({ version: "9.0.8", systemPython: false, routerVersion: null, freeroutingVersion: null }, { router: "", freerouting: "" });
  vi.resetAllMocks();
  native.eeTools.mockImplementation(async () => answer);
  native.eeStop.mockResolvedValue(null);
  native.openUrl.mockResolvedValue(null);
});

afterEach(cleanup);

const row = (label: string) => document.querySelector(`[data-pref="${label}"]`) as HTMLElement;

describe("the Electrical section", () => {
  it("shows each tool, what can be installed and why the router cannot", async () => {
    render(<ElectricalSettings />);
    await waitFor(() => expect(row("KiCad CLI").textContent).toContain("9.0.8"));
    expect(row("KiCad CLI").textContent).toContain("/usr/bin/kicad-cli");
    const router = screen.getByRole("button", { name: "Install · KiCad Routing Tools" });
    expect(router).toHaveProperty("disabled", true);
    expect(router.parentElement?.title).toBe("Install Python 3.15 first");
    expect(screen.getByText("Install Python 3.15 to use KiCad Routing Tools.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Install · Freerouting" })).toHaveProperty("disabled", false);
    // The box offers only Freerouting, with its size.
    expect(screen.getByRole("button", { name: "Install Freerouting" })).toBeTruthy();
    expect(screen.getByText("23 MB download")).toBeTruthy();
    expect(screen.queryByText(/Allow 7 GB/)).toBeNull();
    // The folder the app reports it uses, not a fixed one.
    expect(document.body.textContent).toContain("KiCad comes from the system's packages. The routers live in /data/electrical.");
    expect(document.body.textContent).toContain("installs it for your user account.");
  });

  it("says so when a tool's download page cannot be opened", async () => {
    native.openUrl.mockRejectedValue(new Error("No application is registered for https links"));
    render(<ElectricalSettings />);
    const downloads = await screen.findByRole("button", { name: "Freerouting downloads" });
    fireEvent.click(downloads);
    await waitFor(() => expect(getWorkspace().toasts.map((toast) => [toast.kind, toast.text])).toEqual([["error", "Could not open: No application is registered for https links"]]));
    expect(native.openUrl).toHaveBeenCalledWith(expect.stringMatching(/^https:\/\//));
  });

  it("never installs KiCad here", async () => {
    answer = eeToolsAnswer({ version: null }, { kicad: "" });
    render(<ElectricalSettings />);
    await waitFor(() => expect(row("KiCad CLI").textContent).toContain("Install KiCad with the system's package manager, then check again."));
    expect(screen.queryByRole("button", { name: /^Install (· KiCad|missing tools|KiCad)$/ })).toBeNull();
    expect(screen.getByRole("button", { name: "Choose KiCad CLI" })).toHaveProperty("disabled", false);
  });

  it("without a checked Freerouting download offers Choose… and says why, never a setup that must fail", async () => {
    answer = eeToolsAnswer({ installable: ["router"] }, { freerouting: "" });
    setEeToolsState({ setupError: "Freerouting · Missing tool release." });
    render(<ElectricalSettings />);
    await waitFor(() => expect(row("Freerouting").textContent).toContain("No checked download of Freerouting comes with this build. Choose one you have."));
    expect(screen.queryByRole("button", { name: /^(Install|Retry setup)/ })).toBeNull();
    expect(screen.queryByText(/MB download/)).toBeNull();
    expect(screen.getByRole("button", { name: "Choose Freerouting" })).toHaveProperty("disabled", false);
  });

  it("names the electrical folder only once the app said which it is", () => {
    native.eeTools.mockReturnValue(new Promise(() => undefined));
    render(<ElectricalSettings />);
    expect(document.body.textContent).not.toContain("The routers live in");
  });

  it("runs a setup with its progress, stops it and offers a retry", async () => {
    let refuse!: (failure: unknown) => void;
    native.eeInstall.mockReturnValueOnce(new Promise((_resolve, reject) => (refuse = reject)));
    render(<ElectricalSettings />);
    fireEvent.click(await screen.findByRole("button", { name: "Install Freerouting" }));
    await waitFor(() => expect(native.eeInstall).toHaveBeenCalledWith({ kicad: "", router: "", freerouting: "" }, "freerouting", false));
    act(() => setEeToolsState({ setup: { tool: "freerouting", stage: "Downloading", bytes: 11_500_000, total: 22_967_212, stopping: false } }));
    expect(screen.getByRole("status").textContent).toContain("Downloading · Freerouting");
    expect(screen.getByLabelText("Download")).toMatchObject({ value: 11_500_000, max: 22_967_212 });
    expect(screen.getByText("11.5 MB / 23.0 MB")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Check again" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Choose Freerouting" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(native.eeStop).toHaveBeenCalledWith("ee-setup");
    expect(screen.getByText("Stopping setup…")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Stop" })).toHaveProperty("disabled", true);
    await act(async () => refuse("Setup stopped."));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Setup stopped."));
    expect(screen.getByRole("button", { name: "Retry setup" })).toBeTruthy();
  });

  it("shows the installed router's version after a setup", async () => {
    answer = eeToolsAnswer({}, { router: "" });
    native.eeInstall.mockImplementationOnce(async () => {
      answer = eeToolsAnswer();
      return ["router"];
    });
    render(<ElectricalSettings />);
    fireEvent.click(await screen.findByRole("button", { name: "Install KiCad Routing Tools" }));
    await waitFor(() => expect(row("KiCad Routing Tools").textContent).toContain("0.24.18"));
    expect(getWorkspace().toasts.map((toast) => toast.text)).toEqual(["KiCad Routing Tools installed"]);
    expect(screen.getByText("KiCad and both routers are available")).toBeTruthy();
  });

  it("a saved path not found reads Check path and can be forgotten", async () => {
    setWorkspace({ settings: { ...getWorkspace().settings, eeTools: { kicad: "", router: "/home/me/KRT/py_router/autoroute.py", freerouting: "" } } });
    render(<ElectricalSettings />);
    await waitFor(() => expect(row("KiCad Routing Tools").textContent).toContain("Check path"));
    expect(row("KiCad Routing Tools").textContent).toContain("/home/me/KRT/py_router/autoroute.py");
    fireEvent.click(screen.getByRole("button", { name: "Detect KiCad Routing Tools automatically" }));
    await waitFor(() => expect(getWorkspace().settings.eeTools?.router).toBe(""));
  });

  it("a failed look shows its text", async () => {
    native.eeTools.mockRejectedValue("kicad-cli took too long to respond");
    render(<ElectricalSettings />);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("kicad-cli took too long to respond"));
    expect(eeToolsState().tools).toBeUndefined();
  });

  it("lists the active project and the projects with a profile, each with its switch", async () => {
    render(<ElectricalSettings />);
    const board = screen.getByRole("switch", { name: "EE context for board" });
    expect(screen.getByRole("switch", { name: "EE context for sensor" }).getAttribute("aria-checked")).toBe("true");
    expect(screen.queryByRole("switch", { name: "EE context for notes" })).toBeNull();
    expect(document.body.textContent).toContain("hw/sensor.kicad_pcb");
    fireEvent.click(board);
    expect(getWorkspace().projects[0].electrical).toEqual({ enabled: true });
  });

  it("the automatic setup switch flips the setting", async () => {
    render(<ElectricalSettings />);
    fireEvent.click(await screen.findByRole("switch", { name: "Install missing tools on first use" }));
    expect(getWorkspace().settings.eeAutoInstall).toBe(false);
  });
});
