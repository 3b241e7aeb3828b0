import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { NativeFailure, installFakeNative, type FakeNative } from "../shell/testing/fakeNative";
import { getWorkspace, resetWorkspace, setWorkspace } from "../shell/workspace/store";
import type { Project } from "../shell/workspace/records";
import { availableFonts, FONT_CANDIDATES, terminalFontFamily, type Measure } from "../shell/theme/fonts";
import { closeTerminal, createTerminal, resetTerminals, useTerminals } from "./TerminalStore";
import { drawerHeight, draggedHeight } from "./TerminalDrawer";
import { previewScanner } from "./liveTerminals";
import { initialTitle, tabTitles, titleFromPrompt } from "./titles";
import { openTerminalHere } from "./openTerminal";

describe("titleFromPrompt", () => {
  it.each([
    ["ada@lovelace:~/code/app", "app"],
    ["ada@lovelace: ~/code/app/", "app"],
    ["ada@lovelace:~/code/app npm run dev", "~/code/app npm run dev"],
    ["ada@lovelace:~ npm run dev", "~ npm run dev"],
    ["ada@host.local: npm run dev", "npm run dev"],
    ["/", "/"],
    ["~", "~"],
    ["  vim notes.md  ", "vim notes.md"],
    ["/usr/local/bin", "bin"],
    ["", ""],
    ["   ", ""],
    ["user@host:", ""],
  ])("%j becomes %j", (text, title) => {
    expect(titleFromPrompt(text)).toBe(title);
  });
});

describe("tabTitles", () => {
  it.each([
    ["two shells in one folder", ["app", "app"], ["app", "app 2"]],
    ["three, one titled by its shell", ["app", "npm run dev", "app", "app"], ["app", "npm run dev", "app 2", "app 3"]],
    ["a tab already reading like a count", ["app", "app 2", "app"], ["app", "app 2", "app 3"]],
    ["untitled tabs by their place", ["", "app", ""], ["Terminal 1", "app", "Terminal 3"]],
    ["all different", ["api", "web"], ["api", "web"]],
  ])("%s", (_name, titles, shown) => expect(tabTitles(titles)).toEqual(shown));
});

describe("initialTitle", () => {
  it.each<[string, string | undefined, number | undefined, string]>([
    ["/home/ada/code/app", undefined, undefined, "app"],
    ["/home/ada/code/app///", undefined, undefined, "app"],
    ["/", undefined, undefined, "/"],
    ["/home/ada/app", "gh auth login", undefined, "gh"],
    ["/home/ada/app", "npm run dev", 5173, "Preview · 5173"],
  ])("%s with %j and port %j is %j", (cwd, command, port, title) => {
    expect(initialTitle(cwd, command, port)).toBe(title);
  });
});

// Widths as a canvas would measure them: installed fonts change the width of the sample.
function measureWith(installed: string[]): Measure {
  return (font) => {
    const base = font.includes("serif") ? (font.includes("sans-serif") ? 500 : 520) : 480;
    return installed.some((name) => font.includes(`"${name}"`)) ? base + 7 : base;
  };
}

describe("terminalFontFamily", () => {
  it.each<[string, string[], string]>([
    ["", [], '"SF Mono", "JetBrains Mono", Menlo, monospace'],
    ["", ["Hack Nerd Font Mono", "MesloLGS NF"], '"MesloLGS NF", "SF Mono", "JetBrains Mono", Menlo, monospace'],
    ["  Fira Code  ", [], '"Fira Code", "SF Mono", "JetBrains Mono", Menlo, monospace'],
    ['My "Odd" Font', [], '"My Odd Font", "SF Mono", "JetBrains Mono", Menlo, monospace'],
    ["", ["Symbols Nerd Font"], '"Symbols Nerd Font", "SF Mono", "JetBrains Mono", Menlo, monospace'],
    ["Fira Code", ["Symbols Nerd Font Mono"], '"Fira Code", "SF Mono", "JetBrains Mono", Menlo, monospace, "Symbols Nerd Font Mono"'],
    ["", ["Hack Nerd Font Mono", "Symbols Nerd Font"], '"Hack Nerd Font Mono", "SF Mono", "JetBrains Mono", Menlo, monospace, "Symbols Nerd Font Mono"'],
  ])("setting %j with %j installed", (setting, installed, family) => {
    expect(terminalFontFamily(setting, availableFonts(measureWith(installed)))).toBe(family);
  });

  it("keeps the candidates' order and ignores fonts that change nothing", () => {
    expect(availableFonts(measureWith(["Symbols Nerd Font", "Hack Nerd Font Mono", "Not A Candidate"]))).toEqual([
      "Hack Nerd Font Mono",
      "Symbols Nerd Font",
    ]);
    expect(availableFonts(() => undefined)).toEqual([]);
    expect(FONT_CANDIDATES).toHaveLength(16);
  });
});

describe("the drawer's height", () => {
  it.each<[number | undefined, number, number]>([
    [undefined, 900, 260],
    [400, 900, 400],
    [800, 900, 530],
    [300, 400, 120],
  ])("layout %j in a %j window is %j", (layout, window, height) => {
    expect(drawerHeight(layout, window)).toBe(height);
  });

  it("dragging up grows it, within 120 and the window less 200", () => {
    expect(draggedHeight(260, -40, 900)).toBe(300);
    expect(draggedHeight(260, 500, 900)).toBe(120);
    expect(draggedHeight(600, -200, 900)).toBe(700);
  });
});

