import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { errorText, invoke, WithRawText } from "./ipc";
import { directCommands, native } from "./native";
import { dialogMessage, dialogOpen, emitEvent, shellWindow } from "./shellBuiltins";
import { installFakeNative, NativeFailure, type FakeNative } from "../testing/fakeNative";

// The 82 command names of the dispatcher, as the native side routes them.
const DISPATCHER = `store_read store_read_latest store_write store_delete usage_history home_dir env_check list_apps open_with
reveal open_path open_url account_session app_update update_harness agent_send agent_stop agent_control
agent_oneshot codex_info claude_models agy_usage agy_models screenshot_read screenshot_preview
browser_action browser_reply preview_ready fs_list fs_index fs_image fs_read fs_save fs_exists fs_mkdir
fs_trash fs_rename fs_write_new workspace_folders workspace_folder pty_spawn pty_write pty_resize pty_kill pty_ack
deployment_scan project_migrations git_status git_diff git_show git_stage git_unstage git_discard
git_commit git_push git_pull git_fetch git_branches git_checkout git_log git_init git_stash
git_worktree_add git_worktree_remove git_clone git_branch_summary gh_auth gh_pr_view gh_pr_create
gh_pr_merge gh_repo_create gh_repo_list gh_pr_list gh_pr_checkout ee_read ee_tools ee_install ee_stop
ee_scan ee_run ee_export ee_model ee_open_kicad`.split(/\s+/);

let bridge: FakeNative;

beforeEach(() => {
  bridge = installFakeNative();
  for (const name of DISPATCHER) bridge.handlers[name] ??= () => null;
});
afterEach(() => bridge.restore());

describe("invoke", () => {
  it("posts the arguments as JSON text to ipc://localhost/NAME, as a simple request", async () => {
    bridge.handlers.git_status = () => ({ root: "/r", files: [] });
    await expect(native.gitStatus("/r")).resolves.toEqual({ root: "/r", files: [] });
    const [call] = bridge.calls;
    // No Content-Type of its own: a text body goes as text/plain, which needs no preflight.
    expect(call).toEqual({ command: "git_status", args: { cwd: "/r" }, contentType: null });
    const init = (globalThis.fetch as unknown as { mock: { calls: [string, RequestInit][] } }).mock.calls[0];
    expect(init[0]).toBe("ipc://localhost/git_status");
    expect(init[1].method).toBe("POST");
    expect(new Request("ipc://localhost/git_status", init[1]).headers.get("content-type")).toBe("text/plain;charset=UTF-8");
  });

  it("sends an empty object for commands without arguments", async () => {
    await native.homeDir();
    await native.ghRepoList();
    expect(bridge.calls.map((call) => call.args)).toEqual([{}, {}]);
  });

  it("answers null for a null reply and an ArrayBuffer for a byte reply", async () => {
    bridge.handlers.fs_image = () => new Uint8Array([1, 2, 3]).buffer;
    await expect(native.storeRead("state.json")).resolves.toBeNull();
    const bytes = await native.fsImage("/r", "/r/a.png");
    expect(bytes).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(bytes)]).toEqual([1, 2, 3]);
  });

  it("sends raw bytes as application/octet-stream", async () => {
    bridge.handlers.pty_write = () => null;
    await invoke("pty_write", new Uint8Array([104, 105]));
    expect(bridge.calls[0].contentType).toBe("application/octet-stream");
    expect([...(bridge.calls[0].args as Uint8Array)]).toEqual([104, 105]);
  });

  it.each([
    ["a JSON text body", () => new NativeFailure("invalid args `cwd` for command `git_status`: missing"), "invalid args `cwd` for command `git_status`: missing"],
    ["an unknown command", () => new NativeFailure("Command nope not found", 404), "Command nope not found"],
    ["a refused caller", () => new NativeFailure("Forbidden", 403), "Forbidden"],
  ])("rejects with the failure text for %s", async (_case, failure, text) => {
    bridge.handlers.git_status = () => {
      throw failure();
    };
    const rejection = await native.gitStatus("/r").catch((value: unknown) => value);
    expect(rejection).toBe(text);
  });

  it("rejects with a readable text when the body is not a JSON string", async () => {
    globalThis.fetch = (async () => new Response("plain trouble", { status: 400 })) as typeof fetch;
    await expect(invoke("x")).rejects.toBe("plain trouble");
    globalThis.fetch = (async () => new Response("", { status: 500 })) as typeof fetch;
    await expect(invoke("x")).rejects.toBe("Command x failed (status 500)");
  });

  it("rejects with the transport's error text when the request itself fails", async () => {
    globalThis.fetch = (async () => {
      throw new TypeError("Load failed");
    }) as typeof fetch;
    await expect(invoke("home_dir")).rejects.toBe("Load failed");
  });
});

