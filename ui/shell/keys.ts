// The one key table that knows the platform. Shortcuts are written once in the Mac notation the
// product uses ("⌘K", "⌘⇧B", "⌘ Return"); on Linux they are pressed with Ctrl (Ctrl+Shift inside
// a terminal, where plain Ctrl belongs to the shell) and shown with Linux key names ("Ctrl+K").

export type KeyPlatform = "mac" | "linux";

function detect(): KeyPlatform {
  if (typeof navigator === "undefined") return "linux";
  const text = `${navigator.platform ?? ""} ${navigator.userAgent ?? ""}`;
  return /Mac|iPhone|iPad/.test(text) ? "mac" : "linux";
}

let platform: KeyPlatform = detect();

export function keyPlatform(): KeyPlatform {
  return platform;
}

/** Tests switch the platform; the page keeps the detected one. */
export function setKeyPlatform(next: KeyPlatform): void {
  platform = next;
}

const MODIFIER_NAMES: Record<string, string> = { "⌘": "Ctrl", "⇧": "Shift", "⌥": "Alt", "⌃": "Ctrl" };
const KEY_NAMES: Record<string, string> = { Return: "Enter", "↵": "Enter", esc: "Esc" };

/**
 * A shortcut as this platform shows it: "⌘⇧B" stays on the Mac and reads "Ctrl+Shift+B" on
 * Linux; "⌘ Return" reads "Ctrl+Enter". Text without modifiers ("/model", "↑ ↓") is unchanged.
 */
export function shortcutText(shortcut: string, on: KeyPlatform = platform): string {
  if (on === "mac") return shortcut;
  const parts: string[] = [];
  let rest = shortcut.trimStart();
  while (rest.length > 0 && rest[0] in MODIFIER_NAMES) {
    const name = MODIFIER_NAMES[rest[0]];
    if (!parts.includes(name)) parts.push(name);
    rest = rest.slice(1).trimStart();
  }
  if (parts.length === 0) return KEY_NAMES[shortcut] ?? shortcut;
  const key = rest === "" ? "" : (KEY_NAMES[rest] ?? rest);
  return [...parts, key].filter((part) => part !== "").join("+");
}

// A shortcut inside a sentence: modifier glyphs, then (after at most one space) a named key or
// one character that is no space, bracket or middle dot.
const SHORTCUT_IN_TEXT = /[⌘⇧⌥⌃]+(?: ?(?:Return|esc|↵|[^\s()·]))?/g;

/**
 * Every shortcut in a sentence as this platform shows it: "Open the page in Brindlex (⌘⇧B)"
 * reads "(Ctrl+Shift+B)" on Linux; "Send now ⌘↵" reads "Send now Ctrl+Enter".
 */
export function shortcutsIn(text: string, on: KeyPlatform = platform): string {
  return on === "mac" ? text : text.replace(SHORTCUT_IN_TEXT, (shortcut) => shortcutText(shortcut, on));
}

/** "Hide sidebar" + "⌘B" → "Hide sidebar ⌘B" on the Mac, "Hide sidebar Ctrl+B" on Linux. */
export function withShortcut(label: string, shortcut: string, on: KeyPlatform = platform): string {
  return `${label} ${shortcutText(shortcut, on)}`;
}

/** What a key-down carries that the shortcut rules read. */
export interface KeyChord {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/**
 * The chord as the shortcut tables read it: whether the product's modifier is held, and Shift,
 * with the platform's own modifier taken out. Mac: Command, or Control outside a terminal.
 * Linux: Ctrl outside a terminal; inside one Ctrl+Shift, which uses up the Shift.
 */
export function readChord(chord: KeyChord, inTerminal: boolean, on: KeyPlatform = platform): { modifier: boolean; shift: boolean; key: string } {
  const key = chord.key.length === 1 ? chord.key.toLowerCase() : chord.key;
  if (on === "mac") {
    return { modifier: chord.metaKey || (chord.ctrlKey && !inTerminal), shift: chord.shiftKey, key };
  }
  if (inTerminal) return { modifier: chord.ctrlKey && chord.shiftKey && !chord.metaKey, shift: false, key };
  return { modifier: chord.ctrlKey && !chord.metaKey, shift: chord.shiftKey, key };
}

/** Command+Return alone (no Control, Shift or Option on the Mac; Ctrl+Enter alone on Linux). */
export function isSendChord(chord: KeyChord, on: KeyPlatform = platform): boolean {
  if (chord.key !== "Enter" || chord.shiftKey || chord.altKey) return false;
  return on === "mac" ? chord.metaKey && !chord.ctrlKey : chord.ctrlKey && !chord.metaKey;
}
