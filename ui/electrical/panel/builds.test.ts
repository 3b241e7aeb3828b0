// Saved builds and the routed-board comparison, read from scan file lists the way a build and a
// routing job leave them in brindlex-exports.

import { describe, expect, it } from "vitest";
import { routedComparison, savedBuilds } from "./builds";
import type { PanelFile } from "./files";

const BUILD = "brindlex-exports/build-0a1b2c3d4e";
const file = (path: string, modified = 1, size = 100): PanelFile => ({ path, size, modified });

/** A build folder's files as a scan lists them (its input/ copy is never listed). */
function buildFolder(folder: string, date: number, leave: string[] = [], extra: string[] = []): PanelFile[] {
  const names = ["blink.kicad_pcb", "blink.kicad_sch", "before-drc.json", "drc.json", "erc.json", "assembly.glb", "gerbers.zip", "bom.csv", ...extra];
  return names.filter((name) => !leave.includes(name)).map((name) => file(`${folder}/${name}`, name === "gerbers.zip" ? date : 1));
}

describe("saved builds", () => {
  it("a complete build folder becomes a finished build job, with its outputs in order", () => {
    const [build] = savedBuilds([file("blink.kicad_pcb"), ...buildFolder(BUILD, 50, [], ["pin-map.json", "connections.net", "assembly.step"])]);
    expect(build).toEqual({
      date: 50,
      job: {
        id: BUILD,
        task: "build",
        source: `${BUILD}/blink.kicad_pcb`,
        restored: true,
        report: {
          directory: BUILD,
          ok: true,
          log: "",
          files: ["blink.kicad_pcb", "blink.kicad_sch", "before-drc.json", "drc.json", "erc.json", "assembly.glb", "assembly.step", "gerbers.zip", "bom.csv", "connections.net", "pin-map.json"].map(
            (name) => `${BUILD}/${name}`,
          ),
        },
      },
    });
  });

  it("Beacon folders are Beacon jobs, and the newest Gerbers come first", () => {
    const builds = savedBuilds([...buildFolder(BUILD, 10), ...buildFolder("brindlex-exports/beacon-ffffffffff", 30), ...buildFolder("brindlex-exports/build-1111111111", 20)]);
    expect(builds.map((build) => [build.job.id, build.job.task])).toEqual([
      ["brindlex-exports/beacon-ffffffffff", "beacon"],
      ["brindlex-exports/build-1111111111", "build"],
      [BUILD, "build"],
    ]);
  });

  it.each<[string, PanelFile[]]>([
    ["without assembly.glb", buildFolder(BUILD, 1, ["assembly.glb"])],
    ["without the schematic of the board's stem", buildFolder(BUILD, 1, ["blink.kicad_sch"], ["other.kicad_sch"])],
    ["with an empty gerbers.zip", buildFolder(BUILD, 1, ["gerbers.zip"]).concat(file(`${BUILD}/gerbers.zip`, 1, 0))],
    ["in a folder with upper-case digits", buildFolder("brindlex-exports/build-0A1B2C3D4E", 1)],
    ["in a folder of nine digits", buildFolder("brindlex-exports/build-012345678", 1)],
    ["in a router folder", buildFolder("brindlex-exports/router-0123456789", 1)],
    ["one level too deep", buildFolder(`${BUILD}/nested`, 1)],
  ])("a folder %s is not offered", (_name, files) => {
    expect(savedBuilds(files)).toEqual([]);
  });
});

describe("the routed board comparison", () => {
  it.each<[string, string, PanelFile[], string | undefined]>([
    // The input copy is never in a scan, but a build, Beacon or router folder still offers it.
    ["a build folder", `${BUILD}/blink.kicad_pcb`, [], `${BUILD}/input/blink.kicad_pcb`],
    ["a router folder", "brindlex-exports/router-0123456789/blink.kicad_pcb", [], "brindlex-exports/router-0123456789/input/blink.kicad_pcb"],
    ["a Beacon folder", "brindlex-exports/beacon-0123456789/Beacon.kicad_pcb", [], "brindlex-exports/beacon-0123456789/input/Beacon.kicad_pcb"],
    ["a drc folder", "brindlex-exports/drc-0123456789/blink.kicad_pcb", [], undefined],
    [
      "any folder listing the input copy and both reports",
      "routed/blink.kicad_pcb",
      [file("routed/input/blink.kicad_pcb"), file("routed/before-drc.json"), file("routed/drc.json")],
      "routed/input/blink.kicad_pcb",
    ],
    ["the same without the first report", "routed/blink.kicad_pcb", [file("routed/input/blink.kicad_pcb"), file("routed/drc.json")], undefined],
    ["a board at the top", "blink.kicad_pcb", [file("input/blink.kicad_pcb"), file("before-drc.json"), file("drc.json")], "input/blink.kicad_pcb"],
    ["a hidden segment", "brindlex-exports/build-0a1b2c3d4e/.cache/b.kicad_pcb", [], undefined],
    ["an empty segment", "brindlex-exports//build-0a1b2c3d4e/b.kicad_pcb", [], undefined],
    ["no board", `${BUILD}/blink.kicad_sch`, [], undefined],
  ])("%s", (_name, board, files, before) => {
    expect(routedComparison(files, board)?.before).toBe(before);
    if (before) expect(routedComparison(files, board)?.after).toBe(board);
  });
});
