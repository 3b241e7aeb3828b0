// The design index: the parts and pad connections of a KiCad board, schematic or S-expression
// netlist, or the rows of a BOM table, read without KiCad. The index worker runs it off the
// main thread; it is plain so that tests and benchmarks call it directly.
//
//   indexDesign(bytes, csv) → IndexAnswer   ({doc} or {problem}; never throws)
//   indexKicad(text) / indexBom(text) → Read<IndexDoc>
//   Types: PartRecord, PadRecord, IndexDoc, IndexAnswer. Limits: BOM_LIMITS, WARNINGS_KEPT.

import { child, children, hasWord, head, readSexpr, text, type Read, type SList } from "./sexpr";

export type PartRecord = {
  ref: string;
  value: string;
  footprint: string;
  maker: string;
  mpn: string;
  datasheet: string;
  model: string;
  dnp: boolean;
  quantity: number;
};

/** `signal` is the pad's pin function, `type` its pin type. */
export type PadRecord = { ref: string; pad: string; net: string; signal: string; type: string };
export type IndexDoc = { parts: PartRecord[]; pads: PadRecord[]; warnings: string[] };
export type IndexAnswer = { doc: IndexDoc } | { problem: string };

export const BOM_LIMITS = { length: 8_000_000, fields: 256, rows: 50_000, quantity: 10_000_000 };
export const WARNINGS_KEPT = 20;

const SUB_SHEETS = "Only this sheet is listed. Export the schematic BOM or netlist to include sub-sheets.";
const NOT_KICAD = "Expected a KiCad board, schematic or S-expression netlist.";

type FieldKey = "ref" | "value" | "footprint" | "maker" | "mpn" | "datasheet" | "model" | "quantity" | "dnp" | "populate";

// Names as compared: trimmed, lower case, only a-z and 0-9. Earlier names win.
const FIELD_NAMES: Record<FieldKey, string[]> = {
  ref: ["reference", "references", "ref", "refs", "designator", "designators", "refdes", "referencedesignator"],
  value: ["value", "comment", "description", "part"],
  footprint: ["footprint", "package", "pattern", "landpattern"],
  maker: ["manufacturer", "mfr", "maker", "brand"],
  mpn: ["mpn", "manufacturerpartnumber", "manufacturerpart", "mfrpartnumber", "manf", "manfpart", "partnumber", "partno", "mfrpn", "mfrpart", "mfrno"],
  datasheet: ["datasheet", "datasheeturl"],
  model: ["model", "3dmodel", "step"],
  quantity: ["qty", "quantity", "count"],
  dnp: ["dnp", "donotpopulate", "dni", "dnf"],
  populate: ["populate", "fit", "fitted"],
};
const DNP_WORDS = new Set(["yes", "true", "1", "x", "dnp", "dni", "dnf", "not fitted"]);
const NOT_POPULATED = new Set(["no", "false", "0"]);

const fieldName = (name: string) => name.trim().toLowerCase().replace(/[^a-z0-9]/g, "");

/** First usable value per normalised name, in the order the fields came. */
class Fields {
  private values = new Map<string, string>();
  add(name: string, value: string) {
    if (value && value !== "~") this.addNamed(fieldName(name), value);
  }
  /** As add, with the name already normalised (a table's header, once for all its rows). */
  addNamed(key: string, value: string) {
    if (!value || value === "~") return;
    if (!this.values.has(key)) this.values.set(key, value);
  }
  get(field: FieldKey): string {
    for (const name of FIELD_NAMES[field]) {
      const value = this.values.get(name);
      if (value !== undefined) return value;
    }
    return "";
  }
  dnp(): boolean {
    return DNP_WORDS.has(this.get("dnp").trim().toLowerCase()) || NOT_POPULATED.has(this.get("populate").trim().toLowerCase());
  }
}

const collator = new Intl.Collator("en", { numeric: true });
const byRef = (a: { ref: string }, b: { ref: string }) => collator.compare(a.ref, b.ref);

class Warnings {
  private list: string[] = [];
  private subSheets = false;
  add(text: string) {
    if (this.list.length < WARNINGS_KEPT) this.list.push(text);
  }
  addSubSheets() {
    this.subSheets = true;
  }
  done(): string[] {
    return this.subSheets ? [SUB_SHEETS, ...this.list].slice(0, WARNINGS_KEPT) : this.list;
  }
}

