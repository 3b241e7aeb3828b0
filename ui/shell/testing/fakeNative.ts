// A stand-in for the native side in tests: answers POSTs to ipc://localhost/NAME the way
// docs/ipc.md describes, keeps store files in memory, and records every call.

import { vi } from "vitest";

export interface FakeCall {
  command: string;
  args: unknown;
  contentType: string | null;
}

type Handler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

/** Thrown by a handler to answer with a failure status and text. */
export class NativeFailure {
  constructor(
    readonly text: string,
    readonly status = 400,
  ) {}
}

const STORE_KEY = /^(state\.json|device\.json|threads\/[A-Za-z0-9_-]+\.json)$/;

export interface FakeNative {
  files: Map<string, string>;
  calls: FakeCall[];
  handlers: Record<string, Handler>;
  /** The store commands of `command` in call order, with their key. */
  callsOf(command: string): FakeCall[];
  restore(): void;
}

// The arguments of a request body: JSON, bytes, or JSON arguments followed by a raw text (a
// text body whose type names a key: "text/plain; key=KEY").
function decodeBody(body: BodyInit | null | undefined, contentType: string | null): unknown {
  if (typeof body !== "string") return body;
  const textForm = /^(?:text\/plain|application\/x-brindlex-args\+text)\s*;.*\bkey=([A-Za-z0-9_]+)/i.exec(contentType ?? "");
  if (!textForm) return JSON.parse(body);
  const end = body.indexOf("\0");
  if (end < 0) throw new Error("raw text form without separator");
  const args = JSON.parse(body.slice(0, end) || "{}") as Record<string, unknown>;
  return { ...args, [textForm[1]]: body.slice(end + 1) };
}

// A stored text's version: another text gives another one.
function versionOf(text: string): string {
  let hash = 5381;
  for (let i = 0; i < text.length; i++) hash = (hash * 33 + text.charCodeAt(i)) | 0;
  return `${text.length}:${hash}`;
}

export function installFakeNative(initialFiles: Record<string, string> = {}): FakeNative {
  const files = new Map(Object.entries(initialFiles));
  const calls: FakeCall[] = [];
  const checkKey = (name: unknown) => {
    if (typeof name !== "string" || !STORE_KEY.test(name)) throw new NativeFailure(`bad store key ${String(name)}`);
    return name;
  };
  const handlers: Record<string, Handler> = {
    home_dir: () => "/home/tester",
    store_read: ({ name }) => files.get(checkKey(name)) ?? null,
    // As the native side cuts a thread file: the turns before `before`, at most `count` and,
    // past the first, `bytes` long, with where they start, the file's length and version.
    store_read_latest: ({ name, count, before, bytes }) => {
      const text = files.get(checkKey(name));
      if (!String(name).startsWith("threads/")) throw new NativeFailure(`bad store key ${String(name)}`);
      if (text === undefined) return null;
      let turns: unknown;
      try {
        turns = JSON.parse(text);
      } catch {
        throw new NativeFailure("Unrecognized transcript format");
      }
      if (!Array.isArray(turns)) throw new NativeFailure("Unrecognized transcript format");
      const end = Math.min(typeof before === "number" ? before : turns.length, turns.length);
      let from = Math.max(0, end - Number(count));
      if (typeof bytes === "number") {
        let size = 0;
        let i = end;
        while (i > from) {
          const length = JSON.stringify(turns[i - 1]).length;
          if (i < end && size + length > bytes) break;
          size += length;
          i--;
        }
        from = i;
      }
      return { total: turns.length, from, version: versionOf(text), turns: turns.slice(from, end) };
    },
    store_write: ({ name, data }) => {
      files.set(checkKey(name), String(data));
      return null;
    },
    store_delete: ({ name }) => {
      files.delete(checkKey(name));
      return null;
    },
  };
  const original = globalThis.fetch;
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const command = url.replace(/^ipc:\/\/localhost\//, "");
    const contentType = new Headers(init?.headers).get("content-type");
    const args = decodeBody(init?.body, contentType);
    calls.push({ command, args, contentType });
    const handler = handlers[command];
    if (!handler) return new Response(JSON.stringify(`Command ${command} not found`), { status: 404 });
    try {
      const value = await handler((args ?? {}) as Record<string, unknown>);
      if (value instanceof ArrayBuffer) {
        return new Response(value, { status: 200, headers: { "Content-Type": "application/octet-stream" } });
      }
      // A found store file comes back as its raw text, the way the native side sends it.
      if (command === "store_read" && typeof value === "string") {
        return new Response(value, { status: 200, headers: { "Content-Type": "text/plain; charset=utf-8" } });
      }
      return new Response(JSON.stringify(value ?? null), { status: 200, headers: { "Content-Type": "application/json" } });
    } catch (failure) {
      if (failure instanceof NativeFailure) return new Response(JSON.stringify(failure.text), { status: failure.status });
      throw failure;
    }
  });
  globalThis.fetch = fetchMock as unknown as typeof fetch;
  return {
    files,
    calls,
    handlers,
    callsOf: (command) => calls.filter((call) => call.command === command),
    restore: () => {
      globalThis.fetch = original;
    },
  };
}

/**
 * Lets pending replies and their chained callbacks run. Response bodies resolve on the event
 * loop, so this yields to it a few times; tests fake only timers and Date, never setImmediate.
 */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise<void>((resolve) => setImmediate(resolve));
}

/** The timers the save scheduler uses, faked without touching setImmediate. */
export const FAKE_TIMERS = { toFake: ["setTimeout", "clearTimeout", "Date"] as ("setTimeout" | "clearTimeout" | "Date")[] };
