// Folding message sequences of each provider into turns. Each row is a message sequence as the
// drivers forward it and the turn it must become; captured runs live in fixtures/<provider>/ and join the
// same table.

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { NOW, fixtureCases, runningTurn, unpairedFixtures, type FoldCase } from "./foldCases";
import { finishTurn, fold, foldLines, newFoldState } from "./fold";
import { cleanSuggestion } from "./foldClaude";
import type { Turn } from "../../shell/workspace/turnRecords";

const ev = (event: object, extra: object = {}) => ({ type: "stream_event", event, parent_tool_use_id: null, session_id: "s1", ...extra });
const textBlockStart = (index: number) => ev({ type: "content_block_start", index, content_block: { type: "text", text: "" } });
const textDelta = (index: number, text: string) => ev({ type: "content_block_delta", index, delta: { type: "text_delta", text } });
const codex = (method: string, params: object = {}) => ({ method, params: { threadId: "th_1", turnId: "t1", ...params } });
const step = (fields: object) => ({ event: "step_update", step_update: fields });

const claudeCases: FoldCase[] = [
  {
    name: "streamed text is not repeated by the complete message; the result fills usage, cost and context",
    provider: "claude",
    lines: [
      { type: "system", subtype: "init", session_id: "s1", model: "claude-opus-4-6", slash_commands: ["compact", "review", 7], tools: [] },
      ev({ type: "message_start", message: { id: "msg_1", usage: { input_tokens: 10, cache_read_input_tokens: 100, cache_creation_input_tokens: 5, output_tokens: 1 } } }),
      textBlockStart(0),
      textDelta(0, "Hello"),
      textDelta(0, " world"),
      ev({ type: "content_block_stop", index: 0 }),
      { type: "assistant", parent_tool_use_id: null, message: { id: "msg_1", content: [{ type: "text", text: "Hello world" }], usage: { input_tokens: 10, output_tokens: 1 } } },
      ev({ type: "message_delta", delta: { stop_reason: "end_turn" }, usage: { output_tokens: 20 } }),
      ev({ type: "message_stop" }),
      {
        type: "result",
        subtype: "success",
        is_error: false,
        result: "Hello world",
        session_id: "s1",
        total_cost_usd: 0.05,
        usage: { input_tokens: 10, cache_read_input_tokens: 100, cache_creation_input_tokens: 5, output_tokens: 20 },
        modelUsage: { "claude-opus-4-6": { contextWindow: 200000 }, "claude-haiku-4-5": { contextWindow: 100000 } },
        permission_denials: [],
      },
    ],
    expect: {
      items: [{ kind: "text", id: "msg_1:0", text: "Hello world" }],
      turn: {
        status: "done",
        sessionId: "s1",
        resolvedModel: "claude-opus-4-6",
        usage: { input: 10, output: 20, cached: 100, cacheWrite: 5, total: 135 },
        tokens: 135,
        costUsd: 0.05,
        sessionCostUsd: 0.05,
        contextWindow: { used: 135, capacity: 200000 },
        endedAt: NOW,
      },
      absent: ["error", "denials"],
      run: { commands: ["compact", "review"], versions: { opus: "4.6" } },
    },
  },
  {
    name: "a streamed tool call completes with its result; a result without reply text adds it",
    provider: "claude",
    lines: [
      ev({ type: "message_start", message: { id: "msg_2" } }),
      ev({ type: "content_block_start", index: 0, content_block: { type: "tool_use", id: "toolu_1", name: "Bash", input: {} } }),
      ev({ type: "content_block_delta", index: 0, delta: { type: "input_json_delta", partial_json: '{"command":' } }),
      ev({ type: "content_block_delta", index: 0, delta: { type: "input_json_delta", partial_json: '"ls"}' } }),
      ev({ type: "content_block_stop", index: 0 }),
      { type: "assistant", parent_tool_use_id: null, message: { id: "msg_2", content: [{ type: "tool_use", id: "toolu_1", name: "Bash", input: { command: "ls" } }] } },
      {
        type: "user",
        parent_tool_use_id: null,
        message: { role: "user", content: [{ type: "tool_result", tool_use_id: "toolu_1", content: [{ type: "text", text: "a.txt" }, { type: "image", source: {} }], is_error: false }] },
      },
      { type: "result", subtype: "success", is_error: false, result: "Listed the folder.", session_id: "s1", total_cost_usd: 0.25 },
    ],
    run: { previousCost: 0.1 },
    expect: {
      items: [
        { kind: "tool", id: "toolu_1", name: "Bash", input: { command: "ls" }, status: "done", result: "a.txt\n[image]", isError: false },
        { kind: "text", id: "run-1:fresh:1", text: "Listed the folder." },
      ],
      turn: { status: "done", costUsd: 0.15, sessionCostUsd: 0.25 },
      absent: ["usage", "contextWindow"],
      run: { refresh: true },
    },
  },
  {
    name: "a result adds no text when the turn already has a reply",
    provider: "claude",
    turn: { items: [{ kind: "text", id: "m:0", text: "Already said" }] },
    lines: [{ type: "result", subtype: "success", is_error: false, result: "Already said" }],
    expect: { items: [{ kind: "text", id: "m:0", text: "Already said" }], turn: { status: "done" } },
  },
  {
    name: "a result whose subtype is not success fails with the subtype when it has no text",
    provider: "claude",
    turn: { items: [{ kind: "tool", id: "toolu_9", name: "Read", input: {}, status: "running" }] },
    lines: [{ type: "result", subtype: "error_max_turns", is_error: false, session_id: "s2", permission_denials: [{ tool_name: "Write" }, { tool_name: "Write" }, { tool_name: "Bash" }] }],
    expect: {
      turn: { status: "error", error: "error_max_turns", sessionId: "s2", denials: ["Write", "Bash"] },
      items: [{ kind: "tool", id: "toolu_9", name: "Read", input: {}, status: "error" }],
    },
  },
  {
    name: "an error result keeps its text as the error, not as a reply",
    provider: "claude",
    lines: [{ type: "result", subtype: "success", is_error: true, result: "API Error: overloaded" }],
    expect: { items: [], turn: { status: "error", error: "API Error: overloaded" } },
  },
  {
    name: "a stopping run ends stopped and closes running tools as errors",
    provider: "claude",
    run: { stopping: true },
    turn: { items: [{ kind: "tool", id: "toolu_2", name: "Bash", input: { command: "sleep 9" }, status: "running" }] },
    lines: [{ type: "result", subtype: "error_during_execution", is_error: true, result: "" }],
    expect: { turn: { status: "stopped" }, absent: ["error"], items: [{ kind: "tool", id: "toolu_2", name: "Bash", input: { command: "sleep 9" }, status: "error" }] },
  },
  {
    name: "a message that did not stream is taken from the complete message",
    provider: "claude",
    lines: [
      {
        type: "assistant",
        parent_tool_use_id: null,
        message: {
          id: "msg_3",
          content: [
            { type: "thinking", thinking: "Consider it" },
            { type: "text", text: "" },
            { type: "text", text: "Answer" },
            { type: "tool_use", id: "toolu_3", name: "Grep", input: { pattern: "x" } },
          ],
        },
      },
    ],
    expect: {
      items: [
        { kind: "thinking", id: "msg_3:full:0", text: "Consider it" },
        { kind: "text", id: "msg_3:full:2", text: "Answer" },
        { kind: "tool", id: "toolu_3", name: "Grep", input: { pattern: "x" }, status: "running" },
      ],
    },
  },
  {
    name: "thinking streams into its own item and an unparsable tool input keeps the previous input",
    provider: "claude",
    lines: [
      ev({ type: "message_start", message: { id: "msg_4" } }),
      ev({ type: "content_block_start", index: 0, content_block: { type: "thinking", thinking: "" } }),
      ev({ type: "content_block_delta", index: 0, delta: { type: "thinking_delta", thinking: "Hmm" } }),
      ev({ type: "content_block_start", index: 1, content_block: { type: "tool_use", id: "toolu_4", name: "Edit", input: {} } }),
      ev({ type: "content_block_delta", index: 1, delta: { type: "input_json_delta", partial_json: '{"file_path":' } }),
      ev({ type: "content_block_stop", index: 1 }),
    ],
    expect: {
      items: [
        { kind: "thinking", id: "msg_4:0", text: "Hmm" },
        { kind: "tool", id: "toolu_4", name: "Edit", input: {}, inputRaw: '{"file_path":', status: "running" },
      ],
    },
  },
  {
    name: "a sub-agent's traffic changes nothing",
    provider: "claude",
    lines: [
      ev({ type: "message_start", message: { id: "sub_1" } }, { parent_tool_use_id: "toolu_task" }),
      { type: "assistant", parent_tool_use_id: "toolu_task", message: { id: "sub_1", content: [{ type: "text", text: "inner" }] } },
      { type: "result", parent_tool_use_id: "toolu_task", subtype: "success", result: "inner" },
    ],
    expect: { items: [], turn: { status: "running" }, absent: ["endedAt"] },
  },
  {
    name: "permission requests become cards; a cancelled one goes away",
    provider: "claude",
    lines: [
      {
        type: "control_request",
        request_id: "req-1",
        request: { subtype: "can_use_tool", tool_name: "Bash", input: { command: "npm test" }, description: "Run the tests" },
        brindlexAllowance: { access: "auto", key: "k".repeat(43), label: "npm test", provider: "claude" },
      },
      { type: "control_request", request_id: "req-2", request: { subtype: "can_use_tool", tool_name: "Write", input: { file_path: "a.md", content: "x" } }, brindlexAllowance: null },
      { type: "control_request", request_id: "req-3", request: { subtype: "can_use_tool", tool_name: "Bash", input: { script: "x" } } },
      { type: "control_request", request_id: "req-4", request: { subtype: "initialize" } },
      { type: "control_cancel_request", request_id: "req-3" },
    ],
    expect: {
      requests: [
        {
          id: "req-1",
          runId: "run-1",
          tool: "Bash",
          title: "Run this command?",
          reason: "Run the tests",
          detail: "npm test",
          allowance: { access: "auto", key: "k".repeat(43), label: "npm test", provider: "claude" },
        },
        { id: "req-2", runId: "run-1", tool: "Write", title: "Allow Claude to use Write?", detail: '{\n  "file_path": "a.md",\n  "content": "x"\n}' },
      ],
    },
  },
  {
    name: "a question request carries its normalised questions; a repeated id replaces the card",
    provider: "claude",
    lines: [
      { type: "control_request", request_id: "q-1", request: { subtype: "can_use_tool", tool_name: "AskUserQuestion", input: { questions: [] } } },
      {
        type: "control_request",
        request_id: "q-1",
        request: {
          subtype: "can_use_tool",
          tool_name: "AskUserQuestion",
          input: {
            questions: [
              { question: "Which database?", header: "DB", multiSelect: false, options: [{ label: "Postgres", description: "Relational" }, { label: " " }, { label: "SQLite" }] },
              { question: "Which features?", header: "Features", multiSelect: true, options: [{ label: "Auth" }] },
            ],
          },
        },
      },
    ],
    expect: {
      requests: [
        {
          id: "q-1",
          runId: "run-1",
          tool: "AskUserQuestion",
          title: "Claude has a question",
          questions: [
            { id: "0", question: "Which database?", header: "DB", multiSelect: false, isSecret: false, options: [{ label: "Postgres", description: "Relational" }, { label: "SQLite" }] },
            { id: "1", question: "Which features?", header: "Features", multiSelect: true, isSecret: false, options: [{ label: "Auth" }] },
          ],
        },
      ],
    },
  },
  {
    name: "a question request with 33 questions shows no questions",
    provider: "claude",
    lines: [
      {
        type: "control_request",
        request_id: "q-2",
        request: { subtype: "can_use_tool", tool_name: "AskUserQuestion", input: { questions: Array.from({ length: 33 }, (_, i) => ({ question: `Q${i}?`, options: [] })) } },
      },
    ],
    expect: { requests: [{ id: "q-2", runId: "run-1", tool: "AskUserQuestion", title: "Claude has a question" }] },
  },
  {
    name: "compaction runs, completes and clears the context window; no usage after it means no new window",
    provider: "claude",
    turn: { contextWindow: { used: 150000, capacity: 200000 } },
    lines: [
      ev({ type: "message_start", message: { id: "msg_5", usage: { input_tokens: 150000, output_tokens: 10 } } }),
      { type: "system", subtype: "status", status: "compacting" },
      { type: "system", subtype: "compact_boundary", compact_metadata: { trigger: "auto" } },
      { type: "result", subtype: "success", result: "ok", modelUsage: { m: { contextWindow: 200000 } } },
    ],
    expect: { turn: { compaction: "completed", status: "done" }, absent: ["contextWindow"] },
  },
  {
    name: "a status without compacting clears a running compaction",
    provider: "claude",
    lines: [
      { type: "system", subtype: "status", status: "compacting" },
      { type: "system", subtype: "status", status: null },
    ],
    expect: { absent: ["compaction"] },
  },
  {
    name: "the catalogue line hands over models, versions and command names",
    provider: "claude",
    lines: [
      {
        type: "brindlex_catalog",
        models: [
          { value: "default", displayName: "Default" },
          { value: "opus", displayName: "Opus", resolvedModel: "claude-opus-4-6", supportsEffort: true },
          { value: "sonnet", displayName: "Claude Sonnet 4.5", supportedEffortLevels: ["low", "high", 3] },
          { value: "haiku", displayName: "Haiku", supportsEffort: false },
          { value: "opus", displayName: "Opus again" },
          { value: "claude-fable-5", displayName: "Fable 5" },
          { displayName: "No value" },
        ],
        commands: [{ name: "compact", description: "Compact" }, { description: "nameless" }, { name: "review" }],
      },
    ],
    expect: {
      run: {
        catalog: [
          { id: "opus", label: "Opus", efforts: ["low", "medium", "high", "xhigh", "max"], family: "Opus" },
          { id: "sonnet", label: "Sonnet", efforts: ["low", "high"], family: "Sonnet" },
          { id: "haiku", label: "Haiku", efforts: [], family: "Haiku" },
          { id: "claude-fable-5", label: "Fable 5", efforts: ["low", "medium", "high", "xhigh", "max"], family: "Fable" },
        ],
        versions: { opus: "4.6", sonnet: "4.5", fable: "5" },
        commands: ["compact", "review"],
      },
      items: [],
    },
  },
  {
    name: "rate limit reports become limit windows",
    provider: "claude",
    lines: [
      { type: "rate_limit_event", rate_limit_info: { status: "allowed_warning", rateLimitType: "five_hour", utilization: 0.82, resetsAt: 1_700_003_600 } },
      { type: "rate_limit_event", rate_limit_info: { status: "allowed", rateLimitType: "seven_day", utilization: 0.4 } },
      { type: "rate_limit_event", rate_limit_info: { status: "allowed", rateLimitType: "five_hour", utilization: 0.85 } },
    ],
    expect: {
      run: {
        windows: [
          { label: "Weekly", used: 40, status: "allowed", observedAt: NOW },
          { label: "5 hours", used: 85, status: "allowed", resetsAt: 1_700_003_600_000, observedAt: NOW },
        ],
      },
    },
  },
  {
    name: "the suggested next prompt is kept when usable",
    provider: "claude",
    lines: [{ type: "prompt_suggestion", suggestion: "“Run the tests”" }, { type: "prompt_suggestion", suggestion: "none." }],
    expect: { turn: { promptSuggestion: "Run the tests" } },
  },
];

