import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openFolderInEditor, openFolderInTerminal, openInUserBrowser, revealInFileManager } from "./openWith";
import { getWorkspace, resetWorkspace, setWorkspace } from "../workspace/store";
import { FAKE_TIMERS, installFakeNative, NativeFailure, type FakeNative } from "../testing/fakeNative";

let bridge: FakeNative;
const NO_HANDLER = "No application is registered as handling this file";
const editor = { id: "code", name: "Code" };

beforeEach(() => {
  vi.useFakeTimers(FAKE_TIMERS);
  resetWorkspace();
  bridge = installFakeNative();
  for (const command of ["open_with", "open_path", "reveal", "open_url"]) {
    bridge.handlers[command] = () => {
      throw new NativeFailure(NO_HANDLER);
    };
  }
});
afterEach(() => {
  bridge.restore();
  vi.useRealTimers();
});

// A failed open keeps its short title and says why beside it, as every failure toast does.
describe("opening failures name the native reason", () => {
  it.each<[string, () => Promise<void>, string, string]>([
    ["the folder's default app without an editor", () => openFolderInEditor("/work/app"), "open_path", "Could not open"],
    ["the chosen editor", () => (setWorkspace({ apps: { editors: [editor], terminals: [] } }), openFolderInEditor("/work/app")), "open_with", "Could not open the editor"],
    ["the terminal application", () => openFolderInTerminal("/work/app"), "open_with", "Could not open the terminal"],
    ["the file manager", () => revealInFileManager("/work/app"), "reveal", "Could not open"],
    ["a web page without a browser", () => openInUserBrowser("https://cli.github.com/"), "open_url", "Could not open"],
  ])("%s", async (_, open, command, title) => {
    await open();
    expect(bridge.callsOf(command)).toHaveLength(1);
    expect(getWorkspace().toasts.map((toast) => [toast.kind, toast.text])).toEqual([["error", `${title}: ${NO_HANDLER}`]]);
  });

  it("shows nothing when the folder opened", async () => {
    bridge.handlers.reveal = () => null;
    await revealInFileManager("/work/app");
    expect(getWorkspace().toasts).toEqual([]);
  });
});
