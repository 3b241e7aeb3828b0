// @vitest-environment node
// The Pins view's logic: the components and rows, editing and saving a map, the map's problems
// and the design's changes, and the three exports written byte for byte.

import { describe, expect, it } from "vitest";
import type { PadRecord } from "../index/designIndex";
import type { Pin } from "../../shell/workspace/records";
import {
  acceptChange,
  changeText,
  components,
  editPin,
  firmwareHeader,
  pinChanges,
  pinMapCsv,
  pinMapJson,
  pinProblems,
  pinRows,
  savePinMap,
  sharePins,
  unlinkPins,
} from "./pins";

const pad = (ref: string, number: string, net: string, signal = "", type = "passive"): PadRecord => ({ ref, pad: number, net, signal, type });
const PADS: PadRecord[] = [
  pad("D1", "1", "GND"),
  pad("D1", "2", "LED"),
  pad("J1", "1", "VCC"),
  pad("J1", "2", "GND"),
  pad("R1", "1", "VCC"),
  pad("R1", "2", "LED"),
  pad("U1", "1", "/SDA", "PB0", "bidirectional"),
  pad("U1", "2", "/SCL", "PB1", "bidirectional"),
  pad("U1", "3", "", "NC", "no_connect"),
];
const pin = (p: PadRecord, name = "", gpio = "", note = ""): Pin => ({ ...p, name, gpio, note });

describe("components and rows", () => {
  it("puts chips first, then the most pads", () => {
    const extra = [pad("J2", "1", "A"), pad("J2", "2", "B"), pad("J2", "3", "C"), pad("J2", "4", "D"), pad("u2", "1", "X")];
    expect(components([...PADS, ...extra]).map((c) => `${c.ref}:${c.count}`)).toEqual(["U1:3", "u2:1", "J2:4", "D1:2", "J1:2", "R1:2"]);
  });

  it("lists one component or all, matched on pad, reference, signal or net, each with its mapped record", () => {
    const pins = [pin(PADS[6], "SDA_PIN", "0")];
    const rows = pinRows(PADS, pins, "U1", "");
    expect(rows.map((row) => [row.pin.pad, row.mapped, row.pin.name])).toEqual([["1", true, "SDA_PIN"], ["2", false, ""], ["3", false, ""]]);
    expect(pinRows(PADS, pins, undefined, "pb1").map((row) => `${row.pin.ref}.${row.pin.pad}`)).toEqual(["U1.2"]);
    expect(pinRows(PADS, pins, undefined, "gnd").map((row) => `${row.pin.ref}.${row.pin.pad}`)).toEqual(["D1.1", "J1.2"]);
    expect(pinRows(PADS, pins, undefined, "j1").length).toBe(2);
  });

  it("finds an escaped net by the name KiCad shows", () => {
    const pads = [...PADS, pad("U2", "4", "/VPP{slash}MCLR", "~{MCLR}/VPP")];
    expect(pinRows(pads, [], undefined, "vpp/mclr").map((row) => row.pin.net)).toEqual(["/VPP{slash}MCLR"]);
    expect(pinRows(pads, [], undefined, "{slash}").map((row) => row.pin.net)).toEqual(["/VPP{slash}MCLR"]);
    expect(pinRows(pads, [], undefined, "mclr/vpp").map((row) => row.pin.signal)).toEqual(["~{MCLR}/VPP"]);
  });
});

describe("editing and saving", () => {
  it("adds an unmapped pad on its first edit and changes a mapped one in place", () => {
    let pins = editPin([], PADS[2], { name: "VCC_IN" });
    expect(pins).toEqual([pin(PADS[2], "VCC_IN")]);
    pins = editPin(pins, PADS[2], { gpio: "7" });
    expect(pins).toEqual([pin(PADS[2], "VCC_IN", "7")]);
    pins = sharePins(pins, PADS.slice(0, 4));
    expect(pins.map((p) => `${p.ref}.${p.pad}:${p.name}`)).toEqual(["J1.1:VCC_IN", "D1.1:", "D1.2:", "J1.2:"]);
    expect(unlinkPins(pins, [PADS[0], PADS[2]]).map((p) => `${p.ref}.${p.pad}`)).toEqual(["D1.2", "J1.2"]);
  });

  it("saves a map as the active one, removes an empty one and refuses 2,049 pins", () => {
    const profile = { enabled: true, source: "a.kicad_pcb", pinSource: "b.net", maps: [{ source: "b.net", modified: 1, pins: [pin(PADS[0])] }] };
    expect(savePinMap(profile, "a.kicad_pcb", [pin(PADS[1])], 42)).toEqual({
      maps: [profile.maps[0], { source: "a.kicad_pcb", modified: 42, pins: [pin(PADS[1])] }],
      pinSource: "a.kicad_pcb",
    });
    expect(savePinMap(profile, "b.net", [], 43)).toEqual({ maps: [], pinSource: undefined });
    expect(savePinMap(profile, "a.kicad_pcb", [], 43)).toEqual({ maps: profile.maps, pinSource: "b.net" });
    const many = Array.from({ length: 2049 }, (_, i) => pin(pad("U1", String(i), `N${i}`)));
    expect(savePinMap(profile, "a.kicad_pcb", many, 1)).toEqual({ error: "Share up to 2,048 pins at a time." });
    expect(savePinMap(profile, "a.kicad_pcb", many.slice(1), 1)).toMatchObject({ pinSource: "a.kicad_pcb" });
  });
});

