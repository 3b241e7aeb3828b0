import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { earlyReadsScript } from "./earlyReads";
import { native } from "./native";
import { FIRST_READS } from "../workspace/firstReads";
import { installFakeNative, NativeFailure, settle, type FakeNative } from "../testing/fakeNative";

let bridge: FakeNative;

// The page's inline script, run as the built page runs it.
function sendEarlyReads(): void {
  new Function(earlyReadsScript(FIRST_READS))();
}

beforeEach(() => {
  bridge = installFakeNative({ "state.json": '{"version":1}' });
  bridge.handlers.home_dir = () => "/home/ada";
});
afterEach(() => {
  bridge.restore();
  delete (globalThis as Record<string, unknown>).brindlexEarlyReads;
});

describe("the reads the page sends ahead", () => {
  it("go out as invoke sends them and answer the same commands once, later calls read again", async () => {
    sendEarlyReads();
    expect(bridge.calls).toEqual([
      { command: "home_dir", args: {}, contentType: null },
      { command: "store_read", args: { name: "state.json" }, contentType: null },
    ]);
    await settle();
    bridge.files.set("state.json", '{"version":2}');
    // The raw text of a store file and a JSON value, both as the direct call gives them.
    await expect(native.storeRead("state.json")).resolves.toBe('{"version":1}');
    await expect(native.homeDir()).resolves.toBe("/home/ada");
    expect(bridge.calls).toHaveLength(2);
    await expect(native.storeRead("state.json")).resolves.toBe('{"version":2}');
    expect(bridge.calls).toHaveLength(3);
  });

  it("answer only the same arguments", async () => {
    sendEarlyReads();
    await native.storeRead("device.json");
    expect(bridge.callsOf("store_read").map((call) => call.args)).toEqual([{ name: "state.json" }, { name: "device.json" }]);
  });

  it("reject with the failure text of a failed reply, and with the error of a failed request", async () => {
    bridge.handlers.store_read = () => {
      throw new NativeFailure("Permission denied: state.json");
    };
    bridge.handlers.home_dir = () => Promise.reject(new TypeError("Load failed"));
    sendEarlyReads();
    await expect(native.storeRead("state.json")).rejects.toBe("Permission denied: state.json");
    await expect(native.homeDir()).rejects.toBe("Load failed");
  });

  it("are none on a page without the script", async () => {
    await expect(native.storeRead("state.json")).resolves.toBe('{"version":1}');
    expect(bridge.calls).toHaveLength(1);
  });
});
