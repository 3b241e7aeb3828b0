import { describe, expect, it, vi } from "vitest";
import { fenceLanguage } from "./fenceLanguage";
import { newId } from "./workspace/ids";
import { baseName, folderDisplayName, formatSize, isValidRelativePath, joinWorkspacePath, relativePath, slugify, tildePath } from "./paths";

describe("the relative folder path rule", () => {
  it.each<[unknown, boolean]>([
    ["web", true],
    ["apps/web", true],
    ["a.b/c..d", true],
    [".github/workflows", true],
    ["", false],
    ["/abs", false],
    ["trailing/", false],
    ["a//b", false],
    ["./a", false],
    ["a/..", false],
    [".git", false],
    ["x/.Git/y", false],
    ["tab\there", false],
    ["line\nbreak", false],
    [42, false],
  ])("%j is valid: %j", (path, valid) => {
    expect(isValidRelativePath(path)).toBe(valid);
  });

  it("joins a valid folder and refuses an invalid one", () => {
    expect(joinWorkspacePath("/mono/", "web")).toBe("/mono/web");
    expect(joinWorkspacePath("/mono")).toBe("/mono");
    expect(() => joinWorkspacePath("/mono", "../etc")).toThrow("Invalid workspace folder");
  });
});

describe("path helpers", () => {
  it.each<[string, string]>([
    ["/a/b/c.ts", "c.ts"],
    ["/a/b/", "b"],
    ["c", "c"],
    ["/", "/"],
  ])("baseName(%j) is %j", (path, name) => {
    expect(baseName(path)).toBe(name);
  });

  it("relativePath and tildePath strip only whole leading folders", () => {
    expect(relativePath("/mono", "/mono/web/a")).toBe("web/a");
    expect(relativePath("/mono", "/monolith/a")).toBe("/monolith/a");
    expect(tildePath("/home/u/src", "/home/u")).toBe("~/src");
    expect(tildePath("/home/u", "/home/u")).toBe("~");
    expect(tildePath("/home/user2", "/home/u")).toBe("/home/user2");
    expect(tildePath("/x", "")).toBe("/x");
  });

  it("folderDisplayName shows the whole path only when names clash", () => {
    const project = { folders: [{ path: "apps/web" }, { path: "libs/web" }, { path: "api" }] };
    expect(folderDisplayName(project, "apps/web")).toBe("apps/web");
    expect(folderDisplayName(project, "api")).toBe("api");
  });

  it.each<[string, number | undefined, string]>([
    ["Fix the Login Bug!", undefined, "fix-the-login-bug"],
    ["  ---  ", undefined, "work"],
    ["Ünïcode only", undefined, "n-code-only"],
    ["abcdefghij-klmnop", 11, "abcdefghij"],
  ])("slugify(%j)", (text, max, slug) => {
    expect(slugify(text, max)).toBe(slug);
  });

  it.each<[number, string]>([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048576, "1.0 MB"],
  ])("formatSize(%j) is %j", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each<[string, string | undefined]>([
    ["src/App.tsx", "tsx"],
    ["Dockerfile", "dockerfile"],
    ["sub/Makefile", "makefile"],
    ["a.RS", "rust"],
    ["notes", undefined],
    ["x.constructor", undefined],
    [".env", undefined],
  ])("fenceLanguage(%j) is %j", (path, language) => {
    expect(fenceLanguage(path)).toBe(language);
  });
});

describe("newId", () => {
  it("is up to 12 base-36 characters ending in the time", () => {
    vi.useFakeTimers({ toFake: ["Date"], now: 1700000000000 });
    const id = newId();
    vi.useRealTimers();
    expect(id).toMatch(/^[0-9a-z]{12}$/);
    expect(id.slice(-4)).toBe((1700000000000).toString(36).slice(-4));
    expect(new Set(Array.from({ length: 200 }, newId)).size).toBe(200);
  });
});