const codexCases: FoldCase[] = [
  {
    name: "a turn streams its reply, reports its share of the session total and completes",
    provider: "codex",
    turn: { model: "gpt-6" },
    run: { previousTotal: { input: 1000, output: 200, cached: 400, reasoning: 50, total: 1200 } },
    lines: [
      { method: "brindlex/session", params: { threadId: "th_1", model: null, effort: "medium" } },
      codex("turn/started", { turn: { id: "t1", status: "inProgress", items: [] } }),
      codex("item/started", { item: { type: "agentMessage", id: "msg_a", text: "" } }),
      codex("item/agentMessage/delta", { itemId: "msg_a", delta: "Hi " }),
      codex("item/agentMessage/delta", { itemId: "msg_a", delta: "there" }),
      codex("item/completed", { item: { type: "agentMessage", id: "msg_a", text: "" } }),
      codex("thread/tokenUsage/updated", {
        tokenUsage: {
          total: { inputTokens: 1500, cachedInputTokens: 500, outputTokens: 300, reasoningOutputTokens: 100, totalTokens: 1800 },
          last: { inputTokens: 800, cachedInputTokens: 0, outputTokens: 100, reasoningOutputTokens: 10, totalTokens: 900 },
          modelContextWindow: 272000,
        },
      }),
      codex("turn/completed", { turn: { id: "t1", status: "completed", items: [] } }),
    ],
    expect: {
      items: [{ kind: "text", id: "msg_a", text: "Hi there" }],
      turn: {
        sessionId: "th_1",
        resolvedModel: "gpt-6",
        effort: "medium",
        usage: { input: 500, output: 100, cached: 100, reasoning: 50, total: 600 },
        tokens: 600,
        sessionTotal: { input: 1500, output: 300, cached: 500, reasoning: 100, total: 1800 },
        contextWindow: { used: 900, capacity: 272000 },
        status: "done",
        endedAt: NOW,
      },
    },
  },
  {
    name: "a new session's smaller total is the turn's own usage; a report without a total only moves the window",
    provider: "codex",
    run: { previousTotal: { input: 9000, total: 9000 } },
    lines: [
      codex("thread/tokenUsage/updated", { tokenUsage: { total: { inputTokens: 100, outputTokens: 20, totalTokens: 120 }, last: { totalTokens: 120 }, modelContextWindow: 0 } }),
      codex("thread/tokenUsage/updated", { tokenUsage: { last: { totalTokens: 130 }, modelContextWindow: 1000 } }),
    ],
    expect: { turn: { usage: { input: 100, output: 20, total: 120 }, tokens: 120, contextWindow: { used: 130, capacity: 1000 } } },
  },
  {
    name: "command output keeps its last 64,000 characters; a failing exit code fails the tool",
    provider: "codex",
    lines: [
      codex("item/started", { item: { type: "commandExecution", id: "cmd_1", command: "seq 1 99999", cwd: "/p", status: "inProgress", aggregatedOutput: null, exitCode: null, commandActions: [] } }),
      ...Array.from({ length: 100 }, (_, i) => codex("item/commandExecution/outputDelta", { itemId: "cmd_1", delta: String(i % 10).repeat(1000) })),
      codex("item/completed", { item: { type: "commandExecution", id: "cmd_1", command: "seq 1 99999", cwd: "/p", status: "failed", aggregatedOutput: null, exitCode: 2, commandActions: [] } }),
    ],
    expect: {
      items: [
        {
          kind: "tool",
          id: "cmd_1",
          name: "Bash",
          input: { command: "seq 1 99999", cwd: "/p", exitCode: 2 },
          status: "error",
          result: Array.from({ length: 64 }, (_, i) => String((i + 36) % 10).repeat(1000)).join(""),
        },
      ],
      run: { refresh: true },
    },
  },
  {
    name: "an interrupted turn is stopped",
    provider: "codex",
    turn: { items: [{ kind: "tool", id: "cmd_2", name: "Bash", input: {}, status: "running" }] },
    lines: [codex("turn/completed", { turn: { id: "t1", status: "interrupted", items: [] } })],
    expect: { turn: { status: "stopped" }, absent: ["error"], items: [{ kind: "tool", id: "cmd_2", name: "Bash", input: {}, status: "error" }] },
  },
  {
    name: "a failed turn without a message takes the last error that was not retried",
    provider: "codex",
    lines: [
      codex("error", { error: { message: "stream disconnected" }, willRetry: false }),
      codex("error", { error: { message: "retrying soon" }, willRetry: true }),
      codex("turn/completed", { turn: { id: "t1", status: "failed", error: null, items: [] } }),
    ],
    expect: { turn: { status: "error", error: "stream disconnected" }, run: { problem: "stream disconnected" } },
  },
  {
    name: "a failed turn with nothing to say gets the fallback text",
    provider: "codex",
    lines: [codex("error", { error: { message: "retrying" }, willRetry: true }), codex("turn/completed", { turn: { id: "t1", status: "failed", items: [] } })],
    expect: { turn: { status: "error", error: "Codex couldn’t finish this turn" } },
  },
  {
    name: "a completed browser directive becomes a status line",
    provider: "codex",
    lines: [
      codex("item/agentMessage/delta", { itemId: "msg_b", delta: '::browser-complete{title="Opened \\"Docs\\" \\\\ home"}' }),
      codex("item/completed", { item: { type: "agentMessage", id: "msg_b", text: '  ::browser-complete{title="Opened \\"Docs\\" \\\\ home"}\n' } }),
    ],
    expect: { items: [{ kind: "browserStatus", id: "msg_b", text: 'Opened "Docs" \\ home' }] },
  },
  {
    name: "approvals, permission requests and questions become cards; a resolved one goes away",
    provider: "codex",
    lines: [
      codex("item/fileChange/patchUpdated", { itemId: "fc_1", changes: [{ path: "src/a.ts", kind: { type: "update" }, diff: "" }, { path: "src/b.ts", kind: { type: "add" }, diff: "" }] }),
      {
        id: 0,
        method: "item/commandExecution/requestApproval",
        params: { threadId: "th_1", turnId: "t1", itemId: "cmd_3", command: "curl example.org", cwd: "/p", reason: "Needs network", networkApprovalContext: { host: "example.org", protocol: "https" }, availableDecisions: ["decline", "cancel"] },
        brindlexAllowance: null,
      },
      {
        id: 1,
        method: "item/commandExecution/requestApproval",
        params: { threadId: "th_1", turnId: "t1", itemId: "cmd_4", command: "npm test", cwd: "/p" },
        brindlexAllowance: { access: "auto", key: "a".repeat(43), label: "npm test", provider: "codex" },
      },
      { id: 2, method: "item/fileChange/requestApproval", params: { threadId: "th_1", turnId: "t1", itemId: "fc_1" } },
      { id: 3, method: "item/fileChange/requestApproval", params: { threadId: "th_1", turnId: "t1", itemId: "fc_2", grantRoot: "/p/out", reason: "Write output" } },
      { id: "p-4", method: "item/permissions/requestApproval", params: { threadId: "th_1", turnId: "t1", itemId: "x", cwd: "/p", permissions: { network: { enabled: true } } } },
      {
        id: 5,
        method: "item/tool/requestUserInput",
        params: { threadId: "th_1", turnId: "t1", itemId: "q", questions: [{ id: "color", header: "Color", question: "Which colour?", isSecret: false, options: [{ label: "Red", description: "Warm" }] }] },
      },
      { id: 6, method: "item/tool/requestUserInput", params: { questions: [{ id: "a", question: "One?" }, { id: "a", question: "Two?" }] } },
      codex("serverRequest/resolved", { requestId: 1 }),
      codex("serverRequest/resolved", { requestId: "5" }),
    ],
    expect: {
      requests: [
        { id: 0, runId: "run-1", title: "Run this command?", reason: "Needs network", detail: '/p\ncurl example.org\n{\n  "host": "example.org",\n  "protocol": "https"\n}', canAccept: false },
        { id: 2, runId: "run-1", title: "Apply these edits?", detail: "src/a.ts\nsrc/b.ts" },
        { id: 3, runId: "run-1", title: "Allow writes in this folder?", reason: "Write output", detail: "/p/out" },
        { id: "p-4", runId: "run-1", title: "Allow extra access for this turn?", detail: '{\n  "network": {\n    "enabled": true\n  }\n}' },
        {
          id: 5,
          runId: "run-1",
          title: "Codex has a question",
          questions: [{ id: "color", question: "Which colour?", header: "Color", multiSelect: false, isSecret: false, options: [{ label: "Red", description: "Warm" }] }],
        },
        { id: 6, runId: "run-1", title: "Codex has a question" },
      ],
      items: [{ kind: "tool", id: "fc_1", name: "fileChange", input: { changes: [{ path: "src/a.ts", kind: { type: "update" }, diff: "" }, { path: "src/b.ts", kind: { type: "add" }, diff: "" }] }, status: "running" }],
    },
  },
  {
    name: "the plan replaces the previous plan in place",
    provider: "codex",
    lines: [
      codex("turn/plan/updated", { plan: [{ step: "Read", status: "completed" }] }),
      codex("item/started", { item: { type: "reasoning", id: "r_1", summary: [] } }),
      codex("item/reasoning/summaryTextDelta", { itemId: "r_1", delta: "Looking" }),
      codex("item/completed", { item: { type: "reasoning", id: "r_1", summary: ["Looked", "Decided"] } }),
      codex("turn/plan/updated", { plan: [{ step: "Read", status: "completed" }, { step: "Write", status: "inProgress" }, { step: "Test", status: "pending" }] }),
    ],
    expect: {
      items: [
        {
          kind: "tool",
          id: "codex:plan",
          name: "TodoWrite",
          status: "done",
          input: { todos: [{ content: "Read", status: "completed" }, { content: "Write", status: "in_progress" }, { content: "Test", status: "pending" }] },
        },
        { kind: "thinking", id: "r_1", text: "Looked\nDecided" },
      ],
    },
  },
  {
    name: "tool calls of every kind are named and read",
    provider: "codex",
    lines: [
      codex("item/completed", { item: { type: "mcpToolCall", id: "mcp_1", server: "brindlex_browser", tool: "read_page", arguments: { max: 5 }, status: "completed", result: { content: [{ type: "text", text: "Page" }] } } }),
      codex("item/completed", { item: { type: "mcpToolCall", id: "mcp_2", server: "docs", tool: "search", arguments: null, status: "failed", error: { message: "Down" }, result: null } }),
      codex("item/completed", { item: { type: "dynamicToolCall", id: "dyn_1", tool: "lookup", arguments: {}, status: "completed", success: true, contentItems: [{ type: "inputText", text: "Found" }] } }),
      codex("item/completed", { item: { type: "webSearch", id: "ws_1", query: "", action: { type: "search", query: "vite 8" } } }),
      codex("item/completed", { item: { type: "imageView", id: "iv_1", path: "/p/shot.png" } }),
      codex("item/completed", { item: { type: "collabAgentToolCall", id: "ca_1", tool: "spawnAgent", prompt: "Check it", agentsStates: { a: { status: "completed" } }, status: "completed", receiverThreadIds: [], senderThreadId: "th_1" } }),
      codex("item/completed", { item: { type: "userMessage", id: "um_1", content: [] } }),
    ],
    expect: {
      items: [
        { kind: "tool", id: "mcp_1", name: "mcp__brindlex_browser__read_page", input: { max: 5 }, status: "done", result: "Page" },
        { kind: "tool", id: "mcp_2", name: "mcp__docs__search", input: {}, status: "error", result: "Down" },
        { kind: "tool", id: "dyn_1", name: "lookup", input: {}, status: "done", result: "Found" },
        { kind: "tool", id: "ws_1", name: "WebSearch", input: { query: "vite 8" }, status: "done" },
        { kind: "tool", id: "iv_1", name: "Read", input: { path: "/p/shot.png" }, status: "done" },
        { kind: "tool", id: "ca_1", name: "Agent", input: { description: "spawnAgent", prompt: "Check it" }, status: "done", result: '{\n  "a": {\n    "status": "completed"\n  }\n}' },
      ],
    },
  },
  {
    name: "a compaction item runs and completes, keeping the window reported meanwhile",
    provider: "codex",
    turn: { contextWindow: { used: 250000, capacity: 272000 } },
    lines: [
      codex("item/started", { item: { type: "contextCompaction", id: "cc_1" } }),
      codex("thread/tokenUsage/updated", { tokenUsage: { last: { totalTokens: 20000 }, modelContextWindow: 272000 } }),
      codex("item/completed", { item: { type: "contextCompaction", id: "cc_1" } }),
    ],
    expect: { turn: { compaction: "completed", contextWindow: { used: 20000, capacity: 272000 } }, items: [] },
  },
  {
    name: "rate limits and a rerouted model are handed over",
    provider: "codex",
    lines: [
      {
        method: "account/rateLimits/updated",
        params: { rateLimits: { limitId: "codex", primary: { usedPercent: 12, windowDurationMins: 300, resetsAt: 1_700_010_000 }, secondary: { usedPercent: 130, windowDurationMins: 10080 } } },
      },
      codex("model/rerouted", { fromModel: "gpt-6", toModel: "gpt-6-mini", reason: "highRiskCyberActivity" }),
    ],
    expect: {
      turn: { resolvedModel: "gpt-6-mini" },
      run: {
        windows: [
          { label: "5 hours", used: 12, resetsAt: 1_700_010_000_000, observedAt: NOW },
          { label: "Weekly", used: 100, observedAt: NOW },
        ],
      },
    },
  },
];

