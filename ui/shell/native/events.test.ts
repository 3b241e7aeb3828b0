import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { onCloseRequested, onDragDrop, resetEventChannel, subscribe } from "./events";
import { installFakeNative, settle, type FakeNative } from "../testing/fakeNative";

let bridge: FakeNative;

beforeEach(() => {
  resetEventChannel();
  bridge = installFakeNative();
  bridge.handlers.shell_window_destroy = () => null;
});
afterEach(() => {
  bridge.restore();
  resetEventChannel();
});

// What the native side does: call the page function with the name and the payload's JSON text.
const emit = (name: string, payload: unknown) => window.__brindlexEvent?.(name, JSON.stringify(payload)) ?? false;

describe("subscribe", () => {
  it("delivers the parsed payload and says the event was taken", async () => {
    const lines: unknown[] = [];
    await subscribe("agent://line", (event) => lines.push(event.payload));
    expect(emit("agent://line", { threadId: "t", runId: "r", line: "{}" })).toBe(true);
    expect(lines).toEqual([{ threadId: "t", runId: "r", line: "{}" }]);
  });

  it("installs the page function once and answers false for events nobody listens to", async () => {
    await subscribe("pty://data", () => undefined);
    const installed = window.__brindlexEvent;
    await subscribe("pty://exit", () => undefined);
    expect(window.__brindlexEvent).toBe(installed);
    expect(emit("ee://progress", { id: "j" })).toBe(false);
  });

  it("hands over a bare text payload and an empty payload", async () => {
    const seen: unknown[] = [];
    await subscribe("pty://exit", (event) => seen.push(event.payload));
    await subscribe("menu://settings", (event) => seen.push(event.payload));
    emit("pty://exit", "term-1");
    window.__brindlexEvent?.("menu://settings", "");
    expect(seen).toEqual(["term-1", null]);
  });

  it("stops delivering after release, and a second release does nothing", async () => {
    const handler = vi.fn();
    const other = vi.fn();
    const release = await subscribe("agent://exit", handler);
    await subscribe("agent://exit", other);
    release();
    release();
    expect(emit("agent://exit", { threadId: "t", runId: "r", code: 0, stderr: "" })).toBe(true);
    expect(handler).not.toHaveBeenCalled();
    expect(other).toHaveBeenCalledTimes(1);
  });

  it("keeps a handler subscribed twice until both subscriptions are released", async () => {
    const handler = vi.fn();
    const first = await subscribe("pty://exit", handler);
    const second = await subscribe("pty://exit", handler);
    first();
    emit("pty://exit", "t");
    second();
    expect(emit("pty://exit", "t")).toBe(false);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it("keeps delivering to the others when one listener throws", async () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const after = vi.fn();
    await subscribe("browser://event", () => {
      throw new Error("broken");
    });
    await subscribe("browser://event", after);
    expect(emit("browser://event", { type: "loaded" })).toBe(true);
    expect(after).toHaveBeenCalledTimes(1);
    spy.mockRestore();
  });
});

describe("onCloseRequested", () => {
  const destroyCalls = () => bridge.callsOf("shell_window_destroy").length;

  it("closes the window when the guard lets it", async () => {
    await onCloseRequested(() => undefined);
    expect(emit("shell://close-requested", {})).toBe(true);
    await settle();
    expect(destroyCalls()).toBe(1);
  });

  it("keeps the window open when the guard refuses, and asks again next time", async () => {
    let answer = false;
    const guard = vi.fn(async (request: { preventDefault(): void }) => {
      await Promise.resolve();
      if (!answer) request.preventDefault();
    });
    await onCloseRequested(guard);
    emit("shell://close-requested", {});
    await settle();
    expect(destroyCalls()).toBe(0);
    answer = true;
    emit("shell://close-requested", {});
    await settle();
    expect(guard).toHaveBeenCalledTimes(2);
    expect(destroyCalls()).toBe(1);
  });

  it("keeps the window open when the guard fails", async () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await onCloseRequested(async () => {
      throw new Error("flush crashed");
    });
    emit("shell://close-requested", {});
    await settle();
    expect(destroyCalls()).toBe(0);
    spy.mockRestore();
  });

  it("leaves the close request untaken once released, so the native side closes", async () => {
    const release = await onCloseRequested(() => undefined);
    release();
    expect(emit("shell://close-requested", {})).toBe(false);
    await settle();
    expect(destroyCalls()).toBe(0);
  });

  it("closes once when one of two guards refuses nothing", async () => {
    await onCloseRequested(() => undefined);
    await onCloseRequested(() => undefined);
    emit("shell://close-requested", {});
    await settle();
    expect(destroyCalls()).toBe(1);
  });
});

describe("onDragDrop", () => {
  it("forwards each drag-and-drop payload", async () => {
    const payloads: unknown[] = [];
    await onDragDrop((payload) => payloads.push(payload));
    emit("shell://drag-drop", { type: "enter", paths: ["/a"], position: { x: 1, y: 2 } });
    emit("shell://drag-drop", { type: "leave" });
    expect(payloads).toEqual([{ type: "enter", paths: ["/a"], position: { x: 1, y: 2 } }, { type: "leave" }]);
  });
});
