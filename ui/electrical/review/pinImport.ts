// Importing a pin-map.json the panel (or an agent) exported: where the file may come from, and
// every check of its content against this design and the map already saved, ending in the
// merged map and its counts. Pure: the view reads the file and asks before saving.
//
//   importPath(root, chosen) → relative path | {error}
//   checkPinImport(text, {source, pads, pins}) → PinImport | {error}
//   importSummary(result, fileName, eeOn) → the confirmation's title and message

import type { PadRecord } from "../index/designIndex";
import type { Pin } from "../../shell/workspace/records";
import { PIN_LIMITS, pinLabel } from "./pins";

export const IMPORT_TITLE = "Import a project pin-map.json";
export const NOT_IN_PROJECT = "Choose a pin-map.json inside this project.";
export const TOO_LARGE = "Pin map exceeds 4 MiB.";
export const BAD_COUNT = "Invalid pin count.";
export const BAD_ROW = "Invalid pin map row.";
export const NOTHING_NEW = "These pins already match.";
export const DESIGN_CHANGED = "The design changed. Check the map again.";

/** The chosen file relative to the root, when it lies inside it and is named pin-map.json. */
export function importPath(root: string, chosen: string): string | { error: string } {
  const base = root.replace(/\/+$/, "") + "/";
  if (!chosen.startsWith(base)) return { error: NOT_IN_PROJECT };
  const relative = chosen.slice(base.length);
  const segments = relative.split("/");
  if (segments.some((segment) => segment === "" || segment === "." || segment === "..")) return { error: NOT_IN_PROJECT };
  if (segments[segments.length - 1].toLowerCase() !== "pin-map.json") return { error: NOT_IN_PROJECT };
  return relative;
}

export interface PinImport {
  pins: Pin[];
  added: number;
  updated: number;
  unchanged: number;
}

const CONTROL = /[\u0000-\u001f\u007f]/;

function text(value: unknown, limit: number): string | undefined {
  if (typeof value !== "string" || value.length > limit || CONTROL.test(value)) return undefined;
  return value;
}

/** The file's pins checked against the design and merged into the saved map. */
export function checkPinImport(content: string, target: { source: string; pads: readonly PadRecord[]; pins: readonly Pin[] }): PinImport | { error: string } {
  if (content.length > PIN_LIMITS.importBytes) return { error: TOO_LARGE };
  let data: unknown;
  try {
    data = JSON.parse(content);
  } catch (failure) {
    return { error: failure instanceof Error ? failure.message : String(failure) };
  }
  const record = (data ?? {}) as { source?: unknown; pins?: unknown };
  if (typeof data !== "object" || data === null || record.source !== target.source) return { error: `Choose a pin map exported for ${target.source}.` };
  const rows = record.pins;
  if (!Array.isArray(rows) || rows.length === 0 || rows.length > PIN_LIMITS.pins) return { error: BAD_COUNT };

  const design = new Map(target.pads.map((pad) => [`${pad.ref}\u0000${pad.pad}`, pad]));
  const seen = new Set<string>();
  const incoming: Pin[] = [];
  for (const row of rows as Record<string, unknown>[]) {
    if (typeof row !== "object" || row === null) return { error: BAD_ROW };
    const ref = text(row.ref, 256);
    const pad = text(row.pad, 256);
    const name = text(row.name ?? "", PIN_LIMITS.name);
    const gpio = text(row.gpio ?? "", PIN_LIMITS.gpio);
    const note = text(row.note ?? "", PIN_LIMITS.note);
    if (!ref || !pad || name === undefined || gpio === undefined || note === undefined) return { error: BAD_ROW };
    const key = `${ref}\u0000${pad}`;
    const label = pinLabel({ ref, pad });
    if (seen.has(key)) return { error: `Pin map repeats ${label}.` };
    seen.add(key);
    const found = design.get(key);
    const asText = (value: unknown) => (typeof value === "string" ? value : "");
    if (!found || found.net !== asText(row.net) || found.signal !== asText(row.signal) || found.type !== asText(row.type)) {
      return { error: `${label} does not match this design. Check the revision.` };
    }
    incoming.push({ ref, pad, signal: found.signal, net: found.net, type: found.type, name, gpio, note });
  }

  const merged = target.pins.map((pin) => ({ ...pin }));
  const index = new Map(merged.map((pin, i) => [`${pin.ref}\u0000${pin.pad}`, i]));
  let added = 0;
  let updated = 0;
  let unchanged = 0;
  for (const pin of incoming) {
    const at = index.get(`${pin.ref}\u0000${pin.pad}`);
    if (at === undefined) {
      merged.push(pin);
      added++;
    } else if (merged[at].name === pin.name && merged[at].gpio === pin.gpio && merged[at].note === pin.note) {
      unchanged++;
    } else {
      merged[at] = { ...merged[at], name: pin.name, gpio: pin.gpio, note: pin.note };
      updated++;
    }
  }
  if (merged.length > PIN_LIMITS.pins) return { error: `The combined map exceeds ${PIN_LIMITS.pins} pins.` };
  return { pins: merged, added, updated, unchanged };
}

export function importSummary(result: PinImport, file: string, fileName: string, eeOn: boolean): { title: string; message: string } {
  return {
    title: `Import pins for ${fileName}?`,
    message: [
      file,
      "",
      `${result.added} new · ${result.updated} updated · ${result.unchanged} unchanged`,
      eeOn ? "Mapped pins will be included in EE chat context." : "EE chat context is off.",
    ].join("\n"),
  };
}
