// The Pins view's logic over the design index's pads and the project's pin maps: the
// components and rows shown, editing and sharing pins, saving a map, the map's problems and
// the changes in the design since it was made, and the three exports.
//
//   components(pads) · pinRows(pads, pins, component, query) · pinLabel(pin)
//   editPin(pins, pad, patch) · sharePins(pins, pads) · unlinkPins(pins, pads)
//   savePinMap(profile, source, pins, now) → profile patch | {error}
//   pinProblems(pins, pads) · pinChanges(pins, pads) · acceptChange(pins, change)
//   pinMapJson(source, firmware, pins) · pinMapCsv(pins) · firmwareHeader(pins, pads)

import type { PadRecord } from "../index/designIndex";
import type { ElectricalProfile, Pin, PinMap } from "../../shell/workspace/records";
import { csvText } from "./csv";
import { kicadDisplay } from "./kicadText";

export const PIN_LIMITS = { pins: 2048, importBytes: 4 * 1024 * 1024, name: 63, gpio: 64, note: 180 };
export const PIN_PAGE = 150;
export const TOO_MANY_PINS = "Share up to 2,048 pins at a time.";
export const NO_HEADER_PINS = "Add a firmware name and GPIO first.";

export type PinKey = Pick<Pin, "ref" | "pad">;

export const pinLabel = (pin: PinKey) => `${pin.ref}.${pin.pad}`;
const keyOf = (pin: PinKey) => `${pin.ref}\u0000${pin.pad}`;
const same = (a: PinKey, b: PinKey) => a.ref === b.ref && a.pad === b.pad;

/** A pad as a pin record of its own: the design's connection and nothing of the user's. */
export function unmappedPin(pad: PadRecord): Pin {
  return { ref: pad.ref, pad: pad.pad, signal: pad.signal, net: pad.net, type: pad.type, name: "", gpio: "", note: "" };
}

export interface Component {
  ref: string;
  count: number;
}

const isChip = (ref: string) => /^u\d/i.test(ref);

/** References with their pad counts: chips (U and a digit) first, then by pad count, most first. */
export function components(pads: readonly PadRecord[]): Component[] {
  const counts = new Map<string, number>();
  for (const pad of pads) counts.set(pad.ref, (counts.get(pad.ref) ?? 0) + 1);
  return [...counts]
    .map(([ref, count]) => ({ ref, count }))
    .sort((a, b) => Number(isChip(b.ref)) - Number(isChip(a.ref)) || b.count - a.count);
}

export interface PinRow {
  pin: Pin;
  mapped: boolean;
}

/** The pads of one component (or all, with no component) matching the query, each with its
 * mapped record or an unmapped one. */
export function pinRows(pads: readonly PadRecord[], pins: readonly Pin[], component: string | undefined, query: string): PinRow[] {
  const mapped = new Map(pins.map((pin) => [keyOf(pin), pin]));
  const wanted = query.trim().toLowerCase();
  const rows: PinRow[] = [];
  for (const pad of pads) {
    if (component !== undefined && pad.ref !== component) continue;
    // Names as written and as KiCad shows them: "VPP/MCLR" finds "/VPP{slash}MCLR".
    if (wanted && ![pad.pad, pad.ref, pad.signal, pad.net, kicadDisplay(pad.signal), kicadDisplay(pad.net)].some((field) => field.toLowerCase().includes(wanted))) continue;
    const pin = mapped.get(keyOf(pad));
    rows.push(pin ? { pin, mapped: true } : { pin: unmappedPin(pad), mapped: false });
  }
  return rows;
}

type UserFields = Pick<Pin, "name" | "gpio" | "note">;

/** The map after editing one pad's firmware name, GPIO or note; an unmapped pad joins the map. */
export function editPin(pins: readonly Pin[], pad: PadRecord | Pin, patch: Partial<UserFields>): Pin[] {
  const index = pins.findIndex((pin) => same(pin, pad));
  if (index >= 0) return pins.map((pin, i) => (i === index ? { ...pin, ...patch } : pin));
  return [...pins, { ...unmappedPin(pad as PadRecord), ...patch }];
}

/** The map with these pads added (those already mapped keep their record). */
export function sharePins(pins: readonly Pin[], pads: readonly (PadRecord | Pin)[]): Pin[] {
  const known = new Set(pins.map(keyOf));
  const added = pads.filter((pad) => !known.has(keyOf(pad))).map((pad) => unmappedPin(pad as PadRecord));
  return [...pins, ...added];
}

/** The map without these pads. */
export function unlinkPins(pins: readonly Pin[], pads: readonly PinKey[]): Pin[] {
  const gone = new Set(pads.map(keyOf));
  return pins.filter((pin) => !gone.has(keyOf(pin)));
}

/** The profile fields after saving this source's map: replaced (or removed when empty), and
 * made the active map. Too many pins answer the error instead. */
