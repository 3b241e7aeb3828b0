// @vitest-environment node
// Which fabrication files show together: the Gerber class, KiCad's set prefixes (kicad-cli 9
// and 10 names, Protel extensions, inner layers, split drill files) and the overlay of a folder.

import { describe, expect, it } from "vitest";
import { gerberOverlay, gerberSetPrefix, isGerberClass, OVERLAY_LIMITS, TOO_MANY_LAYERS } from "./gerberSets";

describe("gerberSetPrefix", () => {
  it.each([
    ["board-F_Cu.gbr", "board"],
    ["blink-F_Cu.gtl", "blink"],
    ["blink-B_Silkscreen.gbo", "blink"],
    ["Beacon-Edge_Cuts.gbr", "Beacon"],
    ["my-board-In2_Cu.g2", "my-board"],
    ["Beacon-PTH.drl", "Beacon"],
    ["Beacon-NPTH.drl", "Beacon"],
    ["Beacon-F_Mask.gbr", "Beacon"],
    ["ecc83-pp-top_cu.gbr", undefined],
    ["blink.drl", undefined],
    ["blink-job.gbrjob", undefined],
    ["-F_Cu.gbr", undefined],
    ["board-f_cu.gbr", undefined],
  ])("%s → %s", (name, prefix) => {
    expect(gerberSetPrefix(name)).toBe(prefix);
  });
});

describe("isGerberClass", () => {
  it.each([
    ...["a.zip", "a.GBR", "a.ger", "a.gerber", "a.pho", "a.drl", "a.xln", "a.exc", "a.cnc", "a.gko", "a.gtl", "a.gbs", "a.gto", "a.gbp", "a.gm1", "a.gm2", "a.gml", "a.g1", "a.g12", "a.g123"].map((p) => [p, true] as const),
    ...["a.g1234", "a.gta", "a.gbrjob", "a.gm3", "a.kicad_pcb", "a.txt", "gbr"].map((p) => [p, false] as const),
  ])("%s: %s", (path, expected) => {
    expect(isGerberClass(path)).toBe(expected);
  });
});

describe("gerberOverlay", () => {
  const files = (...paths: string[]) => paths.map((path) => ({ path, size: 1000 }));

  it("overlays the set of the file's prefix from its folder only", () => {
    const scan = files("fab/board-F_Cu.gbr", "fab/board-B_Cu.gbr", "fab/board.drl", "fab/other-F_Cu.gbr", "fab/board-job.gbrjob", "fab/board.zip", "fab/sub/board-B_Mask.gbr", "board-F_Cu.gbr");
    expect(gerberOverlay("fab/board-F_Cu.gbr", scan)).toEqual({ paths: ["fab/board-F_Cu.gbr", "fab/board-B_Cu.gbr", "fab/board.drl"] });
  });

  it("overlays the whole folder for a file without a prefix", () => {
    const scan = files("cam/top.gtl", "cam/bottom.gbl", "cam/drill.xln", "cam/readme.txt", "cam/all.zip");
    expect(gerberOverlay("cam/top.gtl", scan)).toEqual({ paths: ["cam/top.gtl", "cam/bottom.gbl", "cam/drill.xln"] });
  });

  it("shows the file alone when the scan does not list it", () => {
    expect(gerberOverlay("new/board-F_Cu.gbr", files("fab/x.gbr"))).toEqual({ paths: ["new/board-F_Cu.gbr"] });
  });

  it.each([
    [OVERLAY_LIMITS.files, 1000, true],
    [OVERLAY_LIMITS.files + 1, 1000, false],
    [2, OVERLAY_LIMITS.bytes / 2, true],
    [2, OVERLAY_LIMITS.bytes / 2 + 1, false],
  ])("%s files of %s bytes", (count, size, ok) => {
    const scan = Array.from({ length: count }, (_, i) => ({ path: `fab/b-In${i + 1}_Cu.g${(i % 99) + 1}`, size }));
    const result = gerberOverlay(scan[0].path, scan);
    expect(result).toEqual(ok ? { paths: scan.map((f) => f.path) } : { error: TOO_MANY_LAYERS });
  });
});
