// The `agent_send` request a turn goes out with, read back from the wire: each row sends one
// turn through `sendTurn` and compares the `req` the fake native side received.

import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings } from "../../shell/workspace/defaults";
import type { ModelOption, Project, Settings, Thread } from "../../shell/workspace/records";
import { setWorkspace } from "../../shell/workspace/store";
import type { TurnRequest } from "../../shell/native/nativeTypes";
import { antigravityVariant, groupAgyModels } from "../models/agyModels";
import { neighbours } from "../neighbours";
import { sendTurn, threadOptions, type SendExtras } from "../run/runtime";
import { project, settle, startWorld, stopWorld, thread, type World } from "../run/runtimeCases";
import type { Turn } from "../../shell/workspace/turnRecords";

const KEY_ORDER = ["threadId", "runId", "provider", "cwd", "workspace", "browser", "promptSuggestions", "compact", "deploymentTargets", "screenshots", "prompt", "model", "effort", "access", "resume", "binary"];

const AGY_MODELS: ModelOption[] = groupAgyModels([
  ["gemini-3-pro-low", "Gemini 3 Pro (Low)"],
  ["gemini-3-pro-high", "Gemini 3 Pro (High)"],
  ["gemini-3-flash", "Gemini 3 Flash"],
]);

interface Row {
  name: string;
  thread?: Partial<Thread>;
  project?: Partial<Project>;
  settings?: Partial<Settings>;
  turns?: Turn[];
  text?: string;
  shell?: boolean;
  extras?: SendExtras;
  claudeSuggests?: boolean;
  shareTab?: string;
  /** Fields of the request (compared exactly where given). */
  expect: Partial<Record<keyof TurnRequest, unknown>>;
  /** Keys the request must not carry. */
  absent?: (keyof TurnRequest)[];
  /** The prompt is sent exactly as typed. */
  asTyped?: boolean;
}

const doneTurn = (fields: Partial<Turn>): Turn => ({ id: "old", prompt: "earlier", provider: "codex", model: "", effort: "", access: "auto", startedAt: 1, endedAt: 2, status: "done", items: [], ...fields });

const rows: Row[] = [
  {
    name: "Claude Code in the project root, with prompt suggestions",
    claudeSuggests: true,
    expect: { provider: "claude", cwd: "/work/app", browser: false, promptSuggestions: true, compact: false, model: "opus", access: "auto", binary: "" },
    absent: ["workspace", "effort", "resume", "screenshots", "deploymentTargets"],
  },
  {
    name: "Claude Code without the probe's prompt-suggestion support asks for none",
    claudeSuggests: false,
    expect: { promptSuggestions: false },
  },
  {
    name: "a worker thread never asks for prompt suggestions",
    claudeSuggests: true,
    thread: { delegatedBy: "parent" },
    expect: { promptSuggestions: false },
  },
  {
    name: "Codex resumes its stored session with the effort its model lists and its own executable",
    thread: { provider: "codex", model: "gpt-6", effort: "high", sessions: { codex: "th_9" } },
    settings: { codexBin: "/opt/codex/bin/codex" },
    expect: { provider: "codex", model: "gpt-6", effort: "high", resume: "th_9", binary: "/opt/codex/bin/codex", promptSuggestions: false },
  },
  {
    name: "an effort the model does not list goes out as the CLI default (absent)",
    thread: { provider: "claude", model: "opus", effort: "persistent" },
    expect: { model: "opus" },
    absent: ["effort"],
  },
  {
    name: "Antigravity sends the variant of the wanted effort and no effort",
    thread: { provider: "antigravity", model: "gemini-3-pro", effort: "low" },
    expect: { provider: "antigravity", model: "gemini-3-pro-low", binary: "" },
    absent: ["effort"],
  },
  {
    name: "Antigravity falls back to the high variant when the effort is not listed",
    thread: { provider: "antigravity", model: "gemini-3-pro", effort: "medium" },
    expect: { model: "gemini-3-pro-high" },
    absent: ["effort"],
  },
  {
    name: "an Antigravity model without efforts goes out by its plain id",
    thread: { provider: "antigravity", model: "gemini-3-flash", effort: "" },
    expect: { model: "gemini-3-flash" },
    absent: ["effort"],
  },
  {
    name: "an Antigravity model that is not listed goes out unchanged",
    thread: { provider: "antigravity", model: "my-own-model", effort: "" },
    expect: { model: "my-own-model" },
  },
  {
    name: "a thread focused on a workspace folder names it; agents still run at the root",
    project: { folders: [{ path: "web" }] },
    thread: { folder: "web" },
    expect: { cwd: "/work/app", workspace: { root: "/work/app", folder: "web" } },
  },
  {
    name: "a shell command runs in the focus folder, as typed, without session or executable",
    project: { folders: [{ path: "web" }] },
    thread: { folder: "web", sessions: { claude: "s1" } },
    shell: true,
    text: "npm test",
    asTyped: true,
    expect: { provider: "shell", cwd: "/work/app/web", workspace: { root: "/work/app", folder: "web" }, prompt: "npm test" },
    absent: ["resume", "binary"],
  },
  {
    name: "a worktree thread works in the worktree and names no workspace folder",
    project: { folders: [{ path: "web" }] },
    thread: { folder: "web", worktree: { path: "/trees/app-fix", branch: "brindlex/fix" } },
    shell: true,
    text: "ls",
    asTyped: true,
    expect: { cwd: "/trees/app-fix" },
    absent: ["workspace"],
  },
  {
    name: "a manual compaction sends /compact as typed and asks for compaction",
    thread: { provider: "codex", model: "gpt-6", sessions: { codex: "th_1" } },
    text: "/compact",
    extras: { manualCompact: true },
    asTyped: true,
    expect: { compact: true, prompt: "/compact", resume: "th_1" },
  },
  {
    name: "screenshots go out as path and digest only",
    extras: { screenshots: [{ path: "/tmp/a.png", digest: "ZGln", preview: "data:image/jpeg;base64,AA==" }] },
    expect: { screenshots: [{ path: "/tmp/a.png", digest: "ZGln" }] },
  },
  {
    name: "a tab the user shares with the thread makes the run a browser run",
    shareTab: "http://localhost:5173",
    expect: { browser: true },
  },
  {
    name: "a thread whose turns already ran on the provider resumes without repeating them",
    thread: { provider: "codex", model: "gpt-6", sessions: { codex: "th_2" } },
    turns: [doneTurn({ sessionId: "th_2" })],
    expect: { resume: "th_2" },
  },
];