export function savePinMap(profile: ElectricalProfile, source: string, pins: readonly Pin[], now: number): Pick<ElectricalProfile, "maps" | "pinSource"> | { error: string } {
  if (pins.length > PIN_LIMITS.pins) return { error: TOO_MANY_PINS };
  const others = (profile.maps ?? []).filter((map) => map.source !== source);
  if (pins.length === 0) return { maps: others, pinSource: profile.pinSource === source ? undefined : profile.pinSource };
  const map: PinMap = { source, modified: now, pins: [...pins] };
  return { maps: [...others, map], pinSource: source };
}

// --- checks -------------------------------------------------------------------------------------

const FIRMWARE_NAME = /^[A-Za-z][A-Za-z0-9_]{0,62}$/;
const GPIO = /^(?:0|[1-9][0-9]{0,4}|[A-Za-z_][A-Za-z0-9_]{0,63})$/;

/** Whether the pin still matches its pad in the design (same net, signal and type). */
function matches(pin: Pin, pad: PadRecord | undefined): boolean {
  return pad !== undefined && pad.net === pin.net && pad.signal === pin.signal && pad.type === pin.type;
}

function padIndex(pads: readonly PadRecord[]): Map<string, PadRecord> {
  return new Map(pads.map((pad) => [keyOf(pad), pad]));
}

/** The map's problems, in order per mapped pin. */
export function pinProblems(pins: readonly Pin[], pads: readonly PadRecord[]): string[] {
  const design = padIndex(pads);
  const problems: string[] = [];
  const names = new Set<string>();
  const gpios = new Set<string>();
  for (const pin of pins) {
    const label = pinLabel(pin);
    const assigned = pin.name !== "" || pin.gpio !== "";
    if (assigned && !pin.net) problems.push(`${label} has no net. Check the connection.`);
    if (!matches(pin, design.get(keyOf(pin)))) problems.push(`${label} changed or disappeared. Review the mapping.`);
    if (!assigned) continue;
    if (!FIRMWARE_NAME.test(pin.name)) problems.push(`${label} needs a firmware identifier.`);
    else if (names.has(pin.name)) problems.push(`Duplicate name ${pin.name}.`);
    names.add(pin.name);
    if (!GPIO.test(pin.gpio)) problems.push(`${label} needs a GPIO number or symbol.`);
    else if (pin.gpio === pin.name) problems.push(`${label} uses the firmware name as its own GPIO value.`);
    else {
      const onRef = `${pin.ref}\u0000${pin.gpio}`;
      if (gpios.has(onRef)) problems.push(`Duplicate GPIO ${pin.gpio} on ${pin.ref}.`);
      gpios.add(onRef);
    }
  }
  return problems;
}

export interface PinChange {
  pin: Pin;
  /** The pad as the design has it now; absent when it is gone. */
  design?: PadRecord;
}

/** Mapped pads whose connection differs in the design, or that it no longer has. */
export function pinChanges(pins: readonly Pin[], pads: readonly PadRecord[]): PinChange[] {
  const design = padIndex(pads);
  return pins.filter((pin) => !matches(pin, design.get(keyOf(pin)))).map((pin) => ({ pin, design: design.get(keyOf(pin)) }));
}

/** "R1.1 · VCC → PWR / VCC": the mapped connection and the design's, or "removed". */
export function changeText(change: PinChange): string {
  const connection = (signal: string, net: string) => [signal, net].filter(Boolean).join(" / ") || "—";
  const now = change.design ? connection(change.design.signal, change.design.net) : "removed";
  return `${pinLabel(change.pin)} · ${connection(change.pin.signal, change.pin.net)} → ${now}`;
}

/** The map with the design's connection taken for a changed pin; name, GPIO and note stay. */
export function acceptChange(pins: readonly Pin[], change: PinChange): Pin[] {
  const design = change.design;
  if (!design) return unlinkPins(pins, [change.pin]);
  return pins.map((pin) => (same(pin, change.pin) ? { ...pin, signal: design.signal, net: design.net, type: design.type } : pin));
}

// --- exports ------------------------------------------------------------------------------------

export function pinMapJson(source: string, firmware: string | undefined, pins: readonly Pin[]): string {
  return JSON.stringify({ source, firmware: firmware ?? null, pins }, null, 2) + "\n";
}

export const PIN_CSV_HEADER = ["Reference", "Pad", "Signal", "Net", "Type", "Firmware name", "GPIO", "Notes"];

export function pinMapCsv(pins: readonly Pin[]): string {
  return csvText([PIN_CSV_HEADER, ...pins.map((pin) => [pin.ref, pin.pad, pin.signal, pin.net, pin.type, pin.name, pin.gpio, pin.note])]);
}

/** The pins a header defines: those with both a firmware name and a GPIO. */
export const headerPins = (pins: readonly Pin[]) => pins.filter((pin) => pin.name && pin.gpio);

/** `board_pins.h`, or why it cannot be written: the map's first problem, or no pin to define. */
export function firmwareHeader(pins: readonly Pin[], pads: readonly PadRecord[]): { text: string } | { error: string } {
  const problem = pinProblems(pins, pads)[0];
  if (problem) return { error: problem };
  const defined = headerPins(pins);
  if (defined.length === 0) return { error: NO_HEADER_PINS };
  return { text: ["#pragma once", "", ...defined.map((pin) => `#define ${pin.name} ${pin.gpio}`)].join("\n") + "\n" };
}
