// The Tools view's Local tools section: what each row says before, without and with a tool.

import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { setKeyPlatform } from "../shell/keys";
import { getWorkspace, resetWorkspace, setWorkspace } from "../shell/workspace/store";
import { eeToolsAnswer } from "./fixtures";
import { LocalTools } from "./LocalTools";
import { resetEeToolsState, setEeToolsState } from "./toolsStore";

const openUrl = vi.hoisted(() => vi.fn());
vi.mock("../shell/native/native", () => ({ directCommands: { eeTools: vi.fn(), eeInstall: vi.fn(), eeStop: vi.fn() }, native: { openUrl } }));

beforeEach(() => {
  setKeyPlatform("linux");
  resetWorkspace();
  resetEeToolsState();
});
afterEach(cleanup);

const rows = () => [...document.querySelectorAll(".ee-local-tool-text")].map((row) => row.textContent);

it("reads Checking… until the tools are known", () => {
  render(<LocalTools />);
  expect(rows()).toEqual(["KiCad CLIChecking…", "KiCad Routing ToolsChecking…", "FreeroutingChecking…"]);
  expect(screen.queryByRole("button", { name: /^Install/ })).toBeNull();
});

it("names what to choose, a saved path to check, and the versions found", () => {
  setWorkspace({ settings: { ...getWorkspace().settings, eeTools: { kicad: "", router: "/home/me/autoroute.py", freerouting: "" } } });
  setEeToolsState({ tools: eeToolsAnswer({ version: "9.0.8", routerVersion: null }, { router: "", freerouting: "" }) });
  render(<LocalTools />);
  expect(rows()).toEqual([
    "KiCad CLI 9.0.8/usr/bin/kicad-cli",
    "KiCad Routing ToolsCheck path · /home/me/autoroute.py",
    "FreeroutingNot found · Executable or .jar",
  ]);
  // Only a tool neither found nor saved can be installed; KiCad 9 asks for refilled zones.
  expect([...document.querySelectorAll(".ee-local-tool button[aria-label^='Install']")].map((button) => button.getAttribute("aria-label"))).toEqual(["Install · Freerouting"]);
  // The compact box offers the same.
  expect(screen.getByRole("button", { name: "Install Freerouting" })).toBeTruthy();
  expect(screen.getByRole("button", { name: "Use detected path" })).toBeTruthy();
  expect(screen.getByText("Refill zones and save in KiCad before checking or plotting this board.")).toBeTruthy();
});

it("says nothing of zones on KiCad 10", () => {
  setEeToolsState({ tools: eeToolsAnswer() });
  render(<LocalTools />);
  expect(screen.queryByText(/Refill zones/)).toBeNull();
});

it("says so when a tool's download page cannot be opened", async () => {
  openUrl.mockRejectedValue(new Error("No application is registered for https links"));
  setEeToolsState({ tools: eeToolsAnswer() });
  render(<LocalTools />);
  fireEvent.click(screen.getByRole("button", { name: "KiCad CLI downloads" }));
  await waitFor(() => expect(getWorkspace().toasts.map((toast) => [toast.kind, toast.text])).toEqual([["error", "Could not open: No application is registered for https links"]]));
  expect(openUrl).toHaveBeenCalledWith(expect.stringMatching(/^https:\/\//));
});

it("offers Choose… in place of an install that cannot work, and says why", () => {
  setEeToolsState({ tools: eeToolsAnswer({ installable: [] }, { kicad: "", freerouting: "" }), setupError: "Freerouting · Missing tool release." });
  render(<LocalTools />);
  expect(rows()).toEqual([
    "KiCad CLINot found · kicad-cliInstall KiCad with the system's package manager, then check again.",
    "KiCad Routing Tools 0.24.18/data/electrical/KiCadRoutingTools-0.24.18/plugins/py_router/autoroute.py",
    "FreeroutingNot found · Executable or .jarNo checked download of Freerouting comes with this build. Choose one you have.",
  ]);
  expect(screen.queryByRole("button", { name: /^(Install|Retry setup)/ })).toBeNull();
  expect(screen.getByRole("button", { name: "Choose Freerouting" })).toBeTruthy();
  expect(screen.getByRole("button", { name: "Choose KiCad CLI" })).toBeTruthy();
  // One way to choose per row: the icon of the same action gives way.
  expect(screen.queryByRole("button", { name: "Choose Executable or .jar" })).toBeNull();
  expect(screen.getByRole("button", { name: "Choose py_router/autoroute.py" })).toBeTruthy();
});
