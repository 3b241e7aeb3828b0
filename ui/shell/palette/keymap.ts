// The global shortcuts as one table, read in order (the first matching row wins), and the rules
// for Escape and for keys typed inside the browser panel. `decideKey` is pure: the window's
// capture-phase handler gathers the context and performs what it answers.

import { isSendChord, readChord, type KeyChord, type KeyPlatform, keyPlatform } from "../keys";

export interface KeyEventLike extends KeyChord {
  repeat: boolean;
  isComposing: boolean;
  defaultPrevented: boolean;
}

/** Where the key was typed and what is open, as far as the shortcuts care. */
export interface KeyContext {
  inTerminal: boolean;
  inBrowser: boolean;
  /** Inside the code editor, an approval card, a queue, thread or title editor, a file-tree name field, the pin search or the find bar. */
  editing: boolean;
  inCodeEditor: boolean;
  /** A context menu, popover, completion list, context preview or the find bar is showing. */
  busyOverlay: boolean;
  menuOpen: boolean;
  dialogOpen: boolean;
  paletteOpen: boolean;
  rightExpanded: boolean;
  activeThread: boolean;
  activeRunning: boolean;
  activeHasTurns: boolean;
  persistentAvailable: boolean;
  /** Focus is on the page body or in an empty composer. */
  quietFocus: boolean;
}

export type KeyOutcome =
  | { kind: "ignore" }
  | { kind: "browser-key"; key: string }
  | { kind: "collapse-panel" }
  | { kind: "stop-thread" }
  | { kind: "action"; id: string; arg?: number };

interface Row {
  keys: string[];
  /** Required state of Shift; absent: either. */
  shift?: boolean;
  when?: (context: KeyContext) => boolean;
  action: string;
}

const notInTerminal = (c: KeyContext) => !c.inTerminal;

/** The shortcut rows after Command+Return, in the order they are checked. */
export const SHORTCUT_ROWS: readonly Row[] = [
  { keys: ["k"], shift: false, when: notInTerminal, action: "palette.all" },
  { keys: ["f"], when: (c) => !c.inTerminal && !c.rightExpanded && !c.inCodeEditor && c.activeHasTurns, action: "thread.find" },
  { keys: ["p"], shift: false, action: "palette.files" },
  { keys: ["n"], shift: false, action: "thread.new" },
  { keys: ["n"], shift: true, action: "worktree.key" },
  { keys: ["o"], shift: false, action: "folder.open" },
  { keys: ["b"], shift: false, action: "sidebar.toggle" },
  { keys: ["j"], action: "terminal.toggle" },
  { keys: ["d"], shift: false, when: (c) => !c.editing, action: "right.toggle" },
  { keys: ["i"], shift: true, action: "electrical.open" },
  { keys: ["b"], shift: true, action: "browser.open" },
  { keys: ["e"], shift: true, action: "files.browse" },
  { keys: ["h"], shift: true, action: "history.show" },
  { keys: [".", "\\"], action: "zen.toggle" },
  { keys: [","], action: "settings.open" },
  { keys: ["u"], shift: true, action: "usage.open" },
  { keys: ["p"], shift: true, when: (c) => c.persistentAvailable, action: "effort.persistent" },
  { keys: ["l"], when: (c) => !c.inTerminal && !c.editing, action: "composer.focus" },
  { keys: ["a"], shift: true, when: (c) => c.activeThread, action: "access.cycle" },
  { keys: ["m"], shift: true, action: "model.menu.key" },
  { keys: ["["], action: "thread.previous" },
  { keys: ["]"], action: "thread.next" },
];

const BROWSER_KEYS = new Set(["l", "w", "r", "t", "f", "[", "]", "=", "+", "-", "0"]);
const DIGITS = /^[1-9]$/;

export function decideKey(event: KeyEventLike, context: KeyContext, platform: KeyPlatform = keyPlatform()): KeyOutcome {
  const ignore: KeyOutcome = { kind: "ignore" };
  if (event.isComposing || event.defaultPrevented) return ignore;
  const chord = readChord(event, context.inTerminal, platform);

  if (context.inBrowser && !context.dialogOpen && !context.paletteOpen) {
    if (event.key === "Escape") return ignore;
    if (chord.modifier && BROWSER_KEYS.has(chord.key)) return { kind: "browser-key", key: chord.key };
  }

  if (event.key === "Escape" && !event.metaKey && !event.ctrlKey && !event.altKey) {
    if (context.paletteOpen || context.dialogOpen || context.busyOverlay || context.editing) return ignore;
    if (context.rightExpanded) return { kind: "collapse-panel" };
    if (context.activeRunning && !context.inTerminal) return { kind: "stop-thread" };
    return ignore;
  }

  if (!chord.modifier || context.menuOpen || context.dialogOpen) return ignore;
  if (context.paletteOpen && chord.key !== "k" && chord.key !== "p") return ignore;

  if (isSendChord(event, platform)) {
    if (context.busyOverlay || !context.quietFocus || event.repeat) return ignore;
    return { kind: "action", id: "suggestion.accept" };
  }
  for (const row of SHORTCUT_ROWS) {
    if (!row.keys.includes(chord.key)) continue;
    if (row.shift !== undefined && row.shift !== chord.shift) continue;
    if (row.when && !row.when(context)) continue;
    return { kind: "action", id: row.action };
  }
  if (DIGITS.test(chord.key) && !context.inTerminal) return { kind: "action", id: "thread.at", arg: Number(chord.key) };
  return ignore;
}
