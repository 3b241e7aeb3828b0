// @vitest-environment node
// The job result: issues read from KiCad's DRC and ERC reports, the routed comparison's counts,
// the notes after routing jobs, how outputs open, and the review text.

import { describe, expect, it } from "vitest";
import { jobState } from "../panel/jobEnd";
import type { PanelJob } from "../panel/store";
import { afterNote, assemblyPicture, buildLinks, issueCountText, openerOf, reportFiles, resultFigures, reviewText } from "./jobResult";

const drc = (unconnected: number, patch = {}) => ({
  violations: [{ type: "clearance", severity: "error", description: "Clearance violation", items: [{ description: "Pad 1 of R1" }, { description: "Track" }] }],
  unconnected_items: Array.from({ length: unconnected }, () => ({ type: "unconnected_items", severity: "error", items: [] })),
  schematic_parity: [{ severity: "warning" }, { description: "Missing footprint" }],
  ...patch,
});
const erc = { sheets: [{ violations: [{ description: "Pin not driven", severity: "error" }] }, { violations: [{ type: "label_dangling" }] }] };

describe("resultFigures", () => {
  it("reads DRC and ERC issues with their defaults and counts errors", () => {
    const figures = resultFigures({ "drc.json": drc(2), "erc.json": erc }, "drc");
    expect(figures.issues.map((issue) => [issue.description, issue.severity, issue.items.length])).toEqual([
      ["Clearance violation", "error", 2],
      ["unconnected_items", "error", 0],
      ["unconnected_items", "error", 0],
      ["Check design", "warning", 0],
      ["Missing footprint", "warning", 0],
      ["Pin not driven", "error", 0],
      ["label_dangling", "warning", 0],
    ]);
    expect(issueCountText(figures)).toBe("7 reported issues · 4 errors");
    expect(figures.connections).toBeUndefined();
  });

  it("falls back to the unrouted board's report and compares open connections when both exist", () => {
    expect(resultFigures({ "before-drc.json": drc(14) }, "router").issues).toHaveLength(17);
    const build = resultFigures({ "before-drc.json": drc(14), "drc.json": drc(0), "erc.json": erc }, "beacon");
    expect(build).toMatchObject({ connections: { before: 14, after: 0 }, erc: 2, mismatches: 2 });
    expect(build.issues).toHaveLength(5);
    const routed = resultFigures({ "before-drc.json": drc(3), "drc.json": drc(1) }, "router");
    expect(routed.connections).toEqual({ before: 3, after: 1 });
    expect(routed).not.toHaveProperty("erc");
    expect(routed).not.toHaveProperty("mismatches");
  });


  it.each([
    [[{ severity: "error" }], "1 reported issue · 1 error"],
    [[{ severity: "warning" }], "1 reported issue · 0 errors"],
    [[{ severity: "error" }, { severity: "warning" }], "2 reported issues · 1 error"],
    [[], "0 reported issues · 0 errors"],
  ])("counts in the singular for one: %j", (violations, text) => {
    expect(issueCountText(resultFigures({ "drc.json": { violations } }, "drc"))).toBe(text);
  });

  it("survives reports of other shapes", () => {
    expect(resultFigures({ "drc.json": { violations: "none", unconnected_items: [null, 3] } }, "drc")).toEqual({ issues: [], errors: 0 });
  });
});

describe("outputs", () => {
  it.each([
    ["brindlex-exports/build-1/assembly.png", "system"],
    ["brindlex-exports/build-1/schematic.PDF", "system"],
    ["brindlex-exports/build-1/positions.csv", "preview"],
    ["brindlex-exports/build-1/bom.csv", "panel"],
    ["brindlex-exports/build-1/gerbers.zip", "panel"],
    ["brindlex-exports/build-1/Beacon.kicad_pcb", "panel"],
    ["brindlex-exports/build-1/connections.net", "panel"],
    ["brindlex-exports/build-1/drc.json", "preview"],
    ["brindlex-exports/build-1/README.md", "preview"],
    ["brindlex-exports/build-1/Beacon-F_Cu.gbr", "panel"],
  ])("%s opens in the %s", (path, opener) => {
    expect(openerOf(path)).toBe(opener);
  });

  it("finds the reports among the files", () => {
    expect(reportFiles(["d/erc.json", "d/x/drc.json", "d/before-drc.json", "d/drc.json.bak"])).toEqual({ "erc.json": "d/erc.json", "drc.json": "d/x/drc.json", "before-drc.json": "d/before-drc.json" });
  });

  it("after a stopped or failed build, the unrouted board's report is no result of its own", () => {
    expect(reportFiles(["d/before-drc.json", "d/erc.json"], false)).toEqual({ "erc.json": "d/erc.json" });
    // What the job did reach still counts, the comparison with it.
    expect(reportFiles(["d/before-drc.json", "d/drc.json"], false)).toEqual({ "before-drc.json": "d/before-drc.json", "drc.json": "d/drc.json" });
    expect(reportFiles(["d/before-drc.json"], true)).toEqual({ "before-drc.json": "d/before-drc.json" });
  });
});

describe("job states and texts", () => {
  const report = (ok: boolean, files: string[] = []) => ({ directory: "brindlex-exports/build-0123456789", log: "", ok, files });
  const job = (patch: Partial<PanelJob>): PanelJob => ({ id: "j", task: "build", source: "hw/a \"b\".kicad_pcb", ...patch });

  it.each([
    [job({}), "running"],
    [job({ report: report(true), restored: true }), "saved"],
    [job({ report: report(true) }), "finished"],
    [job({ report: report(false) }), "failed"],
    [job({ report: { ...report(false), log: "$ /usr/bin/kicad-cli pcb drc a.kicad_pcb\nStopped" } }), "stopped"],
    [job({ problem: "Stopped.", stopped: true }), "stopped"],
    [job({ problem: "Choose KiCad 10 or later for this build." }), "failed"],
  ])("state %#", (current, state) => {
    expect(jobState(current)).toBe(state);
  });

  it("adds the routing notes after a finished job only", () => {
    expect(afterNote(job({ task: "router", report: report(true, ["d/a.kicad_pcb"]) }))).toBe("Review the routed copy in KiCad and check its design rules.");
    expect(afterNote(job({ task: "router", report: report(true, ["d/drc.json"]) }))).toBeUndefined();
    expect(afterNote(job({ task: "freerouting", report: report(true) }))).toMatch(/^Import the SES/);
    expect(afterNote(job({ task: "freerouting", report: report(false) }))).toBeUndefined();
  });

  it("asks chat to review with the source and folder quoted", () => {
    expect(reviewText(job({ report: report(true) }))).toBe(
      'Review the build output for "hw/a \\"b\\".kicad_pcb". Inspect "brindlex-exports/build-0123456789" locally. Explain remaining issues and propose fixes.\n',
    );
  });

  it("links a finished build's board, schematic, 3D and Gerbers and its rendered assembly", () => {
    const files = ["d/Beacon.kicad_pcb", "d/Beacon.kicad_sch", "d/drc.json", "d/assembly.glb", "d/gerbers.zip"];
    expect(buildLinks(job({ report: report(true, files) })).map((link) => `${link.label}:${link.path}`)).toEqual(["Board:d/Beacon.kicad_pcb", "Schematic:d/Beacon.kicad_sch", "3D:d/assembly.glb", "Gerbers:d/gerbers.zip"]);
    expect(assemblyPicture(job({ task: "beacon", report: report(true) }))).toBe("brindlex-exports/build-0123456789/assembly.png");
    expect(assemblyPicture(job({ task: "drc", report: report(true) }))).toBeUndefined();
  });
});
