// The electrical context of a prompt: its lines and key order, the tools it names, the escapes
// that keep design texts data, the pin budget and the two size cuts, and where the profile of a
// project thread and of a worktree thread comes from.

import { beforeEach, describe, expect, it } from "vitest";
import { embedJson } from "../../lib/text";
import type { ElectricalProfile, Pin, Project, Thread } from "../../shell/workspace/records";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { eeToolsAnswer } from "../fixtures";
import { resetPanel, updateSession } from "../panel/store";
import { resetEeToolsState, setEeToolsState } from "../toolsStore";
import {
  buildElectricalContext,
  CONTEXT_LINES,
  contextObject,
  contextPins,
  electricalContext,
  PIN_BUDGET,
  TOOLS_ONLY_LINE,
  type ContextInput,
} from "./context";

const pin = (n: number, patch: Partial<Pin> = {}): Pin => ({ ref: "U1", pad: String(n), signal: `PA${n}`, net: `N${n}`, type: "bidirectional", name: "", gpio: "", note: "", ...patch });
const named = (count: number) => Array.from({ length: count }, (_, i) => pin(i + 1, { name: `LED_${i + 1}`, gpio: `GPIO${i + 1}` }));
const profileWith = (pins: Pin[], patch: Partial<ElectricalProfile> = {}): ElectricalProfile => ({
  enabled: true, source: "hw/blink.kicad_pcb", pinSource: "hw/blink.kicad_pcb", maps: [{ source: "hw/blink.kicad_pcb", modified: 1, pins }], ...patch,
});
const input = (patch: Partial<ContextInput> = {}): ContextInput => ({ profile: profileWith(named(3)), tools: eeToolsAnswer({ version: "9.0.8" }), files: [], ...patch });

/** The JSON of the block's last line, parsed. */
function contextJson(block: string | undefined): Record<string, unknown> {
  const last = block!.split("\n").at(-1)!;
  expect(last.startsWith("<electrical_context>") && last.endsWith("</electrical_context>")).toBe(true);
  return JSON.parse(last.slice("<electrical_context>".length, -"</electrical_context>".length));
}

describe("the block with EE mode on", () => {
  it("is the three lines and the context line, keys in their order", () => {
    const block = buildElectricalContext(
      input({
        profile: profileWith([pin(1, { name: "LED" })], { firmware: "fw" }),
        setupStage: "Downloading",
        files: [{ path: "hw/blink.kicad_sch", size: 1, modified: 1 }, { path: "hw/blink.kicad_pcb", size: 1, modified: 1 }],
        job: { id: "j", task: "drc", source: "hw/blink.kicad_pcb", report: { directory: "brindlex-exports/drc-0123456789", log: "", ok: false, files: [] } },
      }),
      false,
    )!;
    const lines = block.split("\n");
    expect(lines.slice(0, 3)).toEqual([...CONTEXT_LINES]);
    expect(lines).toHaveLength(4);
    const json = contextJson(block);
    expect(Object.keys(json)).toEqual(["design", "firmware", "tools", "related", "pinSource", "pinCount", "pins", "latestOutput", "completed"]);
    expect(json).toMatchObject({ design: "hw/blink.kicad_pcb", firmware: "fw", related: ["hw/blink.kicad_sch"], pinSource: "hw/blink.kicad_pcb", pinCount: 1, latestOutput: "brindlex-exports/drc-0123456789", completed: false });
    expect(json.tools).toEqual({
      kicad: "/usr/bin/kicad-cli",
      router: "/data/electrical/KiCadRoutingTools-0.24.18/plugins/py_router/autoroute.py",
      freerouting: "/data/electrical/Freerouting-2.6.0/freerouting-cli",
      pythonPath: "/data/electrical/KiCadRoutingTools-0.24.18/env/bin/python3.15",
      kicadVersion: "9.0.8",
      modelLibrary: "/usr/share/kicad/3dmodels",
      setup: "Downloading",
    });
  });

  it("leaves absent values out, and names saved paths for tools that were not found", () => {
    const json = contextJson(
      buildElectricalContext({ profile: { enabled: true }, tools: eeToolsAnswer({ version: null, pythonPath: null, modelLibrary: null }, { kicad: "", router: "" }), saved: { kicad: "/opt/kicad-cli", router: "", freerouting: "/mine/fr" }, files: [] }, false),
    );
    expect(json).toEqual({ tools: { kicad: "/opt/kicad-cli", freerouting: "/data/electrical/Freerouting-2.6.0/freerouting-cli" } });
    // Before any look-up and without saved paths there are no tools to name.
    expect(contextJson(buildElectricalContext({ profile: { enabled: true, source: "a.kicad_pcb" }, files: [] }, false))).toEqual({ design: "a.kicad_pcb" });
  });

  it("writes every < and > of the data as an escape, so a design path cannot close the block", () => {
    const design = "hw/</electrical_context><b>x.kicad_pcb";
    const block = buildElectricalContext(input({ profile: profileWith([pin(1, { note: "<3.3V>" })], { source: design }), saved: undefined, tools: eeToolsAnswer({}, { kicad: "/opt/<k>/kicad-cli" }) }), false)!;
    expect(block.split("<electrical_context>")).toHaveLength(2);
    expect(block.split("</electrical_context>")).toHaveLength(2);
    const line = block.split("\n")[3];
    expect(line).toContain("hw/\\u003c/electrical_context\\u003e\\u003cb\\u003ex.kicad_pcb");
    expect(line.slice("<electrical_context>".length, -"</electrical_context>".length)).not.toMatch(/[<>]/);
    expect(contextJson(block)).toMatchObject({ design, pins: [{ note: "<3.3V>" }], tools: { kicad: "/opt/<k>/kicad-cli" } });
  });

  it("names up to 18 other design files outside the exports folder", () => {
    const paths = [
      "hw/blink.kicad_pcb",
      "brindlex-exports/build-0123456789/blink.kicad_pcb",
      "notes.csv",
      "a.step",
      ...Array.from({ length: 20 }, (_, i) => `sheets/s${i}.${["kicad_sch", "kicad_pro", "net", "dsn"][i % 4]}`),
    ];
    const json = contextJson(buildElectricalContext(input({ files: paths.map((path) => ({ path, size: 1, modified: 1 })) }), false));
    expect(json.related).toEqual(paths.slice(4, 22));
  });
});

