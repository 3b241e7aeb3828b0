import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { insertIntoComposer, openUsage, setSettings, showRightTab, toggleLayout } from "./layoutActions";
import type { LayoutSwitch, UiLayout } from "../workspace/records";
import { getWorkspace, resetWorkspace, setWorkspace } from "../workspace/store";
import { FAKE_TIMERS } from "../testing/fakeNative";
import { dismissToast, toast, toastError } from "../toasts";

beforeEach(() => {
  vi.useFakeTimers(FAKE_TIMERS);
  resetWorkspace();
});
afterEach(() => vi.useRealTimers());

describe("toasts", () => {
  it("keeps the four newest, oldest first", () => {
    for (const text of ["a", "b", "c", "d", "e"]) toast(text);
    expect(getWorkspace().toasts.map((entry) => entry.text)).toEqual(["b", "c", "d", "e"]);
  });

  it("removes an error after 7 seconds and others after 3.5", () => {
    toast("saved", "success");
    toast("failed", "error");
    vi.advanceTimersByTime(3499);
    expect(getWorkspace().toasts).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(getWorkspace().toasts.map((entry) => entry.text)).toEqual(["failed"]);
    vi.advanceTimersByTime(3500);
    expect(getWorkspace().toasts).toEqual([]);
  });

  it("dismisses one toast by id", () => {
    const id = toast("x");
    toast("y");
    dismissToast(id);
    expect(getWorkspace().toasts.map((entry) => entry.text)).toEqual(["y"]);
  });

  it.each<[unknown, string]>([
    ["fatal: one\n\n  two  \nthree\nfour\n", "Push failed: two three four"],
    [new Error("single"), "Push failed: single"],
    [{ code: 1 }, 'Push failed: {"code":1}'],
  ])("an error toast shows the failure's last three lines", (failure, text) => {
    toastError("Push failed", failure);
    expect(getWorkspace().toasts[0]).toMatchObject({ text, kind: "error" });
  });
});

describe("setSettings", () => {
  it("forgets only the providers whose executable changed", () => {
    setWorkspace({
      usage: { claude: { windows: [], updatedAt: 1 }, codex: { windows: [], updatedAt: 2 } },
      quotaErrors: { codex: "x", antigravity: "y" },
      modelErrors: { codex: "m" },
      claudeModels: [{ id: "opus", label: "Opus", efforts: [] }],
      codexModels: [{ id: "gpt-5", label: "GPT-5", efforts: [] }],
      agyModels: [{ id: "g", label: "G", efforts: [] }],
      slashCommands: { t1: ["compact"] },
    });
    setSettings({ codexBin: "/opt/codex", fontSize: 16 });
    const state = getWorkspace();
    expect(state.settings).toMatchObject({ codexBin: "/opt/codex", fontSize: 16 });
    expect(state.usage).toEqual({ claude: { windows: [], updatedAt: 1 } });
    expect(state.quotaErrors).toEqual({ antigravity: "y" });
    expect(state.modelErrors).toEqual({});
    expect(state.codexModels).toEqual([]);
    expect(state.claudeModels).toHaveLength(1);
    expect(state.agyModels).toHaveLength(1);
    expect(state.slashCommands).toEqual({ t1: ["compact"] });
  });

  it("empties Claude's models and slash commands when its executable changes", () => {
    setWorkspace({ claudeModels: [{ id: "opus", label: "Opus", efforts: [] }], slashCommands: { t1: ["compact"] } });
    setSettings({ claudeBin: "~/bin/claude" });
    expect(getWorkspace()).toMatchObject({ claudeModels: [], slashCommands: {} });
  });

  it("leaves model lists alone when the executable is set to what it was", () => {
    setWorkspace({ codexModels: [{ id: "gpt-5", label: "GPT-5", efforts: [] }] });
    setSettings({ codexBin: "" });
    expect(getWorkspace().codexModels).toHaveLength(1);
  });
});

describe("layout", () => {
  const layout = (patch: Partial<UiLayout>) => setWorkspace({ ui: { ...getWorkspace().ui, ...patch }, panelExpanded: true });
  it.each<[string, Partial<UiLayout>, LayoutSwitch, Partial<UiLayout>, boolean | undefined]>([
    ["terminal in zen mode leaves zen and shows the terminal", { zen: true }, "terminal", { zen: false, terminal: true }, undefined],
    ["zen in zen mode leaves zen", { zen: true }, "zen", { zen: false }, undefined],
    ["closing the right panel on changes goes back to files", { right: true, rightTab: "changes" }, "right", { right: false, rightTab: "files" }, undefined],
    ["closing it on the browser keeps the tab", { right: true, rightTab: "browser" }, "right", { right: false, rightTab: "browser" }, undefined],
    ["the sidebar keeps an expanded panel", { sidebar: true }, "sidebar", { sidebar: false }, true],
  ])("toggleLayout: %s", (_case, before, key, after, expanded) => {
    layout(before);
    toggleLayout(key);
    expect(getWorkspace().ui).toMatchObject(after);
    expect(getWorkspace().panelExpanded).toBe(expanded);
  });

  it("showRightTab opens the panel on the tab and leaves zen", () => {
    layout({ zen: true });
    showRightTab("history");
    expect(getWorkspace().ui).toMatchObject({ right: true, rightTab: "history", zen: false });
  });

  it("openUsage scopes the usage tab to a project or a folder", () => {
    openUsage("p1");
    expect(getWorkspace().dialog).toEqual({ kind: "settings", tab: "usage", usageScope: "p1" });
    openUsage("p1", "web/app");
    expect(getWorkspace().dialog).toMatchObject({ usageScope: "p1/web/app" });
  });

  it("insertIntoComposer counts requests and collapses the panel", () => {
    insertIntoComposer("a");
    insertIntoComposer("b");
    expect(getWorkspace().composerInsert).toEqual({ text: "b", n: 2 });
    expect(getWorkspace().panelExpanded).toBe(false);
  });
});