let world: World | undefined;
afterEach(() => {
  if (world) stopWorld(world);
  world = undefined;
  vi.restoreAllMocks();
});

describe("the turn request on the wire", () => {
  it.each(rows)("$name", async (row) => {
    const t = thread(row.thread);
    world = startWorld({ projects: [project(row.project)], threads: [t], turns: { t1: row.turns ?? [] } });
    setWorkspace({
      settings: { ...defaultSettings(), autoTitles: false, ...row.settings },
      agyModels: AGY_MODELS,
      codexModels: [{ id: "gpt-6", label: "GPT-6", efforts: ["low", "medium", "high"] }],
      tools: row.claudeSuggests === undefined ? [] : [{ name: "claude", path: "/usr/bin/claude", version: "2.1", promptSuggestions: row.claudeSuggests }],
    });
    if (row.shareTab) vi.spyOn(neighbours, "claimSharedTab").mockReturnValue(row.shareTab);
    const text = row.text ?? "Fix the login form";
    await sendTurn("t1", text, threadOptions(t), row.shell ?? false, row.extras ?? {});
    await settle();

    const sent = world.sent();
    expect(sent).toHaveLength(1);
    const req = sent[0];
    expect(req.threadId).toBe("t1");
    expect(req.runId).toMatch(/^[0-9a-z]{1,12}$/);
    for (const [key, value] of Object.entries(row.expect)) expect(req[key as keyof TurnRequest], key).toEqual(value);
    for (const key of row.absent ?? []) expect(req, key).not.toHaveProperty(key);
    // The record's own order, so the request reads as the native side declares it.
    const keys = Object.keys(req);
    expect(keys).toEqual(KEY_ORDER.filter((key) => keys.includes(key)));
    if (row.asTyped) expect(req.prompt).toBe(text);
    else {
      expect(req.prompt.endsWith(`\n\n${text}`)).toBe(true);
      expect(req.prompt).toContain(`\`\`\`ask-${req.runId}`);
    }
  });
});

describe("Antigravity model groups", () => {
  it.each([
    {
      name: "efforts become variants of one model, sorted and with the plain id for none",
      pairs: [["gemini-3-pro-high", "Gemini 3 Pro (High)"], ["gemini-3-pro-low", "Gemini 3 Pro (low)"], ["gemini-3-pro", "Gemini 3 Pro"]],
      groups: [{ id: "gemini-3-pro", label: "Gemini 3 Pro", family: "Gemini", efforts: ["low", "high"], variants: { "": "gemini-3-pro", low: "gemini-3-pro-low", high: "gemini-3-pro-high" } }],
    },
    {
      name: "families by id and the orchestrator label without its parentheses",
      pairs: [["claude-sonnet-4-6", "Claude Sonnet 4.6"], ["gpt-oss-120b-medium", "GPT-OSS 120B (Medium)"], ["o4-mini", "o4 mini"], ["swe-orchestrator", "Orchestrator (Swift)"], ["kimi-k2", "Kimi"]],
      groups: [
        { id: "claude-sonnet-4-6", label: "Claude Sonnet 4.6", family: "Claude", efforts: [], variants: { "": "claude-sonnet-4-6" } },
        { id: "gpt-oss-120b", label: "GPT-OSS 120B", family: "OpenAI", efforts: ["medium"], variants: { "": "gpt-oss-120b", medium: "gpt-oss-120b-medium" } },
        { id: "o4-mini", label: "o4 mini", family: "OpenAI", efforts: [], variants: { "": "o4-mini" } },
        { id: "swe-orchestrator", label: "Orchestrator Swift", family: "Orchestrator", efforts: [], variants: { "": "swe-orchestrator" } },
        { id: "kimi-k2", label: "Kimi", family: "Other", efforts: [], variants: { "": "kimi-k2" } },
      ],
    },
  ])("$name", ({ pairs, groups }) => {
    expect(groupAgyModels(pairs as [string, string][])).toEqual(groups);
  });

  it.each([
    ["gemini-3-pro", "low", "gemini-3-pro-low"],
    ["gemini-3-pro", "xhigh", "gemini-3-pro-high"],
    ["gemini-3-flash", "high", "gemini-3-flash"],
    ["elsewhere", "high", "elsewhere"],
  ])("%s at %s runs %s", (model, effort, id) => {
    expect(antigravityVariant(AGY_MODELS, model, effort)).toBe(id);
  });

  it("takes the last effort when high is not listed", () => {
    const models = groupAgyModels([["m-low", "M"], ["m-medium", "M"]]);
    expect(antigravityVariant(models, "m", "max")).toBe("m-medium");
  });
});
