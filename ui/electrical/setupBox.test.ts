import { describe, expect, it } from "vitest";
import { eeToolsAnswer } from "./fixtures";
import { allToolsReady, installButton, setupOffer } from "./setupBox";
import type { EeTools } from "./tools";

const KICAD = "Install KiCad with the system's package manager, then check again.";
// The Mac build's release list carries KiCad's disk image too.
const MAC: EeTools["installable"] = ["kicad", "router", "freerouting"];

describe("the setup box", () => {
  it.each<[string, EeTools, string | undefined, "mac" | "linux", Partial<ReturnType<typeof setupOffer>>]>([
    ["nothing missing", eeToolsAnswer(), undefined, "linux", { missing: [], installable: [], button: undefined, warning: undefined }],
    ["two tools", eeToolsAnswer({}, { router: "", freerouting: "" }), undefined, "linux", { installable: ["router", "freerouting"], button: "Install missing tools", size: "87 MB download", allowBrew: false }],
    ["one tool", eeToolsAnswer({}, { freerouting: "" }), undefined, "linux", { installable: ["freerouting"], button: "Install Freerouting", size: "23 MB download" }],
    ["after a failure", eeToolsAnswer({}, { freerouting: "" }), "Setup stopped.", "linux", { button: "Retry setup" }],
    ["KiCad is never offered on Linux", eeToolsAnswer({ version: null }, { kicad: "", freerouting: "" }), undefined, "linux", { missing: ["kicad", "freerouting"], installable: ["freerouting"], button: "Install Freerouting" }],
    ["KiCad alone: no button", eeToolsAnswer({ version: null }, { kicad: "" }), undefined, "linux", { installable: [], button: undefined }],
    ["KiCad on the Mac", eeToolsAnswer({ version: null, installable: MAC }, { kicad: "" }), undefined, "mac", { installable: ["kicad"], button: "Install KiCad", size: "1.41 GB download" }],
    ["no checked release: no setup to offer", eeToolsAnswer({ installable: ["router"] }, { freerouting: "" }), "Freerouting · Missing tool release.", "linux", { missing: ["freerouting"], installable: [], button: undefined, size: undefined }],
    [
      "the router without Python",
      eeToolsAnswer({ systemPython: false }, { router: "", freerouting: "" }),
      undefined,
      "linux",
      { needsPython: true, installable: ["freerouting"], warning: "Install Python 3.15 to use KiCad Routing Tools.", button: "Install Freerouting", allowBrew: false },
    ],
    [
      "the router without Python, Homebrew on Linux",
      eeToolsAnswer({ systemPython: false, homebrew: true }, { router: "" }),
      undefined,
      "linux",
      { installable: [], warning: "Install Python 3.15 to use KiCad Routing Tools.", allowBrew: false },
    ],
    [
      "the Mac with Homebrew installs Python too",
      eeToolsAnswer({ systemPython: false, homebrew: true }, { router: "" }),
      undefined,
      "mac",
      { installable: ["router"], warning: "Router setup also installs Python 3.15 with Homebrew.", allowBrew: true, button: "Install KiCad Routing Tools" },
    ],
  ])("%s", (_name, tools, error, on, expected) => {
    const offer: Record<string, unknown> = { ...setupOffer(tools, undefined, error, on) };
    expect(Object.fromEntries(Object.keys(expected).map((key) => [key, offer[key]]))).toEqual(expected);
  });

  it("counts a saved path as present", () => {
    expect(setupOffer(eeToolsAnswer({}, { freerouting: "" }), { kicad: "", router: "", freerouting: "/opt/fr.jar" }, undefined, "linux").missing).toEqual([]);
  });

  it.each<[string, EeTools, boolean]>([
    ["all found and runnable", eeToolsAnswer(), true],
    ["no KiCad version", eeToolsAnswer({ version: null }), false],
    ["no Python for the router", eeToolsAnswer({ python: false }), false],
    ["a JAR without Java", eeToolsAnswer({ java: false }, { freerouting: "/opt/fr.jar" }), false],
    ["a JAR with Java", eeToolsAnswer({}, { freerouting: "/opt/fr.jar" }), true],
    ["Freerouting missing", eeToolsAnswer({}, { freerouting: "" }), false],
  ])("all-clear: %s", (_name, tools, ready) => {
    expect(allToolsReady(tools)).toBe(ready);
  });
});

describe("install buttons", () => {
  it.each<[string, "kicad" | "router" | "freerouting", EeTools | undefined, boolean, "mac" | "linux", Partial<ReturnType<typeof installButton>>]>([
    ["KiCad on Linux", "kicad", eeToolsAnswer({}, { kicad: "" }), false, "linux", { label: "Install", disabled: true, tooltip: KICAD, name: "Install · KiCad" }],
    ["Freerouting", "freerouting", eeToolsAnswer({}, { freerouting: "" }), false, "linux", { label: "Install", disabled: false, tooltip: "23 MB download", name: "Install · Freerouting" }],
    ["Freerouting during a setup", "freerouting", eeToolsAnswer({}, { freerouting: "" }), true, "linux", { disabled: true }],
    ["before the tools are known", "freerouting", undefined, false, "linux", { disabled: true }],
    ["the router with Python", "router", eeToolsAnswer({}, { router: "" }), false, "linux", { label: "Install", disabled: false, tooltip: "64 MB download" }],
    ["the router without Python", "router", eeToolsAnswer({ systemPython: false }, { router: "" }), false, "linux", { label: "Install", disabled: true, tooltip: "Install Python 3.15 first" }],
    ["the router without Python, Linuxbrew present", "router", eeToolsAnswer({ systemPython: false, homebrew: true }, { router: "" }), false, "linux", { label: "Install", disabled: true, allowBrew: false }],
    ["the Mac's router with Homebrew", "router", eeToolsAnswer({ systemPython: false, homebrew: true }, { router: "" }), false, "mac", { label: "Install with Python", name: "Install with Python · KiCad Routing Tools", disabled: false, allowBrew: true, tooltip: "64 MB download · Python 3.15 via Homebrew" }],
    ["the Mac's router without Homebrew", "router", eeToolsAnswer({ systemPython: false }, { router: "" }), false, "mac", { disabled: true, tooltip: "Install Homebrew Python 3.15 first" }],
    ["KiCad on the Mac", "kicad", eeToolsAnswer({ installable: MAC }, { kicad: "" }), false, "mac", { disabled: false, tooltip: "1.41 GB download" }],
    ["Freerouting without a checked release", "freerouting", eeToolsAnswer({ installable: ["router"] }, { freerouting: "" }), false, "linux", { disabled: true, tooltip: "No checked download of Freerouting comes with this build. Choose one you have." }],
  ])("%s", (_name, tool, tools, running, on, expected) => {
    expect(installButton(tool, tools, running, on)).toMatchObject(expected);
  });
});
