import { describe, expect, it } from "vitest";
import { looksLikeFileName, resolveFileRef, revealPath, splitLineSuffix } from "./fileRefs";

const ROOT = "/work/app";

describe("resolveFileRef", () => {
  it.each([
    ["src/app.ts:12", { path: "/work/app/src/app.ts", line: 12 }],
    ["src/app.ts#L12", { path: "/work/app/src/app.ts", line: 12 }],
    ["src/app.ts#12", { path: "/work/app/src/app.ts", line: 12 }],
    ["src/app.ts#L12C4-L20C1", { path: "/work/app/src/app.ts", line: 12, column: 4 }],
    ["src/app.ts:12:7", { path: "/work/app/src/app.ts", line: 12, column: 7 }],
    ["./src/../lib/x.ts", { path: "/work/app/lib/x.ts" }],
    ["src/app.ts#section", { path: "/work/app/src/app.ts" }],
    ["file:///work/app/README.md", { path: "/work/app/README.md" }],
    ["/work/app/src/a%20b.ts", { path: "/work/app/src/a b.ts" }],
    ["app.ts:3", { path: "/work/app/app.ts", line: 3 }],
    ["../../x", undefined],
    ["/work/application/x.ts", undefined],
    ["/work/app", undefined],
    [".git/config", undefined],
    ["src/.git/HEAD", undefined],
    ["https://example.com/a.ts", undefined],
    ["javascript:alert(1)", undefined],
    ["mailto:a@b.c", undefined],
    ["//evil.com/x.ts", undefined],
    ["#top", undefined],
    ["~/secrets.txt", undefined],
    ["src\\app.ts", undefined],
    ["src/%E0%A4%A", undefined],
    ["src/a%0Ab.ts", undefined],
    ["src/?x=1", undefined],
    ["src/", undefined],
    ["src/app.ts:0", { path: "/work/app/src/app.ts:0" }],
  ])("%s", (address, expected) => {
    expect(resolveFileRef(address, ROOT)).toEqual(expected);
  });

  it("needs a root and an address", () => {
    expect(resolveFileRef("src/a.ts", undefined)).toBeUndefined();
    expect(resolveFileRef("", ROOT)).toBeUndefined();
  });

  it("resolves against the previewed file's folder when it lies inside the root", () => {
    expect(resolveFileRef("img.png", ROOT, "/work/app/docs/guide.md")).toEqual({ path: "/work/app/docs/img.png" });
    expect(resolveFileRef("img.png", ROOT, "/elsewhere/guide.md")).toEqual({ path: "/work/app/img.png" });
  });

  it("ignores trailing slashes of the root", () => {
    expect(resolveFileRef("a.ts", "/work/app//")).toEqual({ path: "/work/app/a.ts" });
  });
});

describe("splitLineSuffix", () => {
  it.each([
    ["a.ts:5", "a.ts", 5, undefined],
    ["a.ts#l5c2", "a.ts", 5, 2],
    ["a.ts:05", "a.ts:05", undefined, undefined],
    ["a.ts", "a.ts", undefined, undefined],
  ])("%s", (text, rest, line, column) => {
    expect(splitLineSuffix(text)).toEqual({ rest, ...(line ? { line } : {}), ...(column ? { column } : {}) });
  });
});

describe("revealPath", () => {
  it.each([
    ["/work/app/src/a.ts:12", false, "/work/app/src/a.ts"],
    ["/work/app/src/", false, "/work/app/src"],
    ["~/notes/todo.md", false, "/home/me/notes/todo.md"],
    ["file:///tmp/a%20b.txt#frag", true, "/tmp/a b.txt"],
    ["/compact", false, undefined],
    ["/usr/bin", false, "/usr/bin"],
    ["/ leading", false, undefined],
    ["/tmp/x -rf", false, undefined],
    ["/tmp/*.log", false, undefined],
    ["relative/path", false, undefined],
    ["/tmp/%zz", true, undefined],
  ])("%s", (text, address, expected) => {
    expect(revealPath(text, "/home/me", address)).toBe(expected);
  });
});

describe("looksLikeFileName", () => {
  it.each([
    ["src/app.ts", true],
    ["app.ts:12", true],
    ["logo.png", true],
    ["Board.kicad_pcb", true],
    ["package.json", false],
    ["1.2.3", false],
    ["2.0/x.ts", false],
    ["v1.2/x.ts", true],
    ["src/app", false],
    ["some text.ts", false],
    ["~/x.ts", false],
    ["src/.env", false],
    ["@scope/pkg/index.js", true],
  ])("%s → %s", (text, expected) => {
    expect(looksLikeFileName(text)).toBe(expected);
  });
});
