import { describe, expect, it } from "vitest";
import { isSendChord, readChord, shortcutsIn, shortcutText, withShortcut, type KeyChord } from "./keys";

describe("shortcutText", () => {
  it.each([
    ["⌘K", "⌘K", "Ctrl+K"],
    ["⌘⇧B", "⌘⇧B", "Ctrl+Shift+B"],
    ["⌘,", "⌘,", "Ctrl+,"],
    ["⌘.", "⌘.", "Ctrl+."],
    ["⌘[", "⌘[", "Ctrl+["],
    ["⌘ Return", "⌘ Return", "Ctrl+Enter"],
    ["⇧ Return", "⇧ Return", "Shift+Enter"],
    ["⌥ Return", "⌥ Return", "Alt+Enter"],
    ["esc", "esc", "Esc"],
    ["/model", "/model", "/model"],
    ["↑ ↓", "↑ ↓", "↑ ↓"],
    ["⌘↵", "⌘↵", "Ctrl+Enter"],
  ])("%s", (shortcut, mac, linux) => {
    expect(shortcutText(shortcut, "mac")).toBe(mac);
    expect(shortcutText(shortcut, "linux")).toBe(linux);
  });

  it("joins a label and its shortcut the way tooltips read", () => {
    expect(withShortcut("Show sidebar", "⌘B", "linux")).toBe("Show sidebar Ctrl+B");
    expect(withShortcut("Browser", "⌘⇧B", "mac")).toBe("Browser ⌘⇧B");
  });
});

describe("shortcutsIn", () => {
  it.each([
    ["Open browser · ⌘⇧B", "Open browser · Ctrl+Shift+B"],
    ["Open the page in Brindlex (⌘⇧B), choose Share tab.", "Open the page in Brindlex (Ctrl+Shift+B), choose Share tab."],
    ["Queue ↵ · Send now ⌘↵", "Queue ↵ · Send now Ctrl+Enter"],
    ["Press ⌘ Return or ⌘K, then ⌘,", "Press Ctrl+Enter or Ctrl+K, then Ctrl+,"],
    ["the ⌘[ ⌘] keys", "the Ctrl+[ Ctrl+] keys"],
    ["No shortcut here", "No shortcut here"],
  ])("%s", (text, linux) => {
    expect(shortcutsIn(text, "mac")).toBe(text);
    expect(shortcutsIn(text, "linux")).toBe(linux);
  });
});

const chord = (key: string, mods: Partial<KeyChord> = {}): KeyChord => ({ key, metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, ...mods });

describe("readChord", () => {
  it.each([
    // platform, in terminal, chord, modifier, shift
    ["mac", false, chord("k", { metaKey: true }), true, false],
    ["mac", false, chord("k", { ctrlKey: true }), true, false],
    ["mac", true, chord("k", { ctrlKey: true }), false, false],
    ["mac", true, chord("P", { metaKey: true, shiftKey: true }), true, true],
    ["linux", false, chord("k", { ctrlKey: true }), true, false],
    ["linux", false, chord("K", { ctrlKey: true, shiftKey: true }), true, true],
    ["linux", false, chord("k", { metaKey: true }), false, false],
    // Inside a terminal plain Ctrl belongs to the shell; Ctrl+Shift is the product's modifier.
    ["linux", true, chord("k", { ctrlKey: true }), false, false],
    ["linux", true, chord("P", { ctrlKey: true, shiftKey: true }), true, false],
  ] as const)("%s, terminal %s", (platform, inTerminal, event, modifier, shift) => {
    const read = readChord(event, inTerminal, platform);
    expect([read.modifier, read.shift]).toEqual([modifier, shift]);
  });

  it("compares letters in lower case", () => {
    expect(readChord(chord("K", { ctrlKey: true, shiftKey: true }), false, "linux").key).toBe("k");
  });
});

describe("isSendChord", () => {
  it.each([
    ["mac", chord("Enter", { metaKey: true }), true],
    ["mac", chord("Enter", { metaKey: true, ctrlKey: true }), false],
    ["mac", chord("Enter", { metaKey: true, shiftKey: true }), false],
    ["linux", chord("Enter", { ctrlKey: true }), true],
    ["linux", chord("Enter", { ctrlKey: true, altKey: true }), false],
    ["linux", chord("Enter"), false],
  ] as const)("%s %j", (platform, event, expected) => {
    expect(isSendChord(event, platform)).toBe(expected);
  });
});
