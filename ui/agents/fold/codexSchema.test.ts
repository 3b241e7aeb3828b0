// The Codex messages the fold is written against, checked against the protocol schema that the
// installed `codex` generates itself (made fresh in a temporary folder for each run, never kept):
// the drivers' captured runs in fixtures/codex/ and the benchmark's synthetic stream. A message whose
// method the protocol does not know, or whose fields do not fit it, fails here before the fold
// is trusted with it.

import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { codexLines } from "../bench/streams";
import { readJsonl } from "./foldCases";

const HERE = dirname(fileURLToPath(import.meta.url));
const CODEX = join(HERE, "..", "..", "..", "tests", "agent-tools", "node_modules", ".bin", "codex");
const FIXTURES = join(HERE, "fixtures", "codex");

type Schema = Record<string, unknown> | boolean;

/** The draft-07 keywords the generated schema uses, checked strictly enough to catch drift. */
class Validator {
  constructor(private readonly root: Record<string, unknown>) {}

  private resolve(ref: string): Schema {
    const path = ref.replace(/^#\//, "").split("/");
    let node: unknown = this.root;
    for (const part of path) node = (node as Record<string, unknown>)[part];
    if (node === undefined) throw new Error(`unresolved ${ref}`);
    return node as Schema;
  }

  errors(schema: Schema, value: unknown, at = "$"): string[] {
    if (schema === true) return [];
    if (schema === false) return [`${at}: not allowed`];
    if (typeof schema.$ref === "string") return this.errors(this.resolve(schema.$ref), value, at);
    const found: string[] = [];
    const type = schema.type;
    if (type !== undefined) {
      const types = Array.isArray(type) ? type : [type];
      if (!types.some((t) => fits(t as string, value))) return [`${at}: expected ${types.join(" or ")}, got ${JSON.stringify(value)?.slice(0, 80)}`];
    }
    if (Array.isArray(schema.enum) && !schema.enum.some((option) => JSON.stringify(option) === JSON.stringify(value))) {
      found.push(`${at}: ${JSON.stringify(value)} is none of ${JSON.stringify(schema.enum)}`);
    }
    if ("const" in schema && JSON.stringify(schema.const) !== JSON.stringify(value)) found.push(`${at}: expected ${JSON.stringify(schema.const)}`);
    if (typeof schema.minimum === "number" && typeof value === "number" && value < schema.minimum) found.push(`${at}: below ${schema.minimum}`);
    if (isRecord(value)) {
      const properties = (schema.properties ?? {}) as Record<string, Schema>;
      for (const key of (schema.required ?? []) as string[]) if (!(key in value)) found.push(`${at}: missing ${key}`);
      for (const [key, entry] of Object.entries(value)) {
        if (key in properties) found.push(...this.errors(properties[key], entry, `${at}.${key}`));
        else if (schema.additionalProperties !== undefined) found.push(...this.errors(schema.additionalProperties as Schema, entry, `${at}.${key}`));
      }
    }
    if (Array.isArray(value) && schema.items !== undefined && !Array.isArray(schema.items)) {
      value.forEach((entry, i) => found.push(...this.errors(schema.items as Schema, entry, `${at}[${i}]`)));
    }
    if (Array.isArray(schema.allOf)) for (const part of schema.allOf) found.push(...this.errors(part as Schema, value, at));
    if (Array.isArray(schema.anyOf) && !schema.anyOf.some((part) => this.errors(part as Schema, value, at).length === 0)) {
      found.push(`${at}: fits none of ${schema.anyOf.length} alternatives`);
    }
    if (Array.isArray(schema.oneOf)) {
      const matches = schema.oneOf.filter((part) => this.errors(part as Schema, value, at).length === 0).length;
      if (matches !== 1) found.push(`${at}: fits ${matches} of ${schema.oneOf.length} alternatives, not one`);
    }
    return found;
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function fits(type: string, value: unknown): boolean {
  switch (type) {
    case "object":
      return isRecord(value);
    case "array":
      return Array.isArray(value);
    case "string":
      return typeof value === "string";
    case "integer":
      return Number.isInteger(value);
    case "number":
      return typeof value === "number" && Number.isFinite(value);
    case "boolean":
      return typeof value === "boolean";
    case "null":
      return value === null;
    default:
      return false;
  }
}

interface Protocol {
  notifications: { validator: Validator; byMethod: Map<string, Schema> };
  requests: { validator: Validator; byMethod: Map<string, Schema> };
}

function load(file: string): Protocol["notifications"] {
  const root = JSON.parse(readFileSync(file, "utf8")) as Record<string, unknown>;
  const byMethod = new Map<string, Schema>();
  for (const entry of root.oneOf as Record<string, unknown>[]) {
    const method = (entry.properties as Record<string, { enum?: string[] }>).method?.enum ?? [];
    for (const name of method) byMethod.set(name, entry);
  }
  return { validator: new Validator(root), byMethod };
}

/** The problems of one forwarded line; the driver's own synthetic lines are not the protocol's. */
function problems(protocol: Protocol, message: unknown): string[] {
  if (!isRecord(message) || typeof message.method !== "string") return ["not a notification or request"];
  if (message.method.startsWith("brindlex/")) return [];
  // The driver attaches its allowance offer to relayed requests.
  const { brindlexAllowance: _offer, ...rest } = message;
  const side = "id" in rest ? protocol.requests : protocol.notifications;
  const schema = side.byMethod.get(message.method);
  if (!schema) return [`${message.method}: not a ${"id" in rest ? "server request" : "server notification"} of this protocol`];
  return side.validator.errors(schema, rest).map((error) => `${message.method} ${error}`);
}

const codexFixtures = existsSync(FIXTURES) ? readdirSync(FIXTURES).filter((name) => /^codex-.*\.jsonl$/.test(name)).sort() : [];
const available = existsSync(CODEX);
let schemaDir = "";
let protocol: Protocol;

beforeAll(() => {
  if (!available) return;
  schemaDir = mkdtempSync(join(tmpdir(), "codex-schema-"));
  const made = spawnSync(CODEX, ["app-server", "generate-json-schema", "--out", schemaDir], { encoding: "utf8", timeout: 60_000 });
  if (made.status !== 0) throw new Error(`codex could not write its schema: ${made.stderr || made.error}`);
  protocol = { notifications: load(join(schemaDir, "ServerNotification.json")), requests: load(join(schemaDir, "ServerRequest.json")) };
}, 90_000);

afterAll(() => {
  if (schemaDir) rmSync(schemaDir, { recursive: true, force: true });
});

describe.runIf(available)("Codex messages against the installed protocol schema", () => {
  it("catches a message that does not fit", () => {
    expect(problems(protocol, { method: "turn/completed", params: { threadId: "th" } })).not.toEqual([]);
    expect(problems(protocol, { method: "item/agentMessage/delta", params: { threadId: "th", turnId: "t", itemId: "m", delta: 5 } })).not.toEqual([]);
    expect(problems(protocol, { method: "no/such/method", params: {} })).toEqual(["no/such/method: not a server notification of this protocol"]);
  });

  it("the benchmark's synthetic Codex stream is protocol-shaped", () => {
    // One message of each kind: a method, and for item notifications each item type.
    const seen = new Map<string, unknown>();
    for (const line of codexLines()) {
      const message = JSON.parse(line) as { method: string; params: { item?: { type?: string } } };
      const kind = `${message.method} ${message.params.item?.type ?? ""}`;
      if (!seen.has(kind)) seen.set(kind, message);
    }
    const found = [...seen.values()].flatMap((message) => problems(protocol, message));
    expect(found).toEqual([]);
  });

  it.runIf(codexFixtures.length > 0).each(codexFixtures)("captured run %s", (name) => {
    const found = readJsonl(join(FIXTURES, name)).flatMap((message, i) => problems(protocol, message).map((error) => `line ${i + 1}: ${error}`));
    expect(found).toEqual([]);
  });
});
