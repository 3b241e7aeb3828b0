// The editor store against a fake native side: shared loads, every disk-check outcome, the
// checked save (line endings, typing during the save, FILE_CHANGED), mentions and the prefixes
// of closeCleanFiles / hasUnsavedEdits.

import { EditorState } from "@codemirror/state";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeNative, NativeFailure, settle, type FakeNative } from "../shell/testing/fakeNative";
import { getWorkspace, setWorkspace } from "../shell/workspace/store";
import {
  checkDiskCopy,
  closeCleanFiles,
  hasUnsavedEdits,
  mentionText,
  openFile,
  resetEditor,
  restoreLineEndings,
  saveOpenFile,
  updateOpenFile,
  useEditor,
  type FileText,
} from "./EditorStore";

const ROOT = "/p";
const PATH = "/p/src/a.ts";
const text = (value: string | null, extra: Partial<FileText> = {}): FileText => ({
  text: value,
  binary: false,
  truncated: false,
  size: value?.length ?? 0,
  ...extra,
});

let bridge: FakeNative;
let disk: FileText;

beforeEach(() => {
  resetEditor();
  setWorkspace({ toasts: [] });
  bridge = installFakeNative();
  disk = text("one\n");
  bridge.handlers.fs_read = () => disk;
  bridge.handlers.fs_save = ({ expected, text: written }) => {
    if (expected !== disk.text) throw new NativeFailure("FILE_CHANGED");
    disk = text(String(written));
    return null;
  };
});
afterEach(() => bridge.restore());

const rec = () => useEditor.getState().open[PATH];

/** Matches the given fields, an absent field counting as undefined. */
function expectFields(actual: object | undefined, fields: Record<string, unknown>) {
  const picked = Object.fromEntries(Object.keys(fields).map((key) => [key, (actual as Record<string, unknown>)?.[key]]));
  expect(picked).toMatchObject(fields);
}

/** Opens the file and gives it an editor state whose document is `doc`. */
async function openWith(doc?: string) {
  await openFile(ROOT, PATH);
  const original = rec().original.text ?? "";
  const saved = EditorState.create({ doc: original });
  const state = doc === undefined ? saved : saved.update({ changes: { from: 0, to: saved.doc.length, insert: doc } }).state;
  updateOpenFile(PATH, { state, savedDoc: saved.doc, dirty: doc !== undefined && doc !== original });
}

describe("openFile", () => {
  it("shares one fs_read between concurrent opens and keeps the first record", async () => {
    await Promise.all([openFile(ROOT, PATH), openFile(ROOT, PATH), openFile("/other", PATH)]);
    expect(bridge.callsOf("fs_read")).toHaveLength(1);
    expectFields(rec(), { root: ROOT, dirty: false, revision: 0, original: disk });
    await openFile(ROOT, PATH);
    expect(bridge.callsOf("fs_read")).toHaveLength(1);
  });

  it("passes a failure to the caller and retries on the next open", async () => {
    bridge.handlers.fs_read = () => {
      throw new NativeFailure("No such file or directory (os error 2)");
    };
    await expect(openFile(ROOT, PATH)).rejects.toThrow("os error 2");
    expect(rec()).toBeUndefined();
    bridge.handlers.fs_read = () => disk;
    await openFile(ROOT, PATH);
    expect(rec()).toBeDefined();
  });
});