describe("pinProblems", () => {
  it.each<[string, Pin[], string[]]>([
    ["a sound map", [pin(PADS[6], "SDA", "0"), pin(PADS[7], "SCL", "PB_1"), pin(PADS[2])], []],
    ["a name beginning with a digit", [pin(PADS[6], "1LED", "3")], ["U1.1 needs a firmware identifier."]],
    ["a GPIO with a leading zero", [pin(PADS[6], "LED", "07")], ["U1.1 needs a GPIO number or symbol."]],
    ["a port symbol and the largest plain number", [pin(PADS[6], "LED", "GPIO_NUM_5"), pin(PADS[7], "BTN", "99999")], []],
    ["six digits", [pin(PADS[6], "LED", "100000")], ["U1.1 needs a GPIO number or symbol."]],
    ["a name without a GPIO", [pin(PADS[6], "LED")], ["U1.1 needs a GPIO number or symbol."]],
    ["a GPIO without a name", [pin(PADS[6], "", "4")], ["U1.1 needs a firmware identifier."]],
    ["a 64-character name", [pin(PADS[6], "A" + "b".repeat(63), "1")], ["U1.1 needs a firmware identifier."]],
    ["a 63-character name", [pin(PADS[6], "A" + "b".repeat(62), "1")], []],
    ["a name used twice", [pin(PADS[6], "LED", "1"), pin(PADS[7], "LED", "2")], ["Duplicate name LED."]],
    ["the name as its own GPIO", [pin(PADS[6], "LED", "LED")], ["U1.1 uses the firmware name as its own GPIO value."]],
    ["one GPIO twice on a part", [pin(PADS[6], "SDA", "4"), pin(PADS[7], "SCL", "4")], ["Duplicate GPIO 4 on U1."]],
    ["one GPIO on two parts", [pin(PADS[6], "SDA", "4"), pin(PADS[2], "PWR", "4")], []],
    ["a named pad without a net", [pin(PADS[8], "SPARE", "9")], ["U1.3 has no net. Check the connection."]],
    ["an unnamed pad without a net", [pin(PADS[8])], []],
    ["a pad gone from the design", [pin(pad("U9", "1", "X"))], ["U9.1 changed or disappeared. Review the mapping."]],
    ["a pad whose net changed", [{ ...pin(PADS[6], "SDA", "0"), net: "/OLD" }], ["U1.1 changed or disappeared. Review the mapping."]],
    ["a pad whose pin type changed", [{ ...pin(PADS[6]), type: "input" }], ["U1.1 changed or disappeared. Review the mapping."]],
    ["problems in order per pin", [{ ...pin(PADS[8], "9X", "09") }], ["U1.3 has no net. Check the connection.", "U1.3 needs a firmware identifier.", "U1.3 needs a GPIO number or symbol."]],
  ])("%s", (_, pins, problems) => {
    expect(pinProblems(pins, PADS)).toEqual(problems);
  });
});

describe("changes in the design", () => {
  const moved = { ...pin(PADS[6], "SDA", "0", "pull-up"), net: "/OLD", signal: "PA0" };
  const gone = pin(pad("U9", "1", "X"), "GONE", "5");

  it("lists mapped pads that changed or went, and takes the design's connection on accepting", () => {
    const changes = pinChanges([moved, pin(PADS[7]), gone], PADS);
    expect(changes.map(changeText)).toEqual(["U1.1 · PA0 / /OLD → PB0 / /SDA", "U9.1 · X → removed"]);
    const accepted = acceptChange([moved, gone], changes[0]);
    expect(accepted[0]).toEqual({ ...pin(PADS[6], "SDA", "0", "pull-up") });
    expect(acceptChange([moved, gone], changes[1])).toEqual([moved]);
  });
});

describe("exports", () => {
  const pins = [pin(PADS[2], "VCC_SENSE", "34", 'ADC "1"'), pin(PADS[6], "LED_PIN", "GPIO_NUM_2"), pin(PADS[0])];

  it("writes pin-map.json with two-space indentation and a final line break", () => {
    const text = pinMapJson("hw/blink.kicad_pcb", "firmware", pins.slice(0, 1));
    expect(text).toBe(
      '{\n  "source": "hw/blink.kicad_pcb",\n  "firmware": "firmware",\n  "pins": [\n    {\n      "ref": "J1",\n      "pad": "1",\n      "net": "VCC",\n      "signal": "",\n      "type": "passive",\n      "name": "VCC_SENSE",\n      "gpio": "34",\n      "note": "ADC \\"1\\""\n    }\n  ]\n}\n',
    );
    expect(JSON.parse(pinMapJson("a.net", undefined, [])).firmware).toBeNull();
  });

  it("writes pin-map.csv with its columns", () => {
    expect(pinMapCsv(pins.slice(0, 2))).toBe(
      '"Reference","Pad","Signal","Net","Type","Firmware name","GPIO","Notes"\r\n' +
        '"J1","1","","VCC","passive","VCC_SENSE","34","ADC ""1"""\r\n' +
        '"U1","1","PB0","/SDA","bidirectional","LED_PIN","GPIO_NUM_2",""\r\n',
    );
  });

  it("writes board_pins.h for pins with both a name and a GPIO, and refuses while problems exist", () => {
    expect(firmwareHeader(pins, PADS)).toEqual({ text: "#pragma once\n\n#define VCC_SENSE 34\n#define LED_PIN GPIO_NUM_2\n" });
    expect(firmwareHeader([pin(PADS[0])], PADS)).toEqual({ error: "Add a firmware name and GPIO first." });
    expect(firmwareHeader([...pins, pin(PADS[7], "1LED", "3")], PADS)).toEqual({ error: "U1.2 needs a firmware identifier." });
  });
});