describe("TerminalStore", () => {
  let bridge: FakeNative;
  const project: Project = { id: "p1", name: "app", path: "/code/app" } as Project;

  beforeEach(() => {
    bridge = installFakeNative();
    bridge.handlers.pty_kill = () => null;
    resetWorkspace();
    resetTerminals();
    setWorkspace({ home: "/home/ada", projects: [project], activeProjectId: "p1", loaded: true });
  });
  afterEach(() => bridge.restore());

  const ids = () => useTerminals.getState().terms.map((term) => term.id);

  it("creates in order, each new terminal becoming its workspace's active one", () => {
    const a = createTerminal("/code/app");
    const b = createTerminal("/code/app/web", "npm test", "/code/app");
    const c = createTerminal("/home/ada");
    expect(ids()).toEqual([a, b, c]);
    expect(new Set([a, b, c]).size).toBe(3);
    expect(useTerminals.getState().active).toEqual({ "/code/app": b, "/home/ada": c });
    const second = useTerminals.getState().terms[1];
    expect(second).toMatchObject({ cwd: "/code/app/web", workspace: "/code/app", root: "/code/app", title: "npm", command: "npm test" });
  });

  it("closing one of two selects the remaining one; closing the last hides the drawer", async () => {
    setWorkspace({ ui: { ...getWorkspace().ui, terminal: true } });
    const a = createTerminal("/code/app");
    const b = createTerminal("/code/app");
    await closeTerminal(b);
    expect(ids()).toEqual([a]);
    expect(useTerminals.getState().active["/code/app"]).toBe(a);
    expect(getWorkspace().ui.terminal).toBe(true);
    await closeTerminal(a);
    expect(ids()).toEqual([]);
    expect(useTerminals.getState().active).toEqual({});
    expect(getWorkspace().ui.terminal).toBe(false);
    expect(bridge.callsOf("pty_kill").map((call) => call.args)).toEqual([{ id: b }, { id: a }]);
  });

  it("closing the last terminal of another workspace leaves the drawer open", async () => {
    setWorkspace({ ui: { ...getWorkspace().ui, terminal: true } });
    createTerminal("/code/app");
    const other = createTerminal("/elsewhere");
    await closeTerminal(other);
    expect(getWorkspace().ui.terminal).toBe(true);
  });

  it("an exited terminal closes without a native call", async () => {
    const a = createTerminal("/code/app");
    useTerminals.setState((state) => ({ terms: state.terms.map((term) => ({ ...term, exited: true })) }));
    await closeTerminal(a);
    expect(ids()).toEqual([]);
    expect(bridge.callsOf("pty_kill")).toEqual([]);
  });

  it("a failed stop keeps the tab, no longer stopping, and says why", async () => {
    bridge.handlers.pty_kill = () => {
      throw new NativeFailure("Could not signal the preview process group");
    };
    const a = createTerminal("/code/app", "npm run dev", "/code/app", 5173);
    await closeTerminal(a);
    expect(useTerminals.getState().terms).toMatchObject([{ id: a, stopping: false, title: "Preview · 5173", previewPort: 5173 }]);
    expect(getWorkspace().toasts.map((toast) => toast.text)).toEqual(["Couldn’t stop Preview · 5173: Could not signal the preview process group"]);
  });

  it("opening a terminal here shows the drawer with it, out of zen and any expanded panel", () => {
    setWorkspace({ ui: { ...getWorkspace().ui, zen: true, terminal: false }, panelExpanded: true });
    openTerminalHere("gh auth login", "/code/app/web");
    const [term] = useTerminals.getState().terms;
    expect(term).toMatchObject({ cwd: "/code/app/web", workspace: "/code/app", title: "gh", command: "gh auth login" });
    expect(getWorkspace().ui).toMatchObject({ terminal: true, zen: false });
    expect(getWorkspace().panelExpanded).toBeUndefined();
    openTerminalHere();
    expect(useTerminals.getState().terms[1]).toMatchObject({ cwd: "/code/app", title: "app" });
  });

  it("a close while one is already stopping does nothing", async () => {
    let release: () => void = () => undefined;
    bridge.handlers.pty_kill = () => new Promise((resolve) => (release = () => resolve(null)));
    const a = createTerminal("/code/app");
    const first = closeTerminal(a);
    await closeTerminal(a);
    expect(bridge.callsOf("pty_kill")).toHaveLength(1);
    release();
    await first;
    expect(ids()).toEqual([]);
  });
});

describe("previewScanner", () => {
  const bytes = (text: string) => new TextEncoder().encode(text);
  const scanned = (reads: (string | Uint8Array)[]) => {
    const noted: string[] = [];
    const scan = previewScanner((text) => noted.push(text));
    for (const read of reads) scan(typeof read === "string" ? bytes(read) : read);
    return noted;
  };

  it.each<[string, (string | Uint8Array)[], string[]]>([
    ["an address in one read", ["  Local:   http://127.0.0.1:5173/\r\n"], ["  Local:   http://127.0.0.1:5173/\r\n"]],
    [
      "an address split between reads",
      ["VITE ready\r\n  Local: http://local", "host:5173/\r\n"],
      ["VITE ready\r\n  Local: http://local", "  Local: http://localhost:5173/\r\n"],
    ],
    ["the fragment after a break without a colon is carried", ["build done\r\n  Local", ": http://127.0.0.1:4321/"], ["  Local: http://127.0.0.1:4321/"]],
    ["output without a colon is never handed over", ["compiling\r\n", "done\r\n"], []],
    ["a colon after a long line carries only the last 84 characters", ["x".repeat(200), ":1"], ["x".repeat(84) + ":1"]],
    ["an earlier line is not carried past its break", ["port:\r\nnext line", " and more"], ["port:\r\nnext line"]],
    [
      "a character split between reads is whole",
      [new Uint8Array([0x68, 0x74, 0xe2, 0x82]), new Uint8Array([0xac, 0x3a])],
      ["ht€:"],
    ],
  ])("%s", (_, reads, noted) => {
    expect(scanned(reads)).toEqual(noted);
  });
});
