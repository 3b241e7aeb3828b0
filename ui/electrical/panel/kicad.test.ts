// Which file Open in KiCad opens, and how it asks the native side and reports a failure.

import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ElectricalProfile } from "../../shell/workspace/records";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import type { PanelFile } from "./files";
import { kicadFileOf, openInKicad } from "./kicad";
import { resetPanel, updateSession } from "./store";

const native = vi.hoisted(() => ({ eeOpenKicad: vi.fn() }));
vi.mock("../../shell/native/native", () => ({ directCommands: native, native: {} }));

const files = (...paths: string[]): PanelFile[] => paths.map((path) => ({ path, size: 1, modified: 1 }));

beforeEach(() => {
  resetWorkspace();
  resetPanel();
  vi.resetAllMocks();
});

describe("the file Open in KiCad opens", () => {
  it.each<[string, Partial<ElectricalProfile>, string | undefined, string[], string | undefined]>([
    ["the chosen board", { source: "hw/a.kicad_pcb" }, undefined, [], "hw/a.kicad_pcb"],
    ["the chosen schematic", { source: "hw/a.kicad_sch" }, "hw/b.kicad_pcb", [], "hw/a.kicad_sch"],
    ["the last drawing while a table is chosen", { source: "bom.csv" }, "hw/b.kicad_pcb", ["x.kicad_pro"], "hw/b.kicad_pcb"],
    ["the project of the design's stem", { source: "hw/a.net" }, undefined, ["b.kicad_pro", "hw/a.kicad_pro"], "hw/a.kicad_pro"],
    ["else the first project", { source: "hw/a.net" }, undefined, ["b.kicad_pro", "c.kicad_pro"], "b.kicad_pro"],
    ["nothing to open", {}, undefined, ["a.step"], undefined],
  ])("%s", (_name, profile, drawing, paths, want) => {
    expect(kicadFileOf({ files: files(...paths), drawing }, { enabled: true, ...profile })).toBe(want);
  });
});

describe("opening", () => {
  it("passes the saved tool paths, the root and the file; a failure names KiCad", async () => {
    setWorkspace({
      projects: [{ id: "p1", name: "b", path: "/work/b", addedAt: 0, electrical: { enabled: true, source: "a.kicad_pcb" } }],
      settings: { ...getWorkspace().settings, eeTools: { kicad: "/opt/kicad/bin/kicad-cli", router: "", freerouting: "" } },
    });
    native.eeOpenKicad.mockResolvedValueOnce(null);
    await openInKicad("/work/b");
    expect(native.eeOpenKicad).toHaveBeenCalledWith({ kicad: "/opt/kicad/bin/kicad-cli", router: "", freerouting: "" }, "/work/b", "a.kicad_pcb");
    expect(getWorkspace().toasts).toEqual([]);
    native.eeOpenKicad.mockRejectedValueOnce("pcbnew was not found beside /opt/kicad/bin/kicad-cli.");
    await openInKicad("/work/b");
    expect(getWorkspace().toasts.map((t) => [t.text, t.kind])).toEqual([["Couldn’t open KiCad: pcbnew was not found beside /opt/kicad/bin/kicad-cli.", "error"]]);
  });

  it("without a KiCad file says what to choose and asks nothing", async () => {
    updateSession("/work/c", { files: files("a.step") });
    await openInKicad("/work/c");
    expect(native.eeOpenKicad).not.toHaveBeenCalled();
    expect(getWorkspace().toasts.map((t) => t.text)).toEqual(["Couldn’t open KiCad: Choose a board or schematic first."]);
  });
});