const antigravityCases: FoldCase[] = [
  {
    name: "steps stream text, thinking and tools; a lower-case success is done",
    provider: "antigravity",
    lines: [
      { event: "init", conversation_id: "conv_1", init: { model: "gemini-3-pro" } },
      step({ step_index: 0, step_type: "user_input", text_delta: "the prompt" }),
      step({ step_index: 1, step_type: "planner", thinking_delta: "Plan " }),
      step({ step_index: 1, step_type: "planner", thinking_delta: "it", text_delta: "   " }),
      step({ step_index: 1, step_type: "planner", text_delta: "Working" }),
      step({ step_index: 1, step_type: "planner", text_delta: " on it", usage: { input_tokens: 40, output_tokens: 10 } }),
      step({ step_index: 2, step_type: "tool", tool_name: "run_command", tool_info: { parameters: { command: "ls" } }, state: "active" }),
      step({ step_index: 2, step_type: "tool", tool_info: { name: "run_command", output: "a.txt" }, state: "DONE", usage: { input_tokens: 50, output_tokens: 5 } }),
      { event: "result", result: { conversation_id: "conv_1", status: "success", response: "All done" } },
    ],
    expect: {
      items: [
        { kind: "thinking", id: "agy:1:think", text: "Plan it" },
        { kind: "text", id: "agy:1", text: "Working on it" },
        { kind: "tool", id: "agy:2", name: "run_command", input: { command: "ls" }, status: "done", result: "a.txt" },
      ],
      turn: { sessionId: "conv_1", resolvedModel: "gemini-3-pro", status: "done", usage: { input: 90, output: 15, total: 105 }, tokens: 105, endedAt: NOW },
      run: { refresh: true },
    },
  },
  {
    name: "a failed result without text adds the response and takes the error",
    provider: "antigravity",
    turn: { items: [{ kind: "tool", id: "agy:0", name: "edit", input: {}, status: "running" }] },
    lines: [{ event: "result", result: { conversation_id: "conv_2", status: "FAILED", error: "quota exhausted", response: "Partial answer", usage: { input_tokens: 1, output_tokens: 2 } } }],
    expect: {
      items: [
        { kind: "tool", id: "agy:0", name: "edit", input: {}, status: "error" },
        { kind: "text", id: "agy:final", text: "Partial answer" },
      ],
      turn: { status: "error", error: "quota exhausted", tokens: 3 },
    },
  },
  {
    name: "a failed tool step keeps its input and reads its error",
    provider: "antigravity",
    lines: [
      step({ step_index: 3, tool_name: "write_file", tool_info: { parameters: { path: "a" } }, state: "PENDING" }),
      step({ step_index: 3, tool_name: "write_file", tool_info: { error: "denied" }, state: "FAILED" }),
    ],
    expect: { items: [{ kind: "tool", id: "agy:3", name: "write_file", input: { path: "a" }, status: "error", result: "denied" }] },
  },
];

