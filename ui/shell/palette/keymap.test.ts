import { describe, expect, it } from "vitest";
import { decideKey, type KeyContext, type KeyEventLike } from "./keymap";

const context = (patch: Partial<KeyContext> = {}): KeyContext => ({
  inTerminal: false,
  inBrowser: false,
  editing: false,
  inCodeEditor: false,
  busyOverlay: false,
  menuOpen: false,
  dialogOpen: false,
  paletteOpen: false,
  rightExpanded: false,
  activeThread: true,
  activeRunning: false,
  activeHasTurns: true,
  persistentAvailable: false,
  quietFocus: true,
  ...patch,
});

const key = (k: string, mods: Partial<KeyEventLike> = {}): KeyEventLike => ({
  key: k,
  metaKey: false,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  repeat: false,
  isComposing: false,
  defaultPrevented: false,
  ...mods,
});
const ctrl = (k: string, mods: Partial<KeyEventLike> = {}) => key(k, { ctrlKey: true, ...mods });

const action = (id: string, arg?: number) => (arg === undefined ? { kind: "action", id } : { kind: "action", id, arg });
const ignore = { kind: "ignore" };

describe("decideKey on Linux", () => {
  it.each([
    ["Ctrl+K opens the palette", ctrl("k"), context(), action("palette.all")],
    ["Ctrl+Shift+K is not the palette (that row excludes Shift)", ctrl("K", { shiftKey: true }), context(), ignore],
    ["Ctrl+P opens the file palette", ctrl("p"), context(), action("palette.files")],
    ["Ctrl+Shift+P toggles persistent effort when the model has it", ctrl("P", { shiftKey: true }), context({ persistentAvailable: true }), action("effort.persistent")],
    ["Ctrl+Shift+P does nothing otherwise", ctrl("P", { shiftKey: true }), context(), ignore],
    ["Ctrl+N new thread", ctrl("n"), context(), action("thread.new")],
    ["Ctrl+Shift+N worktree", ctrl("N", { shiftKey: true }), context(), action("worktree.key")],
    ["Ctrl+B sidebar", ctrl("b"), context(), action("sidebar.toggle")],
    ["Ctrl+Shift+B browser", ctrl("B", { shiftKey: true }), context(), action("browser.open")],
    ["Ctrl+D panel", ctrl("d"), context(), action("right.toggle")],
    ["Ctrl+D is left to an editor", ctrl("d"), context({ editing: true }), ignore],
    ["Ctrl+. zen", ctrl("."), context(), action("zen.toggle")],
    ["Ctrl+\\ zen", ctrl("\\"), context(), action("zen.toggle")],
    ["Ctrl+, settings", ctrl(","), context(), action("settings.open")],
    ["Ctrl+F find with turns", ctrl("f"), context(), action("thread.find")],
    ["Ctrl+F without turns", ctrl("f"), context({ activeHasTurns: false }), ignore],
    ["Ctrl+F in the code editor", ctrl("f"), context({ inCodeEditor: true }), ignore],
    ["Ctrl+Shift+A cycles access", ctrl("A", { shiftKey: true }), context(), action("access.cycle")],
    ["Ctrl+Shift+A without a thread", ctrl("A", { shiftKey: true }), context({ activeThread: false }), ignore],
    ["Ctrl+[ previous", ctrl("["), context(), action("thread.previous")],
    ["Ctrl+1 first thread", ctrl("1"), context(), action("thread.at", 1)],
    ["Ctrl+9", ctrl("9"), context(), action("thread.at", 9)],
    ["Ctrl+0 is no thread", ctrl("0"), context(), ignore],
    ["a plain letter", key("k"), context(), ignore],
    ["Super+K is not the modifier on Linux", key("k", { metaKey: true }), context(), ignore],
    ["with a dialog open", ctrl("k"), context({ dialogOpen: true }), ignore],
    ["with a context menu open", ctrl("k"), context({ menuOpen: true }), ignore],
    ["while composing text", ctrl("k", { isComposing: true }), context(), ignore],
    ["already handled", ctrl("k", { defaultPrevented: true }), context(), ignore],
  ])("%s", (_name, event, ctx, expected) => {
    expect(decideKey(event, ctx, "linux")).toEqual(expected);
  });

  it("lets only K and P through while the palette is open", () => {
    const open = context({ paletteOpen: true });
    expect(decideKey(ctrl("k"), open, "linux")).toEqual(action("palette.all"));
    expect(decideKey(ctrl("p"), open, "linux")).toEqual(action("palette.files"));
    expect(decideKey(ctrl("n"), open, "linux")).toEqual(ignore);
  });

  it("in a terminal leaves Ctrl keys to the shell but Ctrl+Shift+P still opens the file palette", () => {
    const terminal = context({ inTerminal: true });
    expect(decideKey(ctrl("k"), terminal, "linux")).toEqual(ignore);
    expect(decideKey(ctrl("K", { shiftKey: true }), terminal, "linux")).toEqual(ignore);
    expect(decideKey(ctrl("P", { shiftKey: true }), terminal, "linux")).toEqual(action("palette.files"));
    expect(decideKey(ctrl("1", { shiftKey: true }), terminal, "linux")).toEqual(ignore);
  });

  it("sends the suggested reply on Ctrl+Enter only from a quiet focus and not on repeat", () => {
    expect(decideKey(ctrl("Enter"), context(), "linux")).toEqual(action("suggestion.accept"));
    expect(decideKey(ctrl("Enter", { repeat: true }), context(), "linux")).toEqual(ignore);
    expect(decideKey(ctrl("Enter"), context({ quietFocus: false }), "linux")).toEqual(ignore);
    expect(decideKey(ctrl("Enter"), context({ busyOverlay: true }), "linux")).toEqual(ignore);
  });
});

