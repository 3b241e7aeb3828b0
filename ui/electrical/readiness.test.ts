import { describe, expect, it } from "vitest";
import { eeToolsAnswer } from "./fixtures";
import { byteSize, downloadSizeText, kicadMajor, readiness, type EeTask } from "./readiness";
import type { EeTools } from "./tools";

const none = { kicad: "", router: "", freerouting: "" };
const noRouter = { router: "" };
const KICAD = "Install KiCad with the system's package manager, then check again.";
const MAC: EeTools["installable"] = ["kicad", "router", "freerouting"];

describe("readiness", () => {
  it.each<[string, EeTask, EeTools, Partial<typeof none> | undefined, boolean, "mac" | "linux", string | undefined, string[]]>([
    ["everything there", "build", eeToolsAnswer(), undefined, true, "linux", undefined, []],
    ["a saved path not found comes first", "build", eeToolsAnswer({}, { kicad: "" }), { kicad: "/opt/kicad-cli" }, true, "linux", "Check the saved path for KiCad.", []],
    ["a found router without Python", "router", eeToolsAnswer({ python: false }), undefined, true, "linux", "Python 3.15 is missing. Check the router installation.", []],
    ["a Freerouting JAR without Java", "freerouting", eeToolsAnswer({ java: false }, { freerouting: "/opt/fr.jar" }), undefined, true, "linux", "Choose the native Freerouting CLI or install Java.", []],
    ["KiCad 9 for a build", "build", eeToolsAnswer({ version: "9.0.8" }), undefined, true, "linux", "Choose KiCad 10 or later for this build.", []],
    ["an unknown KiCad version for the sample", "beacon", eeToolsAnswer({ version: null }), undefined, true, "linux", "Choose KiCad 10 or later for this build.", []],
    ["KiCad 10.0.7 (the test root's) for a build", "build", eeToolsAnswer({ version: "10.0.7" }), undefined, true, "linux", undefined, []],
    ["KiCad 9 is fine for checks", "drc", eeToolsAnswer({ version: "9.0.8" }), undefined, true, "linux", undefined, []],
    // Linux: KiCad is never installed, so a missing one stops every task that needs it, setup on or off.
    ["KiCad missing with setup on", "drc", eeToolsAnswer({ version: null }, { kicad: "" }), undefined, true, "linux", KICAD, ["kicad"]],
    ["KiCad missing with setup off", "build", eeToolsAnswer({ version: null }, { kicad: "" }), undefined, false, "linux", KICAD, ["kicad"]],
    ["KiCad missing on the Mac installs it", "drc", eeToolsAnswer({ version: null, installable: MAC }, { kicad: "" }), undefined, true, "mac", undefined, ["kicad"]],
    // No checked download in this build: no setup starts that must fail, with setup on or off.
    ["Freerouting without a checked release", "freerouting", eeToolsAnswer({ installable: ["router"] }, { freerouting: "" }), undefined, true, "linux", "Choose Freerouting in Local tools: no checked download comes with this build.", ["freerouting"]],
    ["Freerouting without a checked release, setup off", "freerouting", eeToolsAnswer({ installable: [] }, { freerouting: "" }), undefined, false, "linux", "Choose Freerouting in Local tools: no checked download comes with this build.", ["freerouting"]],
    ["setup off names what is missing", "build", eeToolsAnswer({}, noRouter), undefined, false, "linux", "Install KiCad Routing Tools in Local tools.", ["router"]],
    ["setup off on the Mac, both missing", "build", eeToolsAnswer({ version: null, installable: MAC }, { kicad: "", router: "" }), undefined, false, "mac", "Install KiCad and KiCad Routing Tools in Local tools.", ["kicad", "router"]],
    ["the router missing without Python", "router", eeToolsAnswer({ systemPython: false }, noRouter), undefined, true, "linux", "Install Python 3.15 to use the router.", ["router"]],
    ["Homebrew means nothing on Linux", "router", eeToolsAnswer({ systemPython: false, homebrew: true }, noRouter), undefined, true, "linux", "Install Python 3.15 to use the router.", ["router"]],
    ["the Mac with Homebrew", "router", eeToolsAnswer({ systemPython: false, homebrew: true }, noRouter), undefined, true, "mac", "Install the router and Python 3.15 in Local tools.", ["router"]],
    ["the Mac without Homebrew", "router", eeToolsAnswer({ systemPython: false }, noRouter), undefined, true, "mac", "Install Homebrew Python 3.15 to use the router.", ["router"]],
    ["the router missing with Python: a setup installs it", "build", eeToolsAnswer({}, noRouter), undefined, true, "linux", undefined, ["router"]],
    ["a saved router counts as present", "router", eeToolsAnswer(), { router: "/home/me/autoroute.py" }, true, "linux", undefined, []],
    ["Freerouting missing", "freerouting", eeToolsAnswer({}, { freerouting: "" }), undefined, true, "linux", undefined, ["freerouting"]],
  ])("%s", (_name, task, tools, saved, auto, on, issue, missing) => {
    const result = readiness(task, tools, saved ? { ...none, ...saved } : undefined, auto, on);
    expect(result.issue).toBe(issue);
    expect(result.missing).toEqual(missing);
  });

  it.each([["10.0.8", 10], ["9.0.8", 9], ["10", 10], ["", undefined], ["v10", undefined], [null, undefined]])("major of %j is %j", (text, major) => {
    expect(kicadMajor(text)).toBe(major);
  });
});

describe("download sizes", () => {
  it.each<[string[], Partial<EeTools>, "mac" | "linux", string]>([
    [["router", "freerouting"], {}, "linux", "87 MB download"],
    [["freerouting"], {}, "linux", "23 MB download"],
    [["kicad", "router"], {}, "mac", "1.47 GB download"],
    [["kicad", "router", "freerouting"], {}, "mac", "1.49 GB download"],
    [["router"], { systemPython: false }, "linux", "64 MB download · Python 3.15 needed"],
    [["router"], { systemPython: false }, "mac", "64 MB download · Python 3.15 via Homebrew"],
    [["freerouting"], { systemPython: false }, "linux", "23 MB download"],
  ])("%j", (tools, patch, on, text) => {
    expect(downloadSizeText(tools as never, eeToolsAnswer(patch), on)).toBe(text);
  });

  it.each([[0, "0.0 MB"], [12_345_678, "12.3 MB"], [999_999_999, "1000.0 MB"], [1_000_000_000, "1.00 GB"], [1_405_602_755, "1.41 GB"]])("%d bytes read %s", (bytes, text) => {
    expect(byteSize(bytes)).toBe(text);
  });
});
