// The file tree's pure parts: icons, the index cache's lifetime and failure rule, the listing
// counter that drops late answers, names and mentions.

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeNative, NativeFailure, settle, type FakeNative } from "../shell/testing/fakeNative";
import { setWorkspace, getWorkspace } from "../shell/workspace/store";
import { makeProject } from "../shell/testing/workspace";
import { fileIcon } from "./fileIcon";
import { entryMention, getFileIndex, isAcceptableName, loadFolder, resetFileTree, useFileTree, type FsEntry } from "./treeStore";

describe("fileIcon", () => {
  it.each([
    [".env", "key", "warn"],
    [".env.local", "key", "warn"],
    [".environment", "file", "text-4"],
    [".gitignore", "git", "file-orange"],
    [".gitignores", "file", "text-4"],
    ["Dockerfile.dev", "container", "blue"],
    ["docker-compose.yaml", "container", "blue"],
    ["LICENSE.md", "licence", "text-3"],
    ["COPYING", "licence", "text-3"],
    ["package.json", "package", "del"],
    ["pnpm-lock.yaml", "lock", "text-3"],
    ["Makefile", "build", "text-3"],
    ["README", "document", "blue"],
    ["README.md", "markdown", "blue"],
    ["main.TSX", "react", "cyan"],
    ["board.kicad_pcb", "board", "add"],
    ["icon.svg", "image", "file-orange"],
    ["photo.HEIC", "image", "purple"],
    ["src/deep/x.rs", "rust", "file-orange"],
    [".bashrc", "file", "text-4"],
    ["notes", "file", "text-4"],
  ])("%s → %s in %s", (name, kind, colour) => {
    expect(fileIcon(name)).toEqual({ kind, colour });
  });
});

let bridge: FakeNative;
beforeEach(() => {
  resetFileTree();
  bridge = installFakeNative();
  setWorkspace({ projects: [makeProject("p", { path: "/p", folders: [{ path: "web" }] })] });
});
afterEach(() => bridge.restore());

describe("getFileIndex", () => {
  it("shares one call within 30 s, calls again after it or once the folders change", async () => {
    let now = 1_000;
    bridge.handlers.fs_index = () => ["a.ts"];
    const clock = () => now;
    const first = getFileIndex("/p", clock);
    now += 29_999;
    expect(getFileIndex("/p", clock)).toBe(first);
    expect(await first).toEqual(["a.ts"]);
    expect(bridge.callsOf("fs_index")).toHaveLength(1);
    expect(bridge.callsOf("fs_index")[0].args).toEqual({ root: "/p", folders: ["web"] });
    now += 1;
    await getFileIndex("/p", clock);
    expect(bridge.callsOf("fs_index")).toHaveLength(2);
    const project = getWorkspace().projects[0];
    setWorkspace({ projects: [{ ...project, folders: [{ path: "web" }, { path: "api" }] }] });
    await getFileIndex("/p", clock);
    expect(bridge.callsOf("fs_index")).toHaveLength(3);
    expect(bridge.callsOf("fs_index")[2].args).toEqual({ root: "/p", folders: ["web", "api"] });
  });

  it("answers a failure with no files and drops the entry so the next request retries", async () => {
    bridge.handlers.fs_index = () => {
      throw new NativeFailure("Choose a project folder");
    };
    expect(await getFileIndex("/p")).toEqual([]);
    bridge.handlers.fs_index = () => ["b.ts"];
    expect(await getFileIndex("/p")).toEqual(["b.ts"]);
    expect(bridge.callsOf("fs_index")).toHaveLength(2);
  });
});

describe("loadFolder", () => {
  const entry = (name: string): FsEntry => ({ name, path: `/p/${name}`, isDir: false, size: 1, ignored: false });

  it("keeps only the answer of the latest listing of a folder", async () => {
    const replies: ((value: FsEntry[]) => void)[] = [];
    bridge.handlers.fs_list = () => new Promise<FsEntry[]>((resolve) => replies.push(resolve));
    const older = loadFolder("/p", "/p");
    const newer = loadFolder("/p", "/p");
    await settle();
    replies[1]([entry("new.txt")]);
    await newer;
    replies[0]([entry("old.txt")]);
    await older;
    expect(useFileTree.getState().kids["/p"].map((e) => e.name)).toEqual(["new.txt"]);
    expect(bridge.callsOf("fs_list")[0].args).toEqual({ root: "/p", dir: "/p", showIgnored: false, folders: ["web"] });
  });

  it("shows a folder that cannot be listed as empty", async () => {
    bridge.handlers.fs_list = () => {
      throw new NativeFailure("Permission denied (os error 13)");
    };
    await loadFolder("/p", "/p/locked");
    expect(useFileTree.getState().kids["/p/locked"]).toEqual([]);
  });
});

describe("names and mentions", () => {
  it.each([
    ["notes.md", true],
    ["with space ✨ and ‏rtl‏", true],
    ['quote"d', true],
    ["a/b", false],
    [".git", false],
    [".GIT", false],
    ["..", false],
    ["line\nbreak", false],
    ["", false],
  ])("%j acceptable: %s", (name, ok) => {
    expect(isAcceptableName(name)).toBe(ok);
  });

  it.each([
    ["/p/src/a.ts", false, "@src/a.ts "],
    ["/p/src", true, "@src/ "],
    ["/p/my dir", true, '@"my dir/" '],
  ])("%s → %j", (path, isDir, mention) => {
    expect(entryMention("/p", path, isDir)).toBe(mention);
  });
});