describe("decideKey on the Mac", () => {
  it("takes Command, and Control outside a terminal", () => {
    expect(decideKey(key("k", { metaKey: true }), context(), "mac")).toEqual(action("palette.all"));
    expect(decideKey(key("k", { ctrlKey: true }), context(), "mac")).toEqual(action("palette.all"));
    expect(decideKey(key("k", { ctrlKey: true }), context({ inTerminal: true }), "mac")).toEqual(ignore);
    expect(decideKey(key("k", { metaKey: true }), context({ inTerminal: true }), "mac")).toEqual(ignore);
    expect(decideKey(key("p", { metaKey: true }), context({ inTerminal: true }), "mac")).toEqual(action("palette.files"));
  });
});

describe("Escape", () => {
  it.each([
    ["stops a running thread", context({ activeRunning: true }), { kind: "stop-thread" }],
    ["collapses an expanded panel first", context({ activeRunning: true, rightExpanded: true }), { kind: "collapse-panel" }],
    ["leaves the code editor alone", context({ activeRunning: true, editing: true }), ignore],
    ["leaves a terminal alone", context({ activeRunning: true, inTerminal: true }), ignore],
    ["leaves an open palette alone", context({ activeRunning: true, paletteOpen: true }), ignore],
    ["leaves a dialog alone", context({ activeRunning: true, dialogOpen: true }), ignore],
    ["leaves a popover alone", context({ activeRunning: true, busyOverlay: true }), ignore],
    ["does nothing when idle", context(), ignore],
  ])("%s", (_name, ctx, expected) => {
    expect(decideKey(key("Escape"), ctx, "linux")).toEqual(expected);
  });
});

describe("keys inside the browser panel", () => {
  it.each([
    [ctrl("l"), { kind: "browser-key", key: "l" }],
    [ctrl("R", { shiftKey: true }), { kind: "browser-key", key: "r" }],
    [ctrl("="), { kind: "browser-key", key: "=" }],
    [ctrl("0"), { kind: "browser-key", key: "0" }],
    [key("Escape"), ignore],
    [ctrl("k"), action("palette.all")],
  ])("%j", (event, expected) => {
    expect(decideKey(event, context({ inBrowser: true, activeRunning: true }), "linux")).toEqual(expected);
  });

  it("is not the browser's while a dialog or the palette is open", () => {
    expect(decideKey(ctrl("l"), context({ inBrowser: true, paletteOpen: true }), "linux")).toEqual(ignore);
    expect(decideKey(ctrl("l"), context({ inBrowser: true, dialogOpen: true }), "linux").kind).not.toBe("browser-key");
  });
});
