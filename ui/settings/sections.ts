// The settings dialog's sections in navigation order, the terms each offers to the search, and
// the search itself. Sections other areas provide ("usage", "electrical") come through the
// shell's settings-section slot and take their place in this order; until one is registered it
// is absent from navigation and search. Also the props the dialog hands the sections it draws.

import { fuzzyFilter } from "../shell/fuzzy";
import type { Dialog, SavedCommand } from "../shell/workspace/records";
import { THEME_IDS, THEMES } from "../shell/theme/themes";

export type SettingsArgs = Extract<Dialog, { kind: "settings" }>;

/** What the dialog hands each section it draws itself. */
export interface OwnBodyProps {
  dialog: SettingsArgs;
  editing: boolean;
  onEditing: (editing: boolean) => void;
}

export type SectionId = "general" | "agents" | "usage" | "commands" | "electrical" | "appearance" | "git" | "shortcuts";

export const SECTION_ORDER: readonly SectionId[] = ["general", "agents", "usage", "commands", "electrical", "appearance", "git", "shortcuts"];

/** Sections this dialog draws itself, with their labels and search terms. */
export const OWN_SECTIONS: Partial<Record<SectionId, { label: string; terms: readonly string[] }>> = {
  general: {
    label: "General",
    terms: ["Default agent", "Access", "Remembered allowances", "Permissions", "Send with", "Hand off context", "Notifications", "Brindlex updates", "Generate thread titles", "Prompt suggestions", "Show every step", "External editor", "Terminal app"],
  },
  agents: {
    label: "Agents",
    terms: ["Claude Code", "Codex", "Antigravity", "CLI path", "Automatic harness updates", "Default model", "Custom model", "Reasoning effort", "Git drafts", "Lightweight model"],
  },
  commands: { label: "Commands", terms: ["Saved commands", "New command"] },
  appearance: {
    label: "Appearance",
    terms: ["Theme", "Text size", "Code size", "Terminal font", "Wrap code in the editor", "Wrap long lines in diffs", "Show account limits in the sidebar", "Match system appearance", ...THEME_IDS.map((id) => THEMES[id].name), "System"],
  },
  git: { label: "Files & Git", terms: ["Worktrees folder", "Ask before discarding changes", "Show ignored files", "GitHub CLI", "GitHub account"] },
  shortcuts: {
    label: "Shortcuts",
    terms: ["Keyboard shortcuts", "Slash commands", "Shell commands", "Find in thread", "Workspace context and pins", "Attach a reply", "Choose subprojects", "Shared workspace notes"],
  },
};

/** A section as navigation and search list it. */
export interface SectionEntry {
  id: string;
  label: string;
  terms: readonly string[];
}

/** The sections shown: own ones and registered ones in the dialog's order, registered extras after. */
export function shownSections(registered: readonly SectionEntry[]): SectionEntry[] {
  const byId = new Map(registered.map((entry) => [entry.id, entry]));
  const shown: SectionEntry[] = [];
  for (const id of SECTION_ORDER) {
    const slot = byId.get(id);
    const own = OWN_SECTIONS[id];
    if (slot) shown.push(slot);
    else if (own) shown.push({ id, ...own });
  }
  for (const entry of registered) if (!SECTION_ORDER.includes(entry.id as SectionId)) shown.push(entry);
  return shown;
}

export interface SearchCandidate {
  section: string;
  text: string;
}

export const SEARCH_LIMIT = 14;

/** Every section's label and terms (and each saved command as "/name"), filtered by the query. */
export function searchSettings(query: string, sections: readonly SectionEntry[], commands: readonly SavedCommand[]): SearchCandidate[] {
  const candidates: SearchCandidate[] = [];
  for (const section of sections) {
    candidates.push({ section: section.id, text: section.label });
    for (const term of section.terms) candidates.push({ section: section.id, text: term });
    if (section.id === "commands") for (const command of commands) candidates.push({ section: section.id, text: `/${command.name}` });
  }
  return fuzzyFilter(query, candidates, (candidate) => candidate.text, SEARCH_LIMIT);
}

/** The section a jump opens: the asked one when shown, else the first. */
export function sectionToShow(asked: string | undefined, sections: readonly SectionEntry[]): string {
  return sections.some((section) => section.id === asked) ? (asked as string) : (sections[0]?.id ?? "general");
}
