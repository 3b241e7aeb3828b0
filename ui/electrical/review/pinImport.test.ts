// @vitest-environment node
// Importing a pin-map.json: where it may come from, every refusal in the order it is checked,
// and the merge with the map already saved.

import { describe, expect, it } from "vitest";
import type { PadRecord } from "../index/designIndex";
import type { Pin } from "../../shell/workspace/records";
import { pinMapJson } from "./pins";
import { checkPinImport, importPath, importSummary } from "./pinImport";

const PADS: PadRecord[] = [
  { ref: "J1", pad: "1", net: "VCC", signal: "", type: "passive" },
  { ref: "J1", pad: "2", net: "GND", signal: "", type: "passive" },
  { ref: "U1", pad: "4", net: "/LED", signal: "PB4", type: "bidirectional" },
];
const pin = (p: PadRecord, name = "", gpio = "", note = ""): Pin => ({ ...p, name, gpio, note });
const SOURCE = "hw/blink.kicad_pcb";
const file = (pins: unknown, source: unknown = SOURCE) => JSON.stringify({ source, firmware: null, pins });

describe("importPath", () => {
  it.each([
    ["/p/hw/pin-map.json", "hw/pin-map.json"],
    ["/p/brindlex-exports/data-0123456789/PIN-MAP.JSON", "brindlex-exports/data-0123456789/PIN-MAP.JSON"],
    ["/other/pin-map.json", { error: "Choose a pin-map.json inside this project." }],
    ["/p2/pin-map.json", { error: "Choose a pin-map.json inside this project." }],
    ["/p/hw/../../etc/pin-map.json", { error: "Choose a pin-map.json inside this project." }],
    ["/p/hw/pins.json", { error: "Choose a pin-map.json inside this project." }],
  ])("%s", (chosen, answer) => {
    expect(importPath("/p/", chosen)).toEqual(answer);
  });
});

describe("checkPinImport", () => {
  const target = { source: SOURCE, pads: PADS, pins: [pin(PADS[0], "PWR", "1")] };
  const row = (p: PadRecord, patch: Record<string, unknown> = {}) => ({ ...pin(p), ...patch });

  it.each<[string, string, string]>([
    ["a file past 4 MiB", " ".repeat(4 * 1024 * 1024 + 1), "Pin map exceeds 4 MiB."],
    ["a map of another design", file([row(PADS[1])], "other.kicad_pcb"), `Choose a pin map exported for ${SOURCE}.`],
    ["a map without a source", JSON.stringify({ pins: [] }), `Choose a pin map exported for ${SOURCE}.`],
    ["an array", "[]", `Choose a pin map exported for ${SOURCE}.`],
    ["no pins", file([]), "Invalid pin count."],
    ["pins that are no list", file({ 0: row(PADS[1]) }), "Invalid pin count."],
    ["2,049 pins", file(Array.from({ length: 2049 }, () => row(PADS[1]))), "Invalid pin count."],
    ["a row that is no record", file(["J1.2"]), "Invalid pin map row."],
    ["a number as pad", file([row(PADS[1], { pad: 2 })]), "Invalid pin map row."],
    ["a control character in a note", file([row(PADS[1], { note: "a\u0007b" })]), "Invalid pin map row."],
    ["a 64-character name", file([row(PADS[1], { name: "N".repeat(64) })]), "Invalid pin map row."],
    ["a 181-character note", file([row(PADS[1], { note: "n".repeat(181) })]), "Invalid pin map row."],
    ["a pair twice", file([row(PADS[1]), row(PADS[2]), row(PADS[1])]), "Pin map repeats J1.2."],
    ["a pad the design lacks", file([row({ ...PADS[1], pad: "3" })]), "J1.3 does not match this design. Check the revision."],
    ["another net", file([row(PADS[2], { net: "/OLD" })]), "U1.4 does not match this design. Check the revision."],
    ["another pin function", file([row(PADS[2], { signal: "PB5" })]), "U1.4 does not match this design. Check the revision."],
    ["no pin type", file([row(PADS[2], { type: undefined })]), "U1.4 does not match this design. Check the revision."],
  ])("refuses %s", (_, text, error) => {
    expect(checkPinImport(text, target)).toEqual({ error });
  });

  it("answers the reader's text for a file that is not JSON", () => {
    expect(checkPinImport("{pins", target)).toHaveProperty("error", expect.stringContaining("JSON"));
  });

  it("merges what the file adds and changes, and counts what matched already", () => {
    const text = pinMapJson(SOURCE, undefined, [pin(PADS[0], "PWR", "1"), pin(PADS[1], "GND_SENSE", "2", "shield"), pin(PADS[2], "LED", "PB_4")]);
    const result = checkPinImport(text, { ...target, pins: [pin(PADS[0], "PWR", "1"), pin(PADS[1], "OLD", "9")] });
    expect(result).toEqual({ pins: [pin(PADS[0], "PWR", "1"), pin(PADS[1], "GND_SENSE", "2", "shield"), pin(PADS[2], "LED", "PB_4")], added: 1, updated: 1, unchanged: 1 });
    expect(importSummary(result as never, "hw/pin-map.json", "blink.kicad_pcb", true)).toEqual({
      title: "Import pins for blink.kicad_pcb?",
      message: "hw/pin-map.json\n\n1 new · 1 updated · 1 unchanged\nMapped pins will be included in EE chat context.",
    });
    expect(importSummary(result as never, "pin-map.json", "blink.kicad_pcb", false).message.endsWith("\nEE chat context is off.")).toBe(true);
  });

  it("refuses a merge past 2,048 pins and accepts one at 2,048", () => {
    const many = Array.from({ length: 2047 }, (_, i) => pin({ ref: "U9", pad: String(i), net: `N${i}`, signal: "", type: "" }));
    const two = file([row(PADS[1]), row(PADS[2])]);
    expect(checkPinImport(two, { ...target, pins: many })).toEqual({ error: "The combined map exceeds 2048 pins." });
    expect(checkPinImport(file([row(PADS[1])]), { ...target, pins: many })).toMatchObject({ added: 1 });
  });
});