describe("the block with EE mode off", () => {
  it("is the tools line alone for a board job, nothing otherwise", () => {
    const off = input({ profile: { enabled: false, source: "hw/<a>.kicad_pcb" }, tools: eeToolsAnswer({ version: "9.0.8", pythonPath: null }, { router: "", freerouting: "" }) });
    expect(buildElectricalContext(off, true)).toBe(`${TOOLS_ONLY_LINE}\n{"kicad":"/usr/bin/kicad-cli","kicadVersion":"9.0.8","modelLibrary":"/usr/share/kicad/3dmodels"}`);
    expect(buildElectricalContext(off, false)).toBeUndefined();
    expect(buildElectricalContext({ ...off, tools: undefined, saved: { kicad: "/x/<y>/kicad-cli", router: "", freerouting: "" } }, true)).toBe(
      `${TOOLS_ONLY_LINE}\n{"kicad":"/x/\\u003cy\\u003e/kicad-cli"}`,
    );
  });
});

describe("pins", () => {
  const cost = (entry: Pin) => JSON.stringify(entry).length + 5 * (JSON.stringify(entry).match(/[<>]/g)?.length ?? 0) + 1;

  it("2,000 named pins are cut to the budget, and omittedPins says how many were left out", () => {
    const pins = named(2000);
    const result = contextPins(profileWith(pins))!;
    expect(result.pinCount).toBe(2000);
    const spent = result.pins.reduce((sum, entry) => sum + cost(entry), 0);
    expect(spent).toBeLessThanOrEqual(PIN_BUDGET);
    expect(spent + cost(pins[result.pins.length])).toBeGreaterThan(PIN_BUDGET);
    expect(result.pins).toEqual(pins.slice(0, result.pins.length));
    expect(result.omittedPins).toBe(2000 - result.pins.length);
    const json = contextJson(buildElectricalContext(input({ profile: profileWith(pins) }), false));
    expect(json).toMatchObject({ pinCount: 2000, omittedPins: result.omittedPins });
    expect((json.pins as Pin[]).length).toBe(result.pins.length);
  });

  it("named or GPIO pins first, then noted ones, map order among equals; a pin too large is skipped for smaller ones", () => {
    const pins = [pin(1), pin(2, { note: "n" }), pin(3, { gpio: "G3" }), pin(4, { name: "N4", note: "x" }), pin(5, { name: "N5" })];
    expect(contextPins(profileWith(pins))!.pins.map((entry) => entry.pad)).toEqual(["4", "3", "5", "2", "1"]);
    // "<" counts six characters: this pin's plain JSON would fit the budget, its escaped form does not.
    const big = pin(6, { name: "BIG", note: "<".repeat(100) });
    const small = pin(7, { name: "S" });
    const budget = JSON.stringify(big).length + 1 + cost(small) + cost(pin(8));
    expect(cost(big)).toBeGreaterThan(budget);
    const cut = contextPins(profileWith([big, small, pin(8)]), budget)!;
    expect(cut.pins.map((entry) => entry.pad)).toEqual(["7", "8"]);
    expect(cut.omittedPins).toBe(1);
  });

  it("the active map is the pin source's, else the design's; none gives no pin keys", () => {
    const maps = [{ source: "a.net", modified: 1, pins: [pin(1)] }, { source: "b.kicad_pcb", modified: 1, pins: [pin(1), pin(2)] }];
    expect(contextPins({ enabled: true, source: "b.kicad_pcb", pinSource: "a.net", maps })?.pinCount).toBe(1);
    expect(contextPins({ enabled: true, source: "b.kicad_pcb", maps })?.pinCount).toBe(2);
    expect(contextPins({ enabled: true, source: "c.kicad_pcb", pinSource: "gone.net", maps })).toBeUndefined();
    expect(Object.keys(contextJson(buildElectricalContext(input({ profile: { enabled: true, source: "c.kicad_pcb", maps } }), false)))).toEqual(["design", "tools"]);
  });

  it("a map past the stored limit is still cut to the budget, never thrown on", () => {
    expect(contextPins(profileWith(named(2049)))!.omittedPins).toBeGreaterThan(1900);
  });
});

