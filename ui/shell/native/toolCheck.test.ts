import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { checkTools, refreshGitHubAuth, resetToolCheck } from "./toolCheck";
import { resetSaveScheduler } from "../workspace/persist";
import { provideServices, resetSlots } from "../slots";
import { getWorkspace, resetWorkspace, setWorkspace } from "../workspace/store";
import { installFakeNative, NativeFailure, settle, type FakeNative } from "../testing/fakeNative";
import type { ToolProbe } from "./nativeTypes";

const probe = (name: ToolProbe["name"], path: string | null, version: string | null = null): ToolProbe => ({ name, path, version, promptSuggestions: false });

let bridge: FakeNative;
beforeEach(() => {
  bridge = installFakeNative();
  bridge.handlers.list_apps = () => [[{ id: "code", name: "VS Code" }], [{ id: "xterm", name: "XTerm" }]];
  bridge.handlers.claude_models = () => [];
});
afterEach(() => {
  bridge.restore();
  resetSaveScheduler();
  resetWorkspace();
  resetSlots();
  resetToolCheck();
});

describe("checkTools", () => {
  it("stores the tools and the applications, and clears probing", async () => {
    bridge.handlers.env_check = () => [probe("claude", "/usr/bin/claude", "2.1.4 (Claude Code)")];
    await checkTools();
    await settle();
    const state = getWorkspace();
    expect(state.tools.map((tool) => tool.name)).toEqual(["claude"]);
    expect(state.apps).toEqual({ editors: [{ id: "code", name: "VS Code" }], terminals: [{ id: "xterm", name: "XTerm" }] });
    expect(state.probing).toBe(false);
    expect(bridge.callsOf("env_check")[0].args).toEqual({ claudeBin: "", agyBin: "", codexBin: "" });
  });

  it("with no projects and only codex installed switches the default, drafts and lightweight agents to Codex", async () => {
    bridge.handlers.env_check = () => [probe("claude", null), probe("codex", "/usr/bin/codex"), probe("agy", null)];
    await checkTools();
    const { provider, generator, helper } = getWorkspace().settings;
    expect([provider, generator, helper]).toEqual(["codex", "codex", "codex"]);
  });

  it("leaves the default agent alone once there is a project", async () => {
    setWorkspace({ projects: [{ id: "p", name: "a", path: "/a", addedAt: 0 }] });
    bridge.handlers.env_check = () => [probe("codex", "/usr/bin/codex")];
    await checkTools();
    expect(getWorkspace().settings.provider).toBe("claude");
  });

  it("stores Claude Code's model list when it has one", async () => {
    bridge.handlers.env_check = () => [probe("claude", "/usr/bin/claude")];
    bridge.handlers.claude_models = () => [{ value: "opus", displayName: "Opus", supportedEffortLevels: ["low", "high"] }];
    await checkTools();
    expect(getWorkspace().claudeModels).toEqual([{ id: "opus", label: "Opus", family: "Opus", efforts: ["low", "high"] }]);
  });

  it("lets only the latest of two overlapping calls store its answer", async () => {
    let first!: (tools: ToolProbe[]) => void;
    let calls = 0;
    bridge.handlers.env_check = () => {
      calls += 1;
      return calls === 1 ? new Promise<ToolProbe[]>((resolve) => (first = resolve)) : [probe("codex", "/b/codex")];
    };
    const one = checkTools();
    await settle();
    const two = checkTools();
    await two;
    first([probe("claude", "/a/claude")]);
    await one;
    expect(getWorkspace().tools.map((tool) => tool.path)).toEqual(["/b/codex"]);
    expect(getWorkspace().probing).toBe(false);
  });

  it("toasts a failed check and clears probing", async () => {
    bridge.handlers.env_check = () => {
      throw new NativeFailure("spawn failed\nno such file");
    };
    await checkTools();
    expect(getWorkspace().toasts.map((entry) => [entry.kind, entry.text])).toEqual([["error", "Couldn't check installed tools: spawn failed no such file"]]);
    expect(getWorkspace().probing).toBe(false);
  });

  it("waits for the other providers' model refresh when one is provided", async () => {
    bridge.handlers.env_check = () => [];
    let refreshed = false;
    provideServices({ refreshProviderModels: async () => void (refreshed = true) });
    await checkTools();
    expect(refreshed).toBe(true);
  });
});

describe("refreshGitHubAuth", () => {
  it("joins a running call and keeps the old value on failure", async () => {
    bridge.handlers.gh_auth = () => ({ installed: true, user: "octo" });
    await Promise.all([refreshGitHubAuth(), refreshGitHubAuth()]);
    expect(bridge.callsOf("gh_auth")).toHaveLength(1);
    expect(getWorkspace().gh).toEqual({ installed: true, user: "octo" });
    bridge.handlers.gh_auth = () => {
      throw new NativeFailure("gh missing");
    };
    await refreshGitHubAuth();
    expect(getWorkspace().gh).toEqual({ installed: true, user: "octo" });
  });
});