/** Pads by (ref, pad); a pad reached with two different connections leaves the map for good. */
class PadTable {
  private pads = new Map<string, PadRecord>();
  private conflicting = new Set<string>();
  constructor(private warnings: Warnings) {}
  add(pad: PadRecord) {
    const key = `${pad.ref}\u0000${pad.pad}`;
    if (this.conflicting.has(key)) return;
    const known = this.pads.get(key);
    if (!known) {
      this.pads.set(key, pad);
      return;
    }
    if (known.net !== pad.net || (known.signal && pad.signal && known.signal !== pad.signal) || (known.type && pad.type && known.type !== pad.type)) {
      this.warnings.add(`${pad.ref} pad ${pad.pad} has conflicting connections. Omitted from the pin map.`);
      this.conflicting.add(key);
      this.pads.delete(key);
      return;
    }
    if (!known.signal) known.signal = pad.signal;
    if (!known.type) known.type = pad.type;
  }
  sorted(): PadRecord[] {
    return [...this.pads.values()].sort((a, b) => byRef(a, b) || collator.compare(a.pad, b.pad));
  }
}

/** `(fp_text reference "R1" …)` of the older board format. */
function fpText(item: SList, kind: string): string {
  for (const entry of children(item, "fp_text")) if (text(entry, 1) === kind) return text(entry, 2);
  return "";
}

function subText(item: SList, name: string): string {
  return text(child(item, name), 1);
}

export function indexKicad(source: string): Read<IndexDoc> {
  const read = readSexpr(source);
  if (!read.ok) return read;
  const root = read.value;
  const kind = head(root);
  if (kind !== "kicad_pcb" && kind !== "export" && kind !== "kicad_sch") return { ok: false, error: NOT_KICAD };
  const board = kind === "kicad_pcb";
  const schematic = kind === "kicad_sch";
  const warnings = new Warnings();
  const pads = new PadTable(warnings);

  const netNames = new Map<string, string>();
  if (board) for (const net of children(root, "net")) netNames.set(text(net, 1), text(net, 2));

  let components: SList[];
  if (board) components = [...children(root, "footprint"), ...children(root, "module")];
  else if (schematic) {
    components = children(root, "symbol");
    if (child(root, "sheet")) warnings.addSubSheets();
  } else components = children(child(root, "components") ?? [], "comp");

  const parts: PartRecord[] = [];
  const listed = new Set<string>();
  for (const item of components) {
    const fields = new Fields();
    let excluded = false;
    let dnpProperty = false;
    for (const property of children(item, "property")) {
      const named = child(property, "name");
      const name = named ? text(named, 1) : text(property, 1);
      const value = named ? subText(property, "value") : text(property, 2);
      fields.add(name, value);
      if (name === "exclude_from_bom") excluded = true;
      if (name === "dnp") dnpProperty = true;
    }
    for (const field of children(child(item, "fields") ?? [], "field")) fields.add(subText(field, "name"), text(field, 2));

    const ref = fields.get("ref") || fpText(item, "reference") || subText(item, "ref");
    if (!ref || ref.startsWith("#")) continue;

    const attr = child(item, "attr");
    if (hasWord(attr, "exclude_from_bom") || subText(item, "in_bom") === "no") excluded = true;
    let listPart = !excluded;
    if (listPart && schematic && listed.has(ref) && !ref.endsWith("?")) listPart = false;
    if (listPart) {
      if (listed.has(ref)) warnings.add(`Repeated reference ${ref}. Check annotation.`);
      listed.add(ref);
      const dnpEntry = child(item, "dnp");
      parts.push({
        ref,
        value: fields.get("value") || fpText(item, "value") || subText(item, "value"),
        footprint: fields.get("footprint") || (board ? text(item, 1) : subText(item, "footprint")),
        maker: fields.get("maker"),
        mpn: fields.get("mpn"),
        datasheet: fields.get("datasheet"),
        model: text(child(item, "model"), 1) || fields.get("model"),
        dnp: fields.dnp() || hasWord(attr, "dnp") || (dnpEntry !== undefined && (dnpEntry.length < 2 || text(dnpEntry, 1) === "yes")) || dnpProperty,
        quantity: 1,
      });
    }

    for (const pad of children(item, "pad")) {
      const number = text(pad, 1);
      if (!number) continue;
      const net = child(pad, "net");
      let name = text(net, 2);
      if (!name && net) {
        const token = text(net, 1);
        name = netNames.get(token) ?? (/^-?\d+$/.test(token) ? "" : token);
      }
      pads.add({ ref, pad: number, net: name, signal: subText(pad, "pinfunction"), type: subText(pad, "pintype") });
    }
  }

  if (kind === "export") {
    for (const net of children(child(root, "nets") ?? [], "net")) {
      const name = subText(net, "name");
      for (const node of children(net, "node")) {
        const ref = subText(node, "ref");
        const pin = subText(node, "pin");
        if (!ref || !pin) continue;
        pads.add({ ref, pad: pin, net: name, signal: subText(node, "pinfunction"), type: subText(node, "pintype") });
      }
    }
  }

  parts.sort(byRef);
  return { ok: true, value: { parts, pads: pads.sorted(), warnings: warnings.done() } };
}

