import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { directCommands } from "../shell/native/native";
import { registerFrameServices } from "../shell/overlays";
import { getWorkspace, setWorkspace } from "../shell/workspace/store";
import { provideTerminals } from "../terminals/register";
import { createTerminal, findTerminal, resetTerminals, updateTerminal, useTerminals } from "../terminals/TerminalStore";
import {
  ALREADY_STARTING,
  checkLaunch,
  DECLINED,
  EXPIRED,
  INVALID,
  NO_PREVIEW,
  NOT_CURRENT,
  NOT_RESPONDING,
  startPreview,
  STOPPING,
} from "./preview";
import { browserState } from "./store";
import { SCOPE, sharedWorkspace } from "./testing";


// The terminals the servers run in, registered as the entry registers them.
provideTerminals();
const launch = (fields: Record<string, unknown> = {}) => ({
  cwd: `${SCOPE}/web`,
  port: 41234,
  script: "vite",
  command: "npm run dev -- --host 127.0.0.1 --port 41234 --strictPort",
  ...fields,
});

describe("checkLaunch", () => {
  it.each<[string, Record<string, unknown>, boolean]>([
    ["npm with --strictPort", {}, true],
    ["the scope itself", { cwd: SCOPE }, true],
    ["pnpm", { command: "pnpm run dev --host 127.0.0.1 --port 41234" }, true],
    ["yarn with --hostname", { command: "yarn dev --hostname 127.0.0.1 --port 41234 --strictPort" }, true],
    ["bun", { command: "bun run dev --host 127.0.0.1 --port 41234" }, true],
    ["another port in the command", { command: "npm run dev -- --host 127.0.0.1 --port 41235 --strictPort" }, false],
    ["a leading zero", { command: "npm run dev -- --host 127.0.0.1 --port 041234" }, false],
    ["another runner", { command: "npx vite --host 127.0.0.1 --port 41234" }, false],
    ["another host", { command: "npm run dev -- --host 0.0.0.0 --port 41234" }, false],
    ["something after", { command: "npm run dev -- --host 127.0.0.1 --port 41234; rm -rf ~" }, false],
    ["something before", { command: "rm -rf ~; npm run dev -- --host 127.0.0.1 --port 41234" }, false],
    ["a folder outside", { cwd: "/work/other" }, false],
    ["a sibling with the scope as prefix", { cwd: `${SCOPE}x/web` }, false],
    ["a climbing folder", { cwd: `${SCOPE}/../other` }, false],
    ["a privileged port", { port: 80, command: "npm run dev -- --host 127.0.0.1 --port 80" }, false],
    ["a fractional port", { port: 41234.5 }, false],
    ["a port as text", { port: "41234" }, false],
    ["no script", { script: undefined }, false],
  ])("%s", (_, fields, valid) => {
    expect(checkLaunch(launch(fields), SCOPE) !== undefined).toBe(valid);
  });
});