describe("checkDiskCopy", () => {
  const cases: {
    name: string;
    dirty: boolean;
    next: FileText | "fail";
    expect: (r: ReturnType<typeof rec>) => void;
  }[] = [
    { name: "same text, clean: nothing changes", dirty: false, next: text("one\n"), expect: (r) => expectFields(r, { revision: 0, external: undefined }) },
    { name: "new text, clean: reloads", dirty: false, next: text("two\n"), expect: (r) => expectFields(r, { revision: 1, original: { text: "two\n" }, state: undefined, external: undefined }) },
    { name: "new text, dirty: keeps the edits beside the disk copy", dirty: true, next: text("two\n"), expect: (r) => expectFields(r, { revision: 0, dirty: true, external: { text: "two\n" } }) },
    { name: "turned binary, clean: disk copy pending", dirty: false, next: text(null, { binary: true }), expect: (r) => expectFields(r, { revision: 0, external: { binary: true } }) },
    { name: "grew past the limit with the same head: disk copy pending", dirty: false, next: text("one\n", { truncated: true }), expect: (r) => expect(r.external?.truncated).toBe(true) },
    { name: "CRLF now: a different text, not the same file", dirty: false, next: text("one\r\n"), expect: (r) => expectFields(r, { revision: 1, original: { text: "one\r\n" } }) },
    { name: "vanished: the failure text in the banner, edits kept", dirty: true, next: "fail", expect: (r) => expectFields(r, { dirty: true, error: "No such file or directory (os error 2)" }) },
  ];
  it.each(cases)("$name", async ({ dirty, next, expect: check }) => {
    await openWith(dirty ? "edited\n" : undefined);
    if (next === "fail")
      bridge.handlers.fs_read = () => {
        throw new NativeFailure("No such file or directory (os error 2)");
      };
    else disk = next;
    await checkDiskCopy(PATH);
    check(rec());
  });

  it("clears a pending disk copy once the disk matches again", async () => {
    await openWith("edited\n");
    disk = text("two\n");
    await checkDiskCopy(PATH);
    expect(rec().external).toBeDefined();
    disk = text("one\n");
    await checkDiskCopy(PATH);
    expect(rec().external).toBeUndefined();
  });

  it("drops an answer that comes after a reload replaced the original", async () => {
    await openWith();
    let release!: () => void;
    bridge.handlers.fs_read = () => new Promise((resolve) => (release = () => resolve(text("late\n"))));
    const check = checkDiskCopy(PATH);
    await settle();
    updateOpenFile(PATH, { original: text("saved meanwhile\n") });
    release();
    await check;
    expect(rec().original.text).toBe("saved meanwhile\n");
    expect(rec().revision).toBe(0);
  });

  it("never reads a truncated or binary original", async () => {
    disk = text("head", { truncated: true });
    await openFile(ROOT, PATH);
    await checkDiskCopy(PATH);
    expect(bridge.callsOf("fs_read")).toHaveLength(1);
  });
});

describe("saveOpenFile", () => {
  it("sends the loaded text as expected, keeps CRLF and reports the save", async () => {
    disk = text("a\r\nb\r\n");
    await openWith("a\nb\nc\n");
    await saveOpenFile(PATH);
    const [call] = bridge.callsOf("fs_save");
    expect(call.args).toEqual({ root: ROOT, path: PATH, expected: "a\r\nb\r\n", text: "a\r\nb\r\nc\r\n" });
    expectFields(rec(), { dirty: false, saving: undefined, original: { text: "a\r\nb\r\nc\r\n", size: 9 } });
    expect(getWorkspace().toasts.map((t) => t.text)).toEqual(["Saved a.ts"]);
  });

  it("leaves typing during the save unsaved", async () => {
    await openWith("two\n");
    let finish!: () => void;
    bridge.handlers.fs_save = () => new Promise((resolve) => (finish = () => resolve(null)));
    const save = saveOpenFile(PATH);
    await settle();
    expect(rec().saving).toBe(true);
    expect(hasUnsavedEdits()).toBe(true);
    const typed = rec().state!.update({ changes: { from: 0, insert: "x" } }).state;
    updateOpenFile(PATH, { state: typed });
    finish();
    await save;
    expectFields(rec(), { dirty: true, saving: undefined, original: { text: "two\n" } });
    expect(rec().savedDoc!.toString()).toBe("two\n");
  });

  it("turns FILE_CHANGED into the pending disk copy, not an error notice", async () => {
    await openWith("mine\n");
    disk = text("theirs\n");
    await saveOpenFile(PATH);
    expectFields(rec(), { dirty: true, saving: undefined, external: { text: "theirs\n" } });
    expect(getWorkspace().toasts).toEqual([]);
    // Blocked while the disk copy is pending, then saved over it with the disk text as base.
    await saveOpenFile(PATH);
    expect(bridge.callsOf("fs_save")).toHaveLength(1);
    await saveOpenFile(PATH, rec().external);
    expect(bridge.callsOf("fs_save")[1].args).toMatchObject({ expected: "theirs\n", text: "mine\n" });
    expect(disk.text).toBe("mine\n");
    expect(rec().external).toBeUndefined();
  });

  it("shows other failures with the last three lines and stays dirty", async () => {
    await openWith("mine\n");
    bridge.handlers.fs_save = () => {
      throw new NativeFailure("one\ntwo\n\nthree\nPermission denied (os error 13)");
    };
    await saveOpenFile(PATH);
    expectFields(rec(), { dirty: true, saving: undefined });
    expect(getWorkspace().toasts.map((t) => t.text)).toEqual(["Couldn't save a.ts: two three Permission denied (os error 13)"]);
  });

  it.each([
    ["a clean record", undefined, text("one\n")],
    ["a truncated original", "x", text("one\n", { truncated: true })],
    ["a binary original", "x", text(null, { binary: true })],
  ])("does nothing for %s", async (_name, doc, loaded) => {
    disk = loaded;
    await openWith(doc);
    await saveOpenFile(PATH);
    expect(bridge.callsOf("fs_save")).toHaveLength(0);
  });
});

