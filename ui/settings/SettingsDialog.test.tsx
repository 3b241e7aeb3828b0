import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadedAfterFirstFrame } from "../shell/frame/afterFirstFrame";
import { App } from "../shell/App";
import { setKeyPlatform } from "../shell/keys";
import { openSettings } from "../shell/actions/layoutActions";
import { registerSettingsSection } from "../shell/slots";
import { getWorkspace, setWorkspace } from "../shell/workspace/store";
import type { FakeNative } from "../shell/testing/fakeNative";
import { installFrameNative, makeProject, stateText, resetFrame } from "../shell/testing/workspace";
import { resetUpdates, useUpdates } from "./updates";
import { registerSettingsArea } from "./register";
import { HIGHLIGHT_MS } from "./SettingsDialog";

let bridge: FakeNative;
let dialogs: { message?: string }[];

async function mount() {
  bridge = installFrameNative({ "state.json": stateText([makeProject("p1", { name: "shop" })], []) });
  dialogs = [];
  let answer = false;
  bridge.handlers.shell_dialog_message = (args) => {
    dialogs.push(args as { message?: string });
    return answer;
  };
  registerSettingsArea();
  render(<App />);
  await screen.findByRole("navigation", { name: "Projects" });
  // The window's own code loaded after its first frame: the view opens in the same frame as its key.
  await loadedAfterFirstFrame();
  return { answer: (value: boolean) => (answer = value) };
}

const open = (tab = "general", agent?: "claude" | "codex" | "antigravity") => act(() => openSettings(tab, agent));
const nav = () => within(screen.getByRole("navigation", { name: "Settings sections" }));
const heading = () => document.querySelector(".settings-page-head h2")?.textContent;
const search = () => screen.getByRole("searchbox", { name: "Find a setting" }) as HTMLInputElement;

beforeEach(() => setKeyPlatform("linux"));
afterEach(() => {
  vi.useRealTimers();
  cleanup();
  bridge.restore();
  resetFrame();
  resetUpdates();
});