function check(c: FoldCase, turn: Turn, run: ReturnType<typeof newFoldState>) {
  const { expect: want } = c;
  if (want.turn) expect(turn).toMatchObject(want.turn);
  if (want.items) expect(turn.items).toEqual(want.items);
  for (const key of want.absent ?? []) expect(turn, `turn.${key}`).not.toHaveProperty(key);
  if (want.requests) expect(run.requests).toEqual(want.requests);
  if (want.run) expect(run).toMatchObject(want.run);
}

describe.each([
  ["Claude Code", claudeCases],
  ["Codex", codexCases],
  ["Antigravity", antigravityCases],
  ["captured runs", fixtureCases()],
])("folding %s", (_label, cases) => {
  it.skipIf(cases.length === 0).each(cases.length > 0 ? cases : [{ name: "(no fixtures yet)" } as FoldCase])("$name", (c) => {
    // Line by line, as a slow stream arrives…
    const base = runningTurn(c.provider, c.turn);
    const frozen = structuredClone(base);
    const run = newFoldState(structuredClone(c.run ?? {}));
    let turn = base;
    for (const line of c.lines) turn = fold(run, turn, line, NOW);
    check(c, turn, run);
    expect(base, "the turn folded into is not changed").toEqual(frozen);
    // …and as one batch, as a busy stream is flushed: the same result.
    const batchRun = newFoldState(structuredClone(c.run ?? {}));
    const batched = foldLines(batchRun, runningTurn(c.provider, c.turn), c.lines, NOW);
    expect(batched).toEqual(turn);
    expect(batchRun.requests).toEqual(run.requests);
  });
});

