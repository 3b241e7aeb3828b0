import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import type { Turn } from "../shell/workspace/turnRecords";
import type { Project, Thread } from "../shell/workspace/records";
import { cursorText, hasMixedLineEndings, lastChangeIn, openFailureText, readOnlyNotice } from "./editorRules";

describe("read-only files", () => {
  it.each([
    [null, false],
    ["", false],
    ["a\nb\n", false],
    ["a\r\nb\r\n", false],
    ["a\rb", true],
    ["a\r\nb\n", true],
    ["a\nb\r\n", true],
    ["\nb\r\n", true],
    ["a\r\n\r\n", false],
    ["a\r", true],
  ])("%j has mixed line endings: %s", (text, mixed) => {
    expect(hasMixedLineEndings(text)).toBe(mixed);
  });

  it.each([
    [false, false, undefined],
    [true, false, "First 1.5 MB · Read only"],
    [false, true, "Mixed line endings · Read only"],
    [true, true, "Mixed line endings · Read only"],
  ])("truncated %s, mixed %s: %j", (truncated, mixed, notice) => {
    expect(readOnlyNotice(truncated, mixed)).toBe(notice);
  });
});

describe("opening", () => {
  it.each([
    ["No such file or directory (os error 2)", "This file was moved or deleted."],
    ["os error 2", "This file was moved or deleted."],
    ["Not a directory (os error 20)", "Not a directory (os error 20)"],
    ["Permission denied (os error 13)", "Permission denied (os error 13)"],
  ])("%j reads %j", (failure, text) => {
    expect(openFailureText(failure)).toBe(text);
  });

  it.each([
    ["a", 0, "Ln 1, Col 1"],
    ["ab\ncd", 4, "Ln 2, Col 2"],
    ["ab\ncd", 3, "Ln 2, Col 1"],
  ])("the cursor in %j at %i is %j", (doc, head, text) => {
    expect(cursorText(EditorState.create({ doc, selection: { anchor: head } }))).toBe(text);
  });
});

describe("lastChangeIn", () => {
  const projects = [{ id: "p", path: "/w/p" }, { id: "q", path: "/w/q" }] as Project[];
  const threads = [
    { id: "a", projectId: "p" },
    { id: "b", projectId: "p", worktree: { path: "/w/p-tree" } },
    { id: "c", projectId: "q" },
    { id: "d", projectId: "p" },
  ] as Thread[];
  const ended = (...times: (number | undefined)[]) => times.map((endedAt, i) => ({ id: `t${i}`, endedAt }) as Turn);
  const turns = { a: ended(50, 10), b: ended(90), c: ended(70), d: ended(undefined) };

  it.each([
    ["/w/p", 10],
    ["/w/p-tree", 90],
    ["/w/q", 70],
    ["/w/r", 0],
  ])("the threads working in %s last changed it at %i", (cwd, latest) => {
    expect(lastChangeIn({ projects, threads, turns }, cwd)).toBe(latest);
  });
});