describe("settings dialog", () => {
  it("lists its sections in order; usage and electrical appear once registered, in their places", async () => {
    await mount();
    open();
    const labels = () => nav().getAllByRole("button").map((button) => button.textContent).filter((text) => text !== "" && text !== "Orbit");
    expect(labels()).toEqual(["General", "Agents", "Commands", "Appearance", "Files & Git", "Shortcuts"]);
    act(() => {
      registerSettingsSection({ id: "electrical", label: "Electrical", terms: ["KiCad CLI"], body: () => <p>ee body</p> });
      registerSettingsSection({
        id: "usage",
        label: "Usage",
        terms: ["Account limits", "Activity"],
        body: ({ dialog, target }) => <p>{`usage of ${dialog.usageScope ?? "all"} at ${target ?? "top"}`}</p>,
      });
    });
    expect(labels()).toEqual(["General", "Agents", "Usage", "Commands", "Electrical", "Appearance", "Files & Git", "Shortcuts"]);
    act(() => getWorkspace().dialog && openSettings("usage"));
    fireEvent.click(nav().getByText("Usage"));
    expect(screen.getByText("usage of all at top")).toBeTruthy();
    fireEvent.change(search(), { target: { value: "activity" } });
    fireEvent.keyDown(search(), { key: "Enter" });
    expect(screen.getByText("usage of all at Activity")).toBeTruthy();
  });

  it.each([
    ["general", undefined, "General"],
    ["agents", "codex", "Agents"],
    ["commands", undefined, "Commands"],
    ["shortcuts", undefined, "Shortcuts"],
    ["usage", undefined, "General"], // not provided: the first section
  ] as const)("opening at %s shows %s", async (tab, agent, shown) => {
    await mount();
    open(tab, agent);
    expect(heading()).toBe(shown);
    if (agent) {
      const card = document.querySelector('[data-pref="Codex"]')!;
      expect(card.querySelector(".settings-card-head")!.getAttribute("aria-expanded")).toBe("true");
      expect(card.classList.contains("highlighted")).toBe(true);
    }
  });

  it("searching “worktree” finds the field; Return opens Files & Git, focuses and highlights it for 1.6 s", async () => {
    await mount();
    open();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.change(search(), { target: { value: "worktree" } });
    expect(heading()).toBe("Search results");
    const first = screen.getAllByRole("option")[0];
    expect(first.textContent).toBe("Worktrees folderFiles & Git");
    fireEvent.keyDown(search(), { key: "Enter" });
    expect(heading()).toBe("Files & Git");
    const field = screen.getByRole("textbox", { name: "Worktrees folder" });
    expect(document.activeElement).toBe(field);
    const row = field.closest(".settings-row")!;
    expect(row.classList.contains("highlighted")).toBe(true);
    act(() => vi.advanceTimersByTime(HIGHLIGHT_MS - 1));
    expect(row.classList.contains("highlighted")).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(row.classList.contains("highlighted")).toBe(false);
  });

  it("arrow keys wrap around the results; no match says so; Escape clears the search before closing", async () => {
    await mount();
    open();
    fireEvent.change(search(), { target: { value: "wrap" } });
    const options = () => screen.getAllByRole("option").map((option) => option.getAttribute("aria-selected"));
    expect(options()[0]).toBe("true");
    fireEvent.keyDown(search(), { key: "ArrowUp" });
    expect(options().at(-1)).toBe("true");
    fireEvent.change(search(), { target: { value: "zzqx" } });
    expect(screen.getByText("No settings match “zzqx”.")).toBeTruthy();
    fireEvent.keyDown(search(), { key: "Escape" });
    expect(search().value).toBe("");
    expect(getWorkspace().dialog?.kind).toBe("settings");
    fireEvent.keyDown(search(), { key: "Escape" });
    expect(getWorkspace().dialog).toBeNull();
  });

  it("Ctrl+F selects the search field", async () => {
    await mount();
    open("appearance");
    fireEvent.keyDown(screen.getByRole("slider", { name: "Text size" }), { key: "f", ctrlKey: true });
    expect(document.activeElement).toBe(search());
  });

  it("full access asks first; Cancel leaves the default access unchanged", async () => {
    const { answer } = await mount();
    open();
    const select = screen.getByRole("combobox", { name: "Default access" });
    fireEvent.change(select, { target: { value: "full" } });
    await act(async () => undefined);
    expect(dialogs[0].message).toBe("This agent can change files outside the project and run commands without asking. Allow full access?");
    expect(getWorkspace().settings.access).toBe("auto");
    answer(true);
    fireEvent.change(select, { target: { value: "full" } });
    await act(async () => undefined);
    expect(getWorkspace().settings.access).toBe("full");
  });

  it("clearing the worktrees field and leaving it restores the default folder", async () => {
    await mount();
    open("git");
    const field = screen.getByRole("textbox", { name: "Worktrees folder" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "/tmp/trees" } });
    expect(getWorkspace().settings.worktreeRoot).toBe("/tmp/trees");
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.blur(field);
    expect(field.value).toBe("~/.brindlex/worktrees");
    expect(getWorkspace().settings.worktreeRoot).toBe("~/.brindlex/worktrees");
  });

  it("with no detected editor the first option reads “System default (automatic)”", async () => {
    await mount();
    open();
    const options = within(screen.getByRole("combobox", { name: "External editor" })).getAllByRole("option");
    expect(options[0].textContent).toBe("System default (automatic)");
  });

  it.each([
    ["model", "Say hi", "/model is built in."],
    ["", "Say hi", "Give the command a name."],
    ["9lives", "Say hi", "Start with a letter. Use lowercase letters, numbers, hyphens or underscores."],
    ["greet", "!ls", "Choose Shell to run a local command."],
  ])("saving /%s with %s is refused: %s", async (name, body, error) => {
    await mount();
    open("commands");
    fireEvent.click(screen.getByRole("button", { name: /New command/ }));
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.change(screen.getByPlaceholderText("explain"), { target: { value: name } });
    fireEvent.change(screen.getByPlaceholderText("Explain $ARGUMENTS with a concrete example."), { target: { value: body } });
    fireEvent.click(screen.getByRole("button", { name: /Save command/ }));
    expect(screen.getByRole("alert").textContent).toBe(error);
    expect(getWorkspace().settings.commands).toEqual([]);
    // Escape leaves the editor, not the dialog.
    fireEvent.keyDown(screen.getByPlaceholderText("explain"), { key: "Escape" });
    expect(getWorkspace().dialog?.kind).toBe("settings");
    expect(screen.getByRole("button", { name: /New command/ })).toBeTruthy();
  });

  it("a valid command is saved trimmed with Ctrl+Enter and listed; an example opens pre-filled", async () => {
    await mount();
    open("commands");
    fireEvent.click(screen.getByRole("button", { name: /New command/ }));
    fireEvent.change(screen.getByPlaceholderText("explain"), { target: { value: "/Greet" } });
    fireEvent.change(screen.getByPlaceholderText("Explain $ARGUMENTS with a concrete example."), { target: { value: "  Say hi to $ARGUMENTS  " } });
    fireEvent.keyDown(screen.getByPlaceholderText("explain"), { key: "Enter", ctrlKey: true });
    expect(getWorkspace().settings.commands).toEqual([{ name: "greet", kind: "message", description: "", body: "Say hi to $ARGUMENTS" }]);
    expect(screen.getByRole("button", { name: "Edit /greet" })).toBeTruthy();
    fireEvent.click(screen.getByText("/status"));
    expect((screen.getByPlaceholderText("git status --short") as HTMLTextAreaElement).value).toBe("git status --short --branch");
  });

  it("shortcut keys read the Linux way", async () => {
    await mount();
    open("shortcuts");
    const keyOf = (label: string) => document.querySelector(`[data-pref="${label}"] kbd`)?.textContent;
    expect(keyOf("Find in thread")).toBe("Ctrl+F");
    expect(keyOf("Send when idle")).toBe("Enter or Ctrl+Enter");
    expect(keyOf("Previous / next thread")).toBe("Ctrl+[   Ctrl+]");
    expect(keyOf("Slash commands")).toBe("/");
    expect(keyOf("Stop a run")).toBe("Esc");
  });

  it("each section opens at its top, or at its jump target, not where the section before was scrolled", async () => {
    await mount();
    open();
    const page = () => document.querySelector(".settings-page-body") as HTMLElement;
    page().scrollTop = 640;
    fireEvent.click(nav().getByText("Agents"));
    expect(heading()).toBe("Agents");
    expect(page().scrollTop).toBe(0);
    page().scrollTop = 300;
    fireEvent.click(nav().getByText("Shortcuts"));
    expect(page().scrollTop).toBe(0);
    // A jump scrolls its row into view from the top of its section.
    const scrolled: string[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(`${(this as HTMLElement).dataset.pref}@${page().scrollTop}`);
    };
    try {
      page().scrollTop = 500;
      fireEvent.change(search(), { target: { value: "show ignored" } });
      fireEvent.keyDown(search(), { key: "Enter" });
      expect(heading()).toBe("Files & Git");
      expect(scrolled).toEqual(["Show ignored files@0"]);
    } finally {
      delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
    }
  });

  it.each([
    ["a configured path", "/opt/nothing/claude", "Couldn’t find /opt/nothing/claude on PATH"],
    ["a configured command name", "claude-nightly", "Couldn’t find claude-nightly on PATH"],
    ["no configured executable", "", "Couldn’t find claude on PATH"],
  ])("a missing tool with %s names what was looked for", async (_case, claudeBin, line) => {
    bridge = installFrameNative({
      "state.json": stateText([makeProject("p1", { name: "shop" })], [], { settings: { claudeBin } }),
    });
    bridge.handlers.env_check = () => [{ name: "claude", path: null, version: null, promptSuggestions: false }];
    registerSettingsArea();
    render(<App />);
    await screen.findByRole("navigation", { name: "Projects" });
    await waitFor(() => expect(getWorkspace().tools).toHaveLength(1));
    open("agents", "claude");
    const head = document.querySelector('[data-pref="Claude Code"] .settings-card-head')!;
    expect(head.querySelector(".settings-row-hint")!.textContent).toBe(line);
    expect(head.querySelector(".settings-card-status")!.textContent).toBe("Not found");
  });

  it("CLI updates never call a tool “Not installed” that the tool check finds, and do once it is gone", async () => {
    await mount();
    useUpdates.setState({
      harnesses: "Claude Code · Not installed / Codex · Checked / Antigravity · Not installed",
      harnessLines: [
        { text: "Claude Code · Not installed", provider: "claude", outcome: "Not installed" },
        { text: "Codex · Checked", provider: "codex", outcome: "Checked" },
        { text: "Antigravity · Not installed", provider: "antigravity", outcome: "Not installed" },
      ],
    });
    act(() =>
      setWorkspace({
        tools: [
          { name: "claude", path: "/usr/local/bin/claude", version: "2.1.352 (Claude Code)", promptSuggestions: true },
          { name: "codex", path: null, version: null, promptSuggestions: false },
          { name: "agy", path: null, version: null, promptSuggestions: false },
        ],
      }),
    );
    open("agents", "claude");
    const hint = () => document.querySelector('[data-pref="CLI updates"] .settings-row-hint')?.textContent;
    expect(document.querySelector('[data-pref="Claude Code"] .settings-card-status')!.textContent).toBe("Installed");
    // Claude Code was installed after the pass: it has no update status yet. Codex went away since.
    expect(hint()).toBe("Codex · Not installed / Antigravity · Not installed");
  });

  it("the Commands section wears no Mac key on Linux, and no detected terminal is said so", async () => {
    await mount();
    open();
    const icon = () => nav().getByText("Commands").parentElement!.querySelector("svg")!.getAttribute("class");
    expect(icon()).not.toContain("lucide-command");
    const options = within(screen.getByRole("combobox", { name: "Terminal app" })).getAllByRole("option");
    expect(options[0].textContent).toBe("No terminal app found (automatic)");
    act(() => getWorkspace().dialog && setWorkspace({ dialog: null }));
    setKeyPlatform("mac");
    open();
    expect(icon()).toContain("lucide-command");
    expect(within(screen.getByRole("combobox", { name: "Terminal app" })).getAllByRole("option")[0].textContent).toBe("Terminal (automatic)");
  });
});
