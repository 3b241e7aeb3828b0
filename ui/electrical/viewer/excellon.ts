// Excellon drill files read into holes: tools from the header, hits, G85 slots and routed slots
// (M15/M16), metric and inch, decimal and implied-decimal coordinates with leading or trailing
// zeros kept, absolute and incremental. Coordinates in mm, Y up as in the Gerbers.
//
//   readExcellon(text) → DrillImage   (never throws)

import type { Pt, Shape } from "./geometry";

export type DrillHole = { shape: Shape; tool: number; plated: boolean | undefined };
export type DrillImage = { holes: DrillHole[]; warnings: string[]; fileFunction: string[] };

/** The most digits a format may give either part of a coordinate (files use 2 to 6): more is
 * no format, and padding a coordinate to it would build a string of that length. */
const DIGITS = 9;

export function readExcellon(source: string): DrillImage {
  const image: DrillImage = { holes: [], warnings: [], fileFunction: [] };
  const tools = new Map<number, { d: number; plated?: boolean }>();
  let metric = true;
  // Which zeros are written: LZ keeps leading zeros (so trailing ones may be missing), TZ
  // keeps trailing zeros (leading ones missing).
  let keep: "LZ" | "TZ" = "TZ";
  let integerDigits = 3;
  let decimals = 3;
  let absolute = true;
  let tool = 0;
  let x = 0;
  let y = 0;
  let routing = false;
  let routeFrom: Pt | undefined;
  let pendingPlating: boolean | undefined;
  let header = true;

  const coordinate = (digits: string): number => {
    let value: number;
    if (digits.includes(".")) value = Number(digits);
    else {
      const sign = digits.startsWith("-") ? -1 : 1;
      const body = digits.replace(/^[-+]/, "");
      value = keep === "LZ" ? sign * Number(body.padEnd(integerDigits + decimals, "0")) / 10 ** decimals : (sign * Number(body)) / 10 ** decimals;
    }
    return metric ? value : value * 25.4;
  };

  const units = (line: string) => {
    const m = /^(METRIC|INCH)(?:,(LZ|TZ))?(?:,(0+)\.(0+))?/.exec(line);
    if (!m) return;
    metric = m[1] === "METRIC";
    if (m[2]) keep = m[2] as "LZ" | "TZ";
    const given = m[3] !== undefined && m[3].length <= DIGITS && m[4].length <= DIGITS;
    integerDigits = given ? m[3].length : metric ? 3 : 2;
    decimals = given ? m[4].length : metric ? 3 : 4;
  };

  const move = (line: string): [Pt, Pt] => {
    const from: Pt = [x, y];
    const mx = /X([-+]?[\d.]+)/.exec(line);
    const my = /Y([-+]?[\d.]+)/.exec(line);
    if (mx) x = absolute ? coordinate(mx[1]) : x + coordinate(mx[1]);
    if (my) y = absolute ? coordinate(my[1]) : y + coordinate(my[1]);
    return [from, [x, y]];
  };

  const width = () => tools.get(tool)?.d ?? 0;
  const plated = () => tools.get(tool)?.plated;

  for (const raw of source.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    if (line.startsWith(";")) {
      const attribute = /#@!\s*(TF|TA)\.(\w+),(.*)$/.exec(line);
      if (attribute?.[2] === "FileFunction") image.fileFunction = attribute[3].split(",");
      if (attribute?.[2] === "AperFunction") pendingPlating = attribute[3].startsWith("Plated") ? true : attribute[3].startsWith("NonPlated") ? false : undefined;
      const format = /FORMAT=\{(\d+):(\d+)/.exec(line);
      if (format && Number(format[1]) <= DIGITS && Number(format[2]) <= DIGITS) {
        integerDigits = Number(format[1]);
        decimals = Number(format[2]);
      }
      continue;
    }
    if (line === "M48") {
      header = true;
      continue;
    }
    if (line === "%" || line === "M95") {
      header = false;
      continue;
    }
    if (/^(METRIC|INCH)/.test(line)) {
      units(line);
      continue;
    }
    if (line === "M71") metric = true;
    else if (line === "M72") metric = false;
    const toolDef = /^T(\d+)(?:F[\d.]+|S[\d.]+|B[\d.]+|H[\d.]+|Z[-\d.]+)*C([\d.]+)/.exec(line);
    if (toolDef) {
      const d = Number(toolDef[2]);
      tools.set(Number(toolDef[1]), { d: metric ? d : d * 25.4, plated: pendingPlating });
      pendingPlating = undefined;
      if (!header) tool = Number(toolDef[1]);
      continue;
    }
    if (header) continue;
    const select = /^T(\d+)$/.exec(line);
    if (select) {
      tool = Number(select[1]);
      if (tool !== 0 && !tools.has(tool)) image.warnings.push(`Tool T${tool} has no size.`);
      continue;
    }
    if (line === "G90") absolute = true;
    else if (line === "G91") absolute = false;
    else if (line === "G05" || line === "G81") routing = false;
    else if (line === "M30" || line === "M00") break;
    else if (line === "M15") routeFrom = [x, y];
    else if (line === "M16" || line === "M17") routeFrom = undefined;
    else if (line.startsWith("G00")) {
      routing = true;
      move(line);
      routeFrom = undefined;
    } else if (line.startsWith("G01") && routing) {
      const [from, to] = move(line);
      if (routeFrom) image.holes.push({ shape: { t: "line", a: from, b: to, w: width() }, tool, plated: plated() });
    } else if (line.includes("G85")) {
      const [first, second] = line.split("G85");
      const [, a] = move(first);
      const [, b] = move(second);
      image.holes.push({ shape: { t: "line", a, b, w: width() }, tool, plated: plated() });
    } else if (/^[XY]/.test(line)) {
      const [, at] = move(line);
      if (!routing) image.holes.push({ shape: { t: "circle", c: at, r: width() / 2 }, tool, plated: plated() });
    }
  }
  return image;
}
