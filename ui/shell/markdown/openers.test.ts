import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Project, Thread } from "../workspace/records";
import { registerRightTab, resetSlots } from "../slots";
import { getWorkspace, resetWorkspace, setWorkspace } from "../workspace/store";
import { installFakeNative, NativeFailure, settle, type FakeNative } from "../testing/fakeNative";
import { thread as leastThread } from "../testing/fixtures";
import { openBrowser } from "./openers";

let bridge: FakeNative;
const project: Project = { id: "p1", name: "demo", path: "/demo", addedAt: 1 };
const thread: Thread = leastThread({ model: "", access: "edits" });

beforeEach(() => {
  resetWorkspace();
  resetSlots();
  bridge = installFakeNative();
  bridge.handlers.open_url = () => null;
});
afterEach(() => bridge.restore());

const opened = () => bridge.callsOf("open_url").map((call) => (call.args as { url: string }).url);
const toasts = () => getWorkspace().toasts.map((entry) => entry.text);

describe("openBrowser", () => {
  it.each<[string, { folder: boolean; panel: boolean; external: boolean }, "default browser" | "panel"]>([
    ["without a current folder", { folder: false, panel: true, external: false }, "default browser"],
    ["held Shift or ⌘", { folder: true, panel: true, external: true }, "default browser"],
    ["while no browser panel is there", { folder: true, panel: false, external: false }, "default browser"],
    ["with a project and its browser panel", { folder: true, panel: true, external: false }, "panel"],
  ])("sends a link %s to the %s", async (_case, { folder, panel, external }, where) => {
    if (folder) setWorkspace({ projects: [project], threads: [thread], activeThreadId: "t1", activeProjectId: "p1" });
    if (panel) registerRightTab({ tab: "browser", label: "Browser", body: () => null });
    await openBrowser("https://example.com/a?b=1#c", external);
    await settle();
    if (where === "default browser") {
      expect(opened()).toEqual(["https://example.com/a?b=1#c"]);
      expect(getWorkspace().ui.rightTab).not.toBe("browser");
    } else {
      expect(opened()).toEqual([]);
      expect(getWorkspace().ui).toMatchObject({ right: true, rightTab: "browser" });
    }
  });

  it.each([
    ["a script address", "javascript:alert(1)"],
    ["a data address", "data:text/html,<b>x</b>"],
    ["an address with a login", "https://user:pw@example.com/"],
  ])("refuses %s with a toast and opens nothing", async (_case, address) => {
    await openBrowser(address, true);
    expect(opened()).toEqual([]);
    expect(toasts()).toEqual(["Invalid link"]);
  });

  it("a bare host is taken as https", async () => {
    await openBrowser("example.com/x", true);
    expect(opened()).toEqual(["https://example.com/x"]);
  });

  it("a failed launch toasts instead of failing silently", async () => {
    bridge.handlers.open_url = () => {
      throw new NativeFailure("No application is registered for https links");
    };
    await openBrowser("https://example.com/", true);
    expect(toasts()).toEqual(["Couldn’t open link"]);
  });
});
