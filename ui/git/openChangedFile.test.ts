// Opening a file named in a message: its diff in the repository that lists it, or a preview.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openChangedFile, resetRepositoryCalls } from "../shell/actions/repositoryActions";
import { getWorkspace, resetWorkspace, setWorkspace } from "../shell/workspace/store";
import { installFakeNative, type FakeNative } from "../shell/testing/fakeNative";
import { thread } from "../shell/testing/fixtures";

let bridge: FakeNative;
const statuses: Record<string, unknown> = {
  "/p/svc/api": { isRepo: false, root: "/p/svc", files: [] },
  "/p/svc": { isRepo: true, root: "/p/svc", files: [{ path: "api/x.ts", x: "M", y: " " }, { path: "api/new.ts", x: "?", y: "?" }] },
  "/p": { isRepo: false, root: "", files: [] },
};

beforeEach(() => {
  resetWorkspace();
  resetRepositoryCalls();
  bridge = installFakeNative();
  bridge.handlers.git_status = ({ cwd }) => statuses[String(cwd)] ?? null;
  bridge.handlers.fs_exists = () => [true, false];
  setWorkspace({
    projects: [{ id: "p1", name: "p", path: "/p", addedAt: 1, folders: [{ path: "svc/api" }] }],
    threads: [thread({ folder: "svc/api" })],
    activeThreadId: "t1",
    ui: { ...getWorkspace().ui, right: true, rightTab: "history", zen: false },
  });
});
afterEach(() => bridge.restore());

describe("openChangedFile", () => {
  it("selects the nested repository that lists the file and shows its diff", async () => {
    await openChangedFile("/p", "svc/api/x.ts");
    expect(getWorkspace().repository).toBe("/p/svc");
    expect(getWorkspace().diff).toEqual({ kind: "file", cwd: "/p/svc", path: "api/x.ts", staged: true, untracked: false });
    expect(getWorkspace().ui.rightTab).toBe("changes");
    expect(bridge.callsOf("git_status").map((call) => (call.args as { cwd: string }).cwd)).toEqual(["/p/svc/api", "/p/svc"]);
  });

  it.each<[string, string, () => void, object | undefined, string[]]>([
    ["an unchanged file", "svc/api/clean.ts", () => undefined, { kind: "preview", path: "/p/svc/api/clean.ts" }, []],
    ["the files tab showing", "svc/api/x.ts", () => setWorkspace({ ui: { ...getWorkspace().ui, rightTab: "files" } }), { kind: "preview", path: "/p/svc/api/x.ts" }, []],
    ["an image", "svc/api/new.png", () => undefined, { kind: "preview", path: "/p/svc/api/new.png" }, []],
    ["a path climbing out", "../etc/passwd", () => undefined, undefined, ["This file is outside the open project"]],
    ["a .git component", "svc/.git/config", () => undefined, undefined, ["This file is outside the open project"]],
  ])("%s opens as a preview or is refused", async (_name, path, prepare, diff, toasts) => {
    prepare();
    await openChangedFile("/p", path);
    if (diff) expect(getWorkspace().diff).toMatchObject(diff);
    else expect(getWorkspace().diff).toBeUndefined();
    expect(getWorkspace().toasts.map((entry) => entry.text)).toEqual(toasts);
  });

  it("does nothing for another folder than the current one, or when the thread changed meanwhile", async () => {
    await openChangedFile("/elsewhere", "a.ts");
    expect(bridge.callsOf("git_status")).toHaveLength(0);
    const opening = openChangedFile("/p", "svc/api/x.ts");
    setWorkspace({ activeThreadId: "gone" });
    await opening;
    expect(getWorkspace().diff).toBeUndefined();
  });
});