const SEPARATORS = ["\t", ";", ","];

function separatorOf(source: string): string {
  const end = source.search(/[\r\n]/);
  const first = (end < 0 ? source : source.slice(0, end)).replace(/"[^"]*"?/g, "");
  let best = "\t";
  let most = -1;
  for (const sep of SEPARATORS) {
    const count = first.split(sep).length - 1;
    if (count > most) {
      best = sep;
      most = count;
    }
  }
  return best;
}

function csvRows(source: string, sep: string): Read<string[][]> {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  const endField = (): string | undefined => {
    row.push(field.trim());
    field = "";
    return row.length > BOM_LIMITS.fields ? "BOM exceeds the row or column limit." : undefined;
  };
  const endRow = (): string | undefined => {
    if (row.some((cell) => cell !== "")) {
      rows.push(row);
      if (rows.length > BOM_LIMITS.rows + 1) return "BOM exceeds the row or column limit.";
    }
    row = [];
    return undefined;
  };
  // Text between the characters that matter is taken a run at a time: adding it a character at
  // a time cost about a microsecond a character of a long field.
  const plain = new RegExp(`[^"\r\n${sep}]+`, "y");
  const inQuotes = /[^"]+/y;
  for (let i = 0; i < source.length; ) {
    const run = quoted ? inQuotes : plain;
    run.lastIndex = i;
    if (run.test(source)) {
      field += source.slice(i, run.lastIndex);
      i = run.lastIndex;
      continue;
    }
    const c = source[i++];
    if (quoted) {
      if (source[i] === '"') {
        field += '"';
        i++;
      } else quoted = false;
    } else if (c === '"') quoted = true;
    else if (c === sep) {
      const error = endField();
      if (error) return { ok: false, error };
    } else {
      const error = endField() ?? endRow();
      if (error) return { ok: false, error };
    }
  }
  if (quoted) return { ok: false, error: "Unfinished CSV field." };
  const error = endField() ?? endRow();
  if (error) return { ok: false, error };
  return { ok: true, value: rows };
}

export function indexBom(source: string): Read<IndexDoc> {
  if (source.length > BOM_LIMITS.length) return { ok: false, error: "BOM too large." };
  const read = csvRows(source, separatorOf(source));
  if (!read.ok) return read;
  const [header = [], ...rows] = read.value;
  const keys = header.map(fieldName);
  const quantityColumn = keys.findIndex((key) => FIELD_NAMES.quantity.includes(key));
  const warnings = new Warnings();
  const parts: PartRecord[] = [];
  for (let r = 0; r < rows.length; r++) {
    const row = rows[r];
    const rowNumber = r + 2;
    const fields = new Fields();
    keys.forEach((key, column) => fields.addNamed(key, row[column] ?? ""));
    const ref = fields.get("ref");
    const mpn = fields.get("mpn");
    const value = fields.get("value");
    if (!ref && !mpn && !value) continue;
    const cell = quantityColumn >= 0 ? (row[quantityColumn] ?? "") : "";
    if (cell && !(/^\d+$/.test(cell) && Number(cell) <= BOM_LIMITS.quantity)) {
      return { ok: false, error: `Check the quantity in BOM row ${rowNumber}.` };
    }
    const dnp = fields.dnp();
    const refs = ref.split(/[,;\s]+/).filter(Boolean);
    let quantity = cell ? Number(cell) : 1;
    if (cell && quantity === 0 && !dnp) return { ok: false, error: `Zero quantity for a fitted part in BOM row ${rowNumber}.` };
    if (refs.length > 1) {
      if (!cell) quantity = refs.length;
      else if (quantity !== refs.length) warnings.add(`Reference count differs from the quantity in BOM row ${rowNumber}.`);
    }
    parts.push({
      ref,
      value,
      footprint: fields.get("footprint"),
      maker: fields.get("maker"),
      mpn,
      datasheet: fields.get("datasheet"),
      model: fields.get("model"),
      dnp,
      quantity,
    });
  }
  if (!parts.length) return { ok: false, error: "No BOM rows found. Include Reference, Value or MPN columns." };
  return { ok: true, value: { parts, pads: [], warnings: warnings.done() } };
}

export function indexDesign(bytes: ArrayBuffer | Uint8Array, csv: boolean): IndexAnswer {
  try {
    const source = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    const read = csv ? indexBom(source) : indexKicad(source);
    return read.ok ? { doc: read.value } : { problem: read.error };
  } catch (error) {
    const message = error instanceof Error ? error.message : "";
    return { problem: message || "Cannot read this file." };
  }
}
