// Settings and layout defaults. Functions, not constants, so every caller gets fresh arrays and
// objects it may keep in the store.

import type { Settings, UiLayout } from "./records";

export function defaultSettings(): Settings {
  return {
    provider: "claude",
    access: "auto",
    claudeModel: "opus",
    claudeEffort: "",
    codexModel: "",
    codexEffort: "",
    agyModel: "",
    agyEffort: "high",
    claudeBin: "",
    codexBin: "",
    agyBin: "",
    worktreeRoot: "~/.brindlex/worktrees",
    editor: "",
    terminalApp: "",
    fontSize: 14,
    monoSize: 12.5,
    terminalFont: "",
    sendKey: "enter",
    showIgnored: false,
    generator: "claude",
    helper: "claude",
    confirmDiscard: true,
    theme: "orbit",
    shareContext: true,
    usageInSidebar: true,
    autoTitles: true,
    promptSuggestions: true,
    wrapCode: false,
    wrapDiffs: true,
    autoAppUpdates: true,
    autoHarnessUpdates: true,
    notifications: true,
    expandTools: false,
    eeAutoInstall: true,
    commands: [],
    favoriteModels: [],
    customModels: {},
  };
}

export function defaultLayout(): UiLayout {
  return {
    sidebar: true,
    sidebarWidth: 264,
    right: false,
    rightTab: "files",
    rightWidth: 460,
    terminal: false,
    terminalHeight: 260,
    zen: false,
  };
}