describe("store files on the bridge", () => {
  // Everything JSON would have to escape, and text beyond the Basic Multilingual Plane.
  const TRICKY = '[{"text":"a \\"quoted\\" line\\\\ end"}]\n\tcafé ✓ 😀 \u2028 \u0000 null';

  function capture(reply: () => Response) {
    const requests: { url: string; type: string | null; body: unknown }[] = [];
    globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
      requests.push({ url: String(input), type: new Headers(init?.headers).get("content-type"), body: init?.body });
      return reply();
    }) as typeof fetch;
    return requests;
  }

  it("sends the data raw after the other arguments, and the fake decodes it as before", async () => {
    const requests = capture(() => new Response("null", { headers: { "Content-Type": "application/json" } }));
    await expect(native.storeWrite("threads/a.json", TRICKY)).resolves.toBeNull();
    expect(requests).toEqual([
      {
        url: "ipc://localhost/store_write",
        type: "text/plain; key=data",
        body: '{"name":"threads/a.json"}\0' + TRICKY,
      },
    ]);
    bridge.restore();
    bridge = installFakeNative();
    await native.storeWrite("threads/a.json", TRICKY);
    expect(bridge.calls[0].args).toEqual({ name: "threads/a.json", data: TRICKY });
    expect(bridge.files.get("threads/a.json")).toBe(TRICKY);
  });

  it.each<[string, Response, string | null]>([
    ["a raw text, as it is", new Response(TRICKY, { headers: { "Content-Type": "text/plain; charset=utf-8" } }), TRICKY],
    ["a raw text that looks like JSON stays text", new Response('"x"', { headers: { "Content-Type": "Text/Plain;charset=UTF-8" } }), '"x"'],
    ["a raw text reading null stays text", new Response("null", { headers: { "Content-Type": "text/plain; charset=utf-8" } }), "null"],
    ["an empty raw text", new Response("", { headers: { "Content-Type": "text/plain; charset=utf-8" } }), ""],
    ["a JSON string, as older builds answer", new Response(JSON.stringify(TRICKY), { headers: { "Content-Type": "application/json" } }), TRICKY],
    ["JSON null: no file", new Response("null", { headers: { "Content-Type": "application/json" } }), null],
  ])("reads %s", async (_case, response, expected) => {
    const requests = capture(() => response);
    await expect(native.storeRead("threads/a.json")).resolves.toBe(expected);
    expect(requests[0].body).toBe('{"name":"threads/a.json"}');
  });

  it("round-trips a text through the fake byte for byte", async () => {
    await native.storeWrite("state.json", TRICKY);
    await expect(native.storeRead("state.json")).resolves.toBe(TRICKY);
    await expect(native.storeRead("device.json")).resolves.toBeNull();
  });

  it.each([
    ["store_read", () => native.storeRead("Other.json")],
    ["store_write", () => native.storeWrite("Other.json", TRICKY)],
  ])("rejects %s failures with their text", async (_command, call) => {
    await expect(call()).rejects.toBe("bad store key Other.json");
  });

  it("rejects a text argument under a key the content type cannot carry, sending nothing", async () => {
    const requests = capture(() => new Response("null"));
    await expect(invoke("store_write", new WithRawText({ name: "a" }, "da;ta", "x"))).rejects.toBe('Invalid argument key "da;ta"');
    expect(requests).toEqual([]);
  });
});

describe("errorText", () => {
  it.each<[string, unknown, string]>([
    ["text", "Stopped", "Stopped"],
    ["error", new Error("boom"), "boom"],
    ["object with message", { message: "nested" }, "nested"],
    ["object", { code: 2 }, '{"code":2}'],
    ["number", 42, "42"],
    ["undefined", undefined, "undefined"],
  ])("%s", (_case, value, text) => {
    expect(errorText(value)).toBe(text);
  });

  it("falls back to the plain form when JSON cannot be written", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(errorText(cyclic)).toBe("[object Object]");
  });
});

