// Shortcuts: the reference list of keys, written in the product's key notation and shown the way
// this platform presses them.

import { shortcutText } from "../shell/keys";
import type { Settings } from "../shell/workspace/records";
import { useWorkspace } from "../shell/workspace/store";

type KeyCell = string | ((settings: Settings) => string);

export const SHORTCUT_GROUPS: readonly { title: string; rows: readonly [string, KeyCell, string?][] }[] = [
  {
    title: "Conversation",
    rows: [
      ["Focus composer or attach code selection", "⌘L"],
      ["Send when idle", (settings) => (settings.sendKey === "enter" ? `${shortcutText("Return")} or ${shortcutText("⌘ Return")}` : shortcutText("⌘ Return"))],
      ["Queue a follow-up", "Return"],
      ["Send now (interrupts if needed)", "⌘ Return"],
      ["Insert a new line", "⇧ Return"],
      ["Find in thread", "⌘F"],
      ["Steer the current Codex turn", "⌥ Return"],
      ["Choose a model", "⌘⇧M"],
      ["Electrical engineering", "⌘⇧I"],
      ["Browser", "⌘⇧B"],
      ["Cycle access", "⌘⇧A"],
      ["Persistent effort (supported models)", "⌘⇧P"],
      ["Show usage", "⌘⇧U"],
      ["Stop a run", "esc"],
    ],
  },
  {
    title: "In the composer",
    rows: [
      ["Browse commands", "/", "Slash commands"],
      ["Mention a file", "@"],
      ["Run a local shell command", "!", "Shell commands"],
      ["Recall a command in shell mode", "↑ ↓"],
      ["Switch model", "/model"],
      ["Second opinion", "/opinion"],
      ["Choose subprojects", "/workspace"],
      ["Shared workspace notes", "/notes"],
      ["Attach a reply", "/context"],
      ["Workspace context and pins", "/pins"],
      ["Saved commands", "/commands"],
      ["Fork this conversation", "/fork"],
      ["Show a diff", "/diff"],
      ["Browse files", "/files"],
      ["Open settings", "/settings"],
    ],
  },
  {
    title: "Workspace",
    rows: [
      ["New thread", "⌘N"],
      ["New thread in worktree", "⌘⇧N"],
      ["Open folder", "⌘O"],
      ["Search", "⌘K"],
      ["Go to file", "⌘P"],
      ["Save file", "⌘S"],
      ["Find in file", "⌘F"],
      ["Sidebar", "⌘B"],
      ["Right panel", "⌘D"],
      ["Files", "⌘⇧E"],
      ["History", "⌘⇧H"],
      ["Terminal", "⌘J"],
      ["Zen mode", "⌘."],
      ["Previous / next thread", () => `${shortcutText("⌘[")}   ${shortcutText("⌘]")}`],
      ["Settings", "⌘,"],
    ],
  },
];

/** The key text of a row as this platform shows it. */
export function keyText(cell: KeyCell, settings: Settings): string {
  return typeof cell === "function" ? cell(settings) : shortcutText(cell);
}

export function ShortcutsSection() {
  const settings = useWorkspace((state) => state.settings);
  return (
    <div className="settings-section" data-pref="Keyboard shortcuts">
      {SHORTCUT_GROUPS.map((group) => (
        <div key={group.title} className="settings-shortcut-group">
          <h3>{group.title}</h3>
          {group.rows.map(([label, keys, pref]) => (
            <div key={label} className="settings-row shortcut" data-pref={pref ?? label} tabIndex={-1}>
              <span className="settings-row-label">{label}</span>
              <kbd className="key-chip">{keyText(keys, settings)}</kbd>
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}