describe("fixture rows", () => {
  it("every captured run has its expected turn beside it", () => {
    expect(unpairedFixtures()).toEqual([]);
  });

  it("pairs each JSONL file with its expectation and skips lines that do not parse", () => {
    const dir = mkdtempSync(join(tmpdir(), "brindlex-fold-"));
    try {
      // A message as it is, and a whole agent://line payload as the drivers' captures keep it.
      const message = codex("item/completed", { item: { type: "agentMessage", id: "m", text: "Hi" } });
      const payload = { threadId: "t", runId: "r", line: JSON.stringify(codex("item/agentMessage/delta", { itemId: "m", delta: "!" })) };
      writeFileSync(join(dir, "codex-done.jsonl"), `${JSON.stringify(message)}\n{not json\n\n${JSON.stringify(payload)}\n`);
      writeFileSync(join(dir, "codex-done.json"), JSON.stringify({ provider: "codex", expect: { items: [{ kind: "text", id: "m", text: "Hi!" }] } }));
      writeFileSync(join(dir, "codex-lonely.jsonl"), `${JSON.stringify(message)}\n`);
      writeFileSync(join(dir, "notes.txt"), "ignored");
      const [row, ...rest] = fixtureCases(dir);
      expect(rest).toEqual([]);
      expect(row.name).toBe("fixture codex-done");
      expect(row.lines).toHaveLength(2);
      expect(foldLines(newFoldState(), runningTurn(row.provider), row.lines, NOW).items).toEqual(row.expect.items);
      expect(unpairedFixtures(dir)).toEqual(["codex-lonely.jsonl"]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe("folding edge cases", () => {
  it("leaves the turn itself unchanged for messages that are not objects or change nothing", () => {
    const turn = runningTurn("claude");
    const run = newFoldState();
    for (const line of [null, 3, "text", [1, 2], { type: "keep_alive" }, { type: "stream_event", event: { type: "ping" }, parent_tool_use_id: null }]) {
      expect(fold(run, turn, line, NOW)).toBe(turn);
    }
  });

  it("does not change items of the turn it was given while appending deltas", () => {
    const run = newFoldState();
    const first = foldLines(run, runningTurn("claude"), [ev({ type: "message_start", message: { id: "m" } }), textBlockStart(0), textDelta(0, "a")], NOW);
    const second = fold(run, first, textDelta(0, "b"), NOW);
    expect(first.items).toEqual([{ kind: "text", id: "m:0", text: "a" }]);
    expect(second.items).toEqual([{ kind: "text", id: "m:0", text: "ab" }]);
  });

  it("finds items deep in long turns, also in copies of a turn that went separate ways", () => {
    const message = (id: string, text: string) => codex("item/completed", { item: { type: "agentMessage", id, text } });
    const delta = (id: string, text: string) => codex("item/agentMessage/delta", { itemId: id, delta: text });
    const many = (prefix: string) => Array.from({ length: 20 }, (_, i) => message(`${prefix}${i}`, "x"));
    const base = foldLines(newFoldState(), runningTurn("codex"), many("m"), NOW);
    // One copy gets "extra" and then twenty more items, burying it.
    const a = foldLines(newFoldState(), base, [message("extra", "A"), ...many("a")], NOW);
    // Another copy of the same turn puts "extra" somewhere else.
    const b = foldLines(newFoldState(), base, [message("other", "B"), message("extra", "B")], NOW);
    const a2 = foldLines(newFoldState(), a, [delta("extra", "+"), delta("m0", "+"), delta("new", "N")], NOW);
    expect(a2.items.filter((item) => item.id === "extra")).toEqual([{ kind: "text", id: "extra", text: "A+" }]);
    expect(a2.items[0]).toEqual({ kind: "text", id: "m0", text: "x+" });
    expect(a2.items).toHaveLength(42);
    expect(a2.items.at(-1)).toEqual({ kind: "text", id: "new", text: "N" });
    const b2 = fold(newFoldState(), b, delta("a5", "?"), NOW);
    expect(b2.items.map((item) => item.id)).toEqual([...b.items.map((item) => item.id), "a5"]);
    expect(fold(newFoldState(), b2, delta("extra", "!"), NOW).items.find((item) => item.id === "extra")).toEqual({ kind: "text", id: "extra", text: "B!" });
  });

  it("ignores lines of another provider's protocol", () => {
    const turn = runningTurn("codex");
    expect(fold(newFoldState(), turn, { type: "result", result: "x", subtype: "success" }, NOW)).toBe(turn);
    const agy = runningTurn("antigravity");
    expect(fold(newFoldState(), agy, codex("turn/completed", { turn: { status: "completed" } }), NOW)).toBe(agy);
  });
});

describe("suggested next prompts", () => {
  it.each([
    ["Run the tests", "Run the tests"],
    ['  "Add a dark mode"  ', "Add a dark mode"],
    ["“Ship it”", "Ship it"],
    ["", undefined],
    ['""', undefined],
    ["x".repeat(181), undefined],
    ["x".repeat(180), "x".repeat(180)],
    ["!rm -rf", undefined],
    ["/compact", undefined],
    ["`npm test`", undefined],
    ["two\nlines", undefined],
    ["tab\there", undefined],
    ["para\u2029graph", undefined],
    ["None", undefined],
    ["no suggestion.", undefined],
    ["N/A!", undefined],
    ["YES", undefined],
    ["No way", "No way"],
    [42, undefined],
  ])("%j → %j", (input, output) => {
    expect(cleanSuggestion(input)).toBe(output);
  });
});

describe("closing a turn at run end", () => {
  const tool = { kind: "tool" as const, id: "t", name: "Bash", input: {}, status: "running" as const };
  it.each([
    {
      name: "an exit without a final message fails",
      turn: {},
      exit: { code: 0, stderr: "" },
      want: { status: "error", error: "The agent closed before sending a result", exitCode: 0, endedAt: NOW },
    },
    {
      name: "the last six lines of the error output explain a failure",
      turn: {},
      exit: { code: 1, stderr: "\n1\n2\n3\n4\n5\n6\n7\n\n" },
      want: { status: "error", error: "2\n3\n4\n5\n6\n7", exitCode: 1 },
    },
    { name: "a signal-ended plain run", turn: {}, exit: { code: null, stderr: "  " }, want: { status: "error", error: "Process exited with code unknown", exitCode: null } },
    { name: "an exit code without output", turn: {}, exit: { code: 3, stderr: "" }, want: { status: "error", error: "Process exited with code 3" } },
    { name: "the provider's last problem comes first", run: { problem: "Rate limited" }, turn: {}, exit: { code: 1, stderr: "trace" }, want: { error: "Rate limited" } },
    { name: "the turn's own error stays", turn: { status: "error", error: "Boom", endedAt: 5 }, exit: { code: 0, stderr: "x" }, want: { status: "error", error: "Boom", endedAt: 5 } },
    { name: "a finished turn stays done", turn: { status: "done", endedAt: 7 }, exit: { code: 0, stderr: "warning" }, want: { status: "done", endedAt: 7, exitCode: 0 }, absent: ["error"] },
    { name: "a stopped run is stopped without an error", run: { stopping: true }, turn: {}, exit: { code: null, stderr: "killed" }, want: { status: "stopped" }, absent: ["error"] },
    { name: "a shell run's output counts as its result", run: { shell: true }, turn: { shell: true as const }, exit: { code: 0, stderr: "" }, want: { status: "done" }, absent: ["error"] },
    {
      name: "a manual compaction that finished completes",
      turn: { status: "done" as const, manualCompact: true as const, compaction: "running" as const },
      exit: { code: 0, stderr: "" },
      want: { compaction: "completed" },
    },
    { name: "a failed compaction is cleared", turn: { manualCompact: true as const, compaction: "running" as const }, exit: { code: 1, stderr: "" }, want: { status: "error" }, absent: ["compaction"] },
  ] as Array<{ name: string; run?: object; turn: Partial<Turn>; exit: { code: number | null; stderr: string }; want: object; absent?: string[] }>)("$name", ({ run, turn, exit, want, absent }) => {
    const state = newFoldState(run);
    const closed = finishTurn(state, runningTurn("claude", { items: [tool], ...turn }), exit, NOW);
    expect(closed).toMatchObject(want);
    for (const key of absent ?? []) expect(closed).not.toHaveProperty(key);
    const failedOrStopped = closed.status !== "done";
    expect(closed.items[0]).toMatchObject({ status: failedOrStopped ? "error" : "done" });
  });

  it("takes the usage from the run's records when the provider sent no total", () => {
    const run = newFoldState();
    const turn = foldLines(
      run,
      runningTurn("claude"),
      [
        ev({ type: "message_start", message: { id: "a", usage: { input_tokens: 10, output_tokens: 1 } } }),
        ev({ type: "message_delta", usage: { output_tokens: 5 } }),
        ev({ type: "message_start", message: { id: "b", usage: { input_tokens: 20, cache_read_input_tokens: 7, output_tokens: 3 } } }),
      ],
      NOW,
    );
    expect(finishTurn(run, turn, { code: 0, stderr: "" }, NOW)).toMatchObject({ usage: { input: 30, output: 8, cached: 7, total: 45 }, tokens: 45 });
  });
});