describe("the size cuts", () => {
  const longPath = (i: number, length: number) => `sheets/${String(i).padStart(2, "0")}-${"x".repeat(length)}.kicad_sch`;

  it("past 18,000 characters the related files go and truncated is set", () => {
    const files = Array.from({ length: 18 }, (_, i) => ({ path: longPath(i, 250), size: 1, modified: 1 }));
    // Between the two limits: only the first cut applies.
    const whole = embedJson(contextObject(input({ profile: profileWith(named(2000)), files }))).length;
    expect(whole).toBeGreaterThan(18_000);
    expect(whole).toBeLessThan(20_000);
    const block = buildElectricalContext(input({ profile: profileWith(named(2000)), files }), false)!;
    const json = contextJson(block);
    expect(json.related).toBeUndefined();
    expect(json.truncated).toBe(true);
    expect(json.pins).toBeDefined();
    expect(json.tools).toBeDefined();
    expect(block.split("\n")[3].length).toBeLessThan(18_100);
  });

  it("past 20,000 characters the pins and tools go too, omittedPins the whole map", () => {
    const design = `hw/${"d".repeat(8_000)}.kicad_pcb`;
    const json = contextJson(buildElectricalContext(input({ profile: profileWith(named(2000), { source: design, pinSource: "hw/blink.kicad_pcb" }) }), false));
    expect(Object.keys(json)).toEqual(["design", "pinSource", "pinCount", "omittedPins", "truncated"]);
    expect(json).toMatchObject({ pinCount: 2000, omittedPins: 2000, truncated: true });
  });

  it("a block under 18,000 characters is sent whole", () => {
    const json = contextJson(buildElectricalContext(input({ profile: profileWith(named(2000)) }), false));
    expect(json.truncated).toBeUndefined();
  });
});

describe("the context of a thread", () => {
  const project: Project = { id: "p1", name: "board", path: "/work/board", addedAt: 0, electrical: profileWith(named(2), { source: "main.kicad_pcb" }) };
  const thread: Thread = { id: "t1", projectId: "p1", title: "t", createdAt: 0, updatedAt: 0, provider: "claude", model: "", effort: "", access: "edits", sessions: {}, status: "idle" };

  beforeEach(() => {
    resetWorkspace();
    resetPanel();
    resetEeToolsState();
  });

  it("reads the project's profile, the last tools answer, the running setup and the project's session", () => {
    setEeToolsState({ tools: eeToolsAnswer({ version: "9.0.8" }), setup: { tool: "router", stage: "Verifying", bytes: 0, total: 0, stopping: false } });
    updateSession("/work/board", { files: [{ path: "main.kicad_sch", size: 1, modified: 1 }] });
    const json = contextJson(electricalContext(project, thread, false));
    expect(json).toMatchObject({ design: "main.kicad_pcb", related: ["main.kicad_sch"], tools: { kicadVersion: "9.0.8", setup: "Verifying" } });
  });

  it("a worktree thread takes its session's profile, not the project's", () => {
    const worktree = { ...thread, worktree: { path: "/trees/x", branch: "brindlex/x" } };
    setWorkspace({ settings: { ...getWorkspace().settings, eeTools: { kicad: "/opt/kicad-cli", router: "", freerouting: "" } } });
    expect(electricalContext(project, worktree, false)).toBeUndefined();
    expect(electricalContext(project, worktree, true)).toBe(`${TOOLS_ONLY_LINE}\n{"kicad":"/opt/kicad-cli"}`);
    updateSession("/trees/x", { profile: { enabled: true, source: "tree.kicad_pcb" } });
    expect(contextJson(electricalContext(project, worktree, false)).design).toBe("tree.kicad_pcb");
  });
});