describe("the wrapper", () => {
  it("covers every dispatcher command exactly once", async () => {
    const seen = new Set<string>();
    const call = (fn: (...args: never[]) => Promise<unknown>) => fn(...(Array(7).fill({}) as never[]));
    for (const fn of [...Object.values(native), ...Object.values(directCommands)]) {
      const before = bridge.calls.length;
      await call(fn as (...args: never[]) => Promise<unknown>).catch(() => undefined);
      expect(bridge.calls.length).toBe(before + 1);
      seen.add(bridge.calls[before].command);
    }
    expect(Object.keys(native)).toHaveLength(68);
    expect([...seen].sort()).toEqual([...DISPATCHER].sort());
  });

  it.each<[string, () => Promise<unknown>, string, unknown]>([
    ["envCheck", () => native.envCheck("~/bin/claude", undefined, "/opt/codex"), "env_check", { claudeBin: "~/bin/claude", codexBin: "/opt/codex" }],
    ["oneshot", () => native.oneshot("claude", "haiku", "Title", "{}", undefined, "", true), "agent_oneshot", { provider: "claude", model: "haiku", prompt: "Title", input: "{}", binary: "", forTitle: true }],
    ["screenshotRead", () => native.screenshotRead({ path: "/a.png", digest: "d=", preview: "x" } as never), "screenshot_read", { image: { path: "/a.png", digest: "d=" } }],
    ["fsNew", () => native.fsNew("/r", "/r/a", true), "fs_write_new", { root: "/r", path: "/r/a", isDir: true }],
    ["workspaceFolder", () => native.workspaceFolder("/r", "app"), "workspace_folder", { root: "/r", path: "app", create: false }],
    ["gitDiff", () => native.gitDiff("/r", "a.ts", true), "git_diff", { cwd: "/r", path: "a.ts", staged: true, untracked: false }],
    ["gitCheckout", () => native.gitCheckout("/r", "main"), "git_checkout", { cwd: "/r", branch: "main", create: false, remote: false }],
    ["gitLog", () => native.gitLog("/r"), "git_log", { cwd: "/r", limit: 100 }],
    ["worktreeRemove", () => native.worktreeRemove("/r", "/w"), "git_worktree_remove", { cwd: "/r", path: "/w", force: false }],
    ["ghRepoCreate", () => native.ghRepoCreate("/r", "demo", true), "gh_repo_create", { cwd: "/r", name: "demo", private: true }],
    ["projectMigrations", () => native.projectMigrations("/r", "db"), "project_migrations", { root: "/r", folder: "db", compare: false }],
    ["agentStop", () => native.agentStop("t1"), "agent_stop", { threadId: "t1" }],
    ["accountSession", () => directCommands.accountSession(null), "account_session", { save: null }],
    ["eeInstall", () => directCommands.eeInstall({ kicad: "", router: "", freerouting: "" }, "kicad", false), "ee_install", { config: { kicad: "", router: "", freerouting: "" }, only: "kicad", allowBrew: false }],
  ])("%s sends its arguments under the command's keys", async (_name, run, command, args) => {
    await run();
    expect(bridge.calls[0]).toMatchObject({ command, args });
  });
});

describe("shell built-ins", () => {
  it("use the reserved shell_ names with their argument keys", async () => {
    for (const name of [
      "shell_window_destroy",
      "shell_window_set_title",
      "shell_window_start_dragging",
      "shell_window_toggle_maximize",
      "shell_event_emit",
    ]) {
      bridge.handlers[name] = () => null;
    }
    bridge.handlers.shell_dialog_open = () => ["/a", "/b"];
    bridge.handlers.shell_dialog_message = () => false;
    await shellWindow.destroy();
    await shellWindow.setTitle("Brindlex");
    await shellWindow.startDragging();
    await shellWindow.toggleMaximize();
    await expect(dialogOpen({ directory: true, multiple: true, title: "Add a project folder" })).resolves.toEqual(["/a", "/b"]);
    await expect(dialogMessage("Close?", { title: "Close window", kind: "warning", okLabel: "Yes" })).resolves.toBe(false);
    await emitEvent("menu://settings", null);
    expect(bridge.calls.map((call) => [call.command, call.args])).toEqual([
      ["shell_window_destroy", {}],
      ["shell_window_set_title", { title: "Brindlex" }],
      ["shell_window_start_dragging", {}],
      ["shell_window_toggle_maximize", {}],
      ["shell_dialog_open", { directory: true, multiple: true, title: "Add a project folder" }],
      ["shell_dialog_message", { message: "Close?", title: "Close window", kind: "warning", okLabel: "Yes" }],
      ["shell_event_emit", { event: "menu://settings", payload: null }],
    ]);
  });
});