describe("startPreview", () => {
  let ask: ReturnType<typeof vi.fn>;
  let ready: ReturnType<typeof vi.spyOn>;
  let release: () => void;

  beforeEach(() => {
    vi.useFakeTimers();
    sharedWorkspace();
    resetTerminals();
    ask = vi.fn(async () => true);
    release = registerFrameServices({ confirmDialog: ask as never });
    ready = vi.spyOn(directCommands, "previewReady").mockResolvedValue(false);
  });

  afterEach(() => {
    release();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const outcome = (promise: Promise<string>) => promise.then((value) => ({ value }), (failure: Error) => ({ error: failure.message }));

  it("asks, starts the dev script in a terminal and answers once the port serves", async () => {
    const result = outcome(startPreview("t", "r1", launch()));
    await vi.advanceTimersByTimeAsync(0);
    expect(ask).toHaveBeenCalledWith(
      `Run the project's dev script (vite) and any package hooks in ${SCOPE}/web?\n\nnpm run dev -- --host 127.0.0.1 --port 41234 --strictPort\n\nThis runs project code locally. Stop it from Dev servers in the toolbar or close its terminal tab.`,
      { title: "Start development server?", okLabel: "Start server", cancelLabel: "Cancel" },
    );
    const [term] = useTerminals.getState().terms;
    expect(term).toMatchObject({ cwd: `${SCOPE}/web`, command: launch().command, workspace: SCOPE, previewPort: 41234 });
    expect(getWorkspace().ui).toMatchObject({ terminal: true, zen: false });
    await vi.advanceTimersByTimeAsync(1200);
    ready.mockResolvedValue(true);
    await vi.advanceTimersByTimeAsync(400);
    expect(await result).toEqual({ value: "http://127.0.0.1:41234" });
    expect(browserState().previews[SCOPE]).toEqual(["http://127.0.0.1:41234"]);
  });

  it("reuses a live preview of the folder without asking", async () => {
    createTerminal(`${SCOPE}/web`, launch().command, SCOPE, 41234);
    ready.mockResolvedValue(true);
    expect(await outcome(startPreview("t", "r1", launch()))).toEqual({ value: "http://127.0.0.1:41234" });
    expect(ask).not.toHaveBeenCalled();
    expect(useTerminals.getState().terms).toHaveLength(1);
  });

  it.each<[string, () => void, string]>([
    ["a live preview that does not answer", () => void createTerminal(`${SCOPE}/web`, launch().command, SCOPE, 41234), NOT_RESPONDING],
    ["a preview that is stopping", () => updateTerminal(createTerminal(`${SCOPE}/web`, launch().command, SCOPE, 41234), { stopping: true }), STOPPING],
    ["another thread open", () => setWorkspace({ activeThreadId: "u" }), NOT_CURRENT],
    ["a read-only turn", () => sharedWorkspace({ turn: { access: "plan" } }), NOT_CURRENT],
    ["a finished turn", () => sharedWorkspace({ turn: { status: "done" } }), NOT_CURRENT],
    ["a shell run", () => sharedWorkspace({ turn: { shell: true } }), NOT_CURRENT],
  ])("answers at once, without asking, for %s", async (_, arrange, text) => {
    arrange();
    expect(await outcome(startPreview("t", "r1", launch()))).toEqual({ error: text });
    expect(ask).not.toHaveBeenCalled();
  });

  it("refuses an invalid launch without asking", async () => {
    expect(await outcome(startPreview("t", "r1", launch({ command: "npm run dev -- --host 127.0.0.1 --port 1" })))).toEqual({ error: INVALID });
    expect(await outcome(startPreview("t", "r1", null))).toEqual({ error: INVALID });
    expect(ask).not.toHaveBeenCalled();
  });

  it("allows one start per folder at a time", async () => {
    let agree: (ok: boolean) => void = () => {};
    ask.mockImplementation(() => new Promise<boolean>((resolve) => (agree = resolve)));
    const first = outcome(startPreview("t", "r1", launch()));
    await vi.advanceTimersByTimeAsync(0);
    expect(await outcome(startPreview("t", "r1", launch()))).toEqual({ error: ALREADY_STARTING });
    agree(false);
    expect(await first).toEqual({ error: DECLINED });
    expect(useTerminals.getState().terms).toHaveLength(0);
    // The mark went with the first call.
    ask.mockResolvedValue(false);
    expect(await outcome(startPreview("t", "r1", launch()))).toEqual({ error: DECLINED });
  });

  it("starts nothing when the answer came after 45 seconds", async () => {
    ask.mockImplementation(() => new Promise<boolean>((resolve) => setTimeout(() => resolve(true), 50_000)));
    const result = outcome(startPreview("t", "r1", launch()));
    await vi.advanceTimersByTimeAsync(50_000);
    expect(await result).toEqual({ error: EXPIRED });
    expect(useTerminals.getState().terms).toHaveLength(0);
  });

  it("starts nothing when the user switched threads while asked", async () => {
    ask.mockImplementation(async () => {
      setWorkspace({ activeThreadId: "u" });
      return true;
    });
    expect(await outcome(startPreview("t", "r1", launch()))).toEqual({ error: EXPIRED });
    expect(useTerminals.getState().terms).toHaveLength(0);
  });

  it("stops waiting when the server exits during start-up", async () => {
    const result = outcome(startPreview("t", "r1", launch()));
    await vi.advanceTimersByTimeAsync(800);
    const [term] = useTerminals.getState().terms;
    updateTerminal(term.id, { exited: true });
    await vi.advanceTimersByTimeAsync(400);
    expect(await result).toEqual({ error: NO_PREVIEW });
    expect(findTerminal(term.id)?.exited).toBe(true);
  });

  it("gives up after 30 seconds of a closed port", async () => {
    const result = outcome(startPreview("t", "r1", launch()));
    await vi.advanceTimersByTimeAsync(29_000);
    let settled = false;
    void result.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(await result).toEqual({ error: NO_PREVIEW });
    expect(ready.mock.calls.length).toBeGreaterThanOrEqual(70);
  });
});
