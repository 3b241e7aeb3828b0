import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import type { ScreenshotAttachment, Thread } from "../../shell/workspace/records";

const native = vi.hoisted(() => ({ native: { screenshotPreview: vi.fn(), fsExists: vi.fn() } }));
vi.mock("../../shell/native/native", () => native);

import { appendMentions, attachScreenshots, currentFileMention, handleDrop, withScreenshot } from "./attachments";

const shot = (path: string, digest = path): ScreenshotAttachment => ({ path, digest, preview: "p" });
const thread: Thread = {
  id: "t1", projectId: "p1", title: "T", createdAt: 0, updatedAt: 0, provider: "claude", model: "", effort: "", access: "auto", sessions: {}, status: "idle",
};
const texts = () => getWorkspace().toasts.map((t) => t.text);

beforeEach(() => {
  resetWorkspace();
  setWorkspace({ threads: [thread], activeThreadId: "t1", activeProjectId: "p1" });
  native.native.screenshotPreview.mockReset().mockImplementation(async (path: string) => shot(path, `d-${path}`));
  native.native.fsExists.mockReset();
});
afterEach(() => vi.useRealTimers());

describe("withScreenshot", () => {
  it.each<[string, ScreenshotAttachment[], ScreenshotAttachment, string[]]>([
    ["adds", [shot("a")], shot("b"), ["a", "b"]],
    ["skips a digest already attached", [shot("a", "x")], shot("b", "x"), ["a"]],
    ["replaces the same path", [shot("a", "x"), shot("b")], shot("a", "y"), ["a:y", "b"]],
  ])("%s", (_n, list, next, expected) => {
    expect(withScreenshot(list, next).map((s) => (s.path === "a" && s.digest === "y" ? "a:y" : s.path))).toEqual(expected);
  });
});

describe("attachScreenshots", () => {
  const shots = () => getWorkspace().threads[0].screenshots?.map((s) => s.path);

  it("stops at four and says so", async () => {
    await attachScreenshots("t1", ["/1.png", "/2.png", "/3.png", "/4.png", "/5.png"]);
    expect(shots()).toEqual(["/1.png", "/2.png", "/3.png", "/4.png"]);
    expect(texts()).toContain("Attach up to four screenshots per message.");
  });

  it("toasts a failed thumbnail and goes on with the others", async () => {
    native.native.screenshotPreview.mockRejectedValueOnce("not an image");
    await attachScreenshots("t1", ["/bad.png", "/ok.png", "/ok.png"]);
    expect(shots()).toEqual(["/ok.png"]);
    expect(texts()).toContain("Couldn’t attach bad.png: not an image");
  });

  it("refuses a second run while one is preparing, and nothing in shell mode", async () => {
    let release!: () => void;
    native.native.screenshotPreview.mockImplementationOnce(() => new Promise((resolve) => (release = () => resolve(shot("/a.png")))));
    const first = attachScreenshots("t1", ["/a.png"]);
    await attachScreenshots("t1", ["/b.png"]);
    expect(texts()).toContain("Wait for the previous screenshots to finish loading.");
    release();
    await first;
    setWorkspace({ threads: [{ ...getWorkspace().threads[0], draft: "!ls" }] });
    await attachScreenshots("t1", ["/c.png"]);
    expect(shots()).toEqual(["/a.png"]);
  });
});

describe("handleDrop", () => {
  const effects = () => ({ openFolder: vi.fn(), addMentions: vi.fn(), attach: vi.fn(async () => {}) });

  it("mentions a PDF and attaches a PNG", async () => {
    native.native.fsExists.mockResolvedValue([true, false]);
    const fx = effects();
    await handleDrop(["/r/doc.pdf", "/tmp/a.png"], { onTarget: true, threadId: "t1", projectId: "p1", root: "/r" }, fx);
    expect(fx.addMentions).toHaveBeenCalledWith("t1", ["@doc.pdf"]);
    expect(fx.attach).toHaveBeenCalledWith("t1", ["/tmp/a.png"]);
  });

  it("refuses when the thread changed while the paths were checked", async () => {
    native.native.fsExists.mockImplementation(async () => {
      setWorkspace({ activeThreadId: "other" });
      return [true, false];
    });
    const fx = effects();
    await handleDrop(["/r/doc.pdf"], { onTarget: true, threadId: "t1", projectId: "p1", root: "/r" }, fx);
    expect(fx.addMentions).not.toHaveBeenCalled();
    expect(texts()).toEqual(["The destination changed. Drop the files again."]);
  });

  it("reports a failed check", async () => {
    native.native.fsExists.mockRejectedValue("denied");
    await handleDrop(["/x"], { onTarget: true, threadId: "t1", projectId: "p1" }, effects());
    expect(texts()).toEqual(["Couldn’t open dropped files: denied"]);
  });
});

it("appendMentions separates with one blank", () => {
  expect(appendMentions("", ["@a"])).toBe("@a");
  expect(appendMentions("see", ["@a", "@b"])).toBe("see @a @b");
  expect(appendMentions("see\n", ["@a"])).toBe("see\n@a");
});

describe("currentFileMention", () => {
  it.each<[Parameters<typeof currentFileMention>[0], string | undefined, string | undefined]>([
    [{ kind: "preview", cwd: "/r", path: "src/a.ts" }, "/r", "src/a.ts"],
    [{ kind: "preview", cwd: "/r", path: "/r/web/b.ts" }, "/r/web", "b.ts"],
    [{ kind: "file", cwd: "/r/web", path: "b.ts", staged: false, untracked: false }, "/r", "web/b.ts"],
    [{ kind: "preview", cwd: "/other", path: "a.ts" }, "/r", undefined],
    [{ kind: "commit", cwd: "/r", sha: "abc" }, "/r", undefined],
    [{ kind: "preview", cwd: "/r/web", path: "../../etc/passwd" }, "/r", undefined],
    [undefined, "/r", undefined],
  ])("%j in %s", (selection, root, expected) => expect(currentFileMention(selection, root)).toBe(expected));
});