describe("restoreLineEndings", () => {
  it.each([
    ["a\nb", "x\r\ny", "a\r\nb"],
    ["a\r\nb\nc", "x\r\n", "a\r\nb\r\nc"],
    ["a\nb", "x\ny", "a\nb"],
    ["a\nb", "", "a\nb"],
    ["a\rb\n", "x\r\n", "a\rb\r\n"],
  ])("%j with original %j → %j", (input, original, expected) => {
    expect(restoreLineEndings(input, original)).toBe(expected);
  });
});

describe("mentionText", () => {
  const doc = "l1\nl2\nl3 ```x```\nl4\nl5\nl6\n";
  const select = (from: number, to: number) => EditorState.create({ doc, selection: { anchor: from, head: to } });
  const line = (n: number) => doc.split("\n").slice(0, n - 1).join("\n").length + (n > 1 ? 1 : 0);
  it.each([
    ["a whole file", "/p/src/a.ts", undefined, "@src/a.ts "],
    ["a path with a space, quoted", "/p/my docs/a b.md", undefined, '@"my docs/a b.md" '],
    ["an empty selection", "/p/a.ts", select(3, 3), "@a.ts "],
    ["lines 3 to 5, a fence longer than the backticks", "/p/my dir/a.ts", select(line(3), line(6)), "@my dir/a.ts:3-5\n````typescript\nl3 ```x```\nl4\nl5\n\n````\n"],
    ["one line, no language", "/p/Notes", select(line(2), line(2) + 2), "@Notes:2\n```\nl2\n```\n"],
  ])("%s", (_name, path, state, expected) => {
    expect(mentionText(path, ROOT, state)).toBe(expected);
  });
});

describe("prefixes", () => {
  it("closes only clean records at or under the prefix, never a sibling with the same start", async () => {
    const paths = ["/p/src", "/p/src/a.ts", "/p/src/deep/b.ts", "/p/srcx/c.ts", "/p/src/dirty.ts"];
    for (const path of paths) await openFile(ROOT, path);
    updateOpenFile("/p/src/dirty.ts", { dirty: true });
    expect(hasUnsavedEdits("/p/src")).toBe(true);
    expect(hasUnsavedEdits("/p/srcx")).toBe(false);
    closeCleanFiles("/p/src");
    expect(Object.keys(useEditor.getState().open)).toEqual(["/p/srcx/c.ts", "/p/src/dirty.ts"]);
  });
});
