// Folding Codex app-server notifications and relayed server requests (and the driver's
// synthetic session line). Codex names its items itself, so every item folds by its own id.

import { COMMAND_OUTPUT_LIMIT, type TurnDraft } from "./draft";
import { readAllowance } from "./foldClaude";
import { isObject, numberOf, objectOf, pretty, textOf, type JsonObject } from "../../lib/json";
import { mergeWindows, readCodexLimits } from "../models/limits";
import { browserCompleteTitle } from "../../shell/workspace/normalise";
import { normaliseQuestions } from "./questions";
import { closeTools, putRequest, removeRequest, type RunFoldState } from "./runState";
import { contentText } from "../../lib/text";
import type { PendingRequest, TextItem, ThinkingItem, ToolItem, ToolOutcome, ToolStatus, TurnItem } from "../../shell/workspace/turnRecords";
import { readUsage, usageSince } from "../../shell/usage/tokens";

const FAILED_STATES = new Set(["failed", "declined", "cancelled"]);
// Items that never ran: a declined approval, or a call cancelled before it started.
const NOT_RUN: Record<string, ToolOutcome> = { declined: "declined", cancelled: "cancelled" };

function capOutput(text: string): string {
  return text.length > COMMAND_OUTPUT_LIMIT ? text.slice(-COMMAND_OUTPUT_LIMIT) : text;
}

function nonEmpty(value: unknown): string | undefined {
  const text = textOf(value);
  return text ? text : undefined;
}

function copyDefined(source: JsonObject, keys: readonly string[]): Record<string, unknown> {
  const copy: Record<string, unknown> = {};
  for (const key of keys) if (source[key] !== undefined) copy[key] = source[key];
  return copy;
}

function toolOf(draft: TurnDraft, id: string): ToolItem | undefined {
  const item = draft.find(id);
  return item?.kind === "tool" ? item : undefined;
}

/** Folds one Codex thread item; `completed` is true for `item/completed`. */
export function foldCodexItem(run: RunFoldState, draft: TurnDraft, item: JsonObject, completed: boolean): void {
  const id = textOf(item.id);
  if (id === undefined || id === "") return;
  const type = item.type;
  if (type === "agentMessage" || type === "plan") {
    const previous = draft.find(id);
    const text = nonEmpty(item.text) ?? (previous && previous.kind !== "tool" ? previous.text : "");
    const title = completed && type === "agentMessage" ? browserCompleteTitle(text) : undefined;
    draft.put(title !== undefined ? { kind: "browserStatus", id, text: title } : { kind: "text", id, text });
    return;
  }
  if (type === "reasoning") {
    const summary = Array.isArray(item.summary)
      ? item.summary.flatMap((s: unknown) => (typeof s === "string" ? [s] : isObject(s) && typeof s.text === "string" ? [s.text] : [])).join("\n")
      : "";
    if (summary !== "") draft.put({ kind: "thinking", id, text: summary });
    return;
  }
  let name: string;
  let input: Record<string, unknown>;
  let result: string | undefined;
  switch (type) {
    case "commandExecution":
      name = "Bash";
      input = copyDefined(item, ["command", "cwd", "exitCode"]);
      if (typeof item.aggregatedOutput === "string") result = capOutput(item.aggregatedOutput);
      run.refresh = true;
      break;
    case "fileChange":
      name = "fileChange";
      input = { changes: item.changes };
      run.refresh = true;
      break;
    case "webSearch":
      name = "WebSearch";
      input = { query: nonEmpty(item.query) ?? textOf(objectOf(item.action)?.query) };
      break;
    case "mcpToolCall":
    case "dynamicToolCall": {
      const server = textOf(item.server);
      const tool = textOf(item.tool);
      name = server !== undefined ? `mcp__${server}__${tool ?? ""}` : tool || "Tool";
      input = objectOf(item.arguments) ?? {};
      const error = objectOf(item.error);
      const outcome = objectOf(item.result);
      if (error?.message != null) result = contentText(error.message);
      else if (outcome?.content != null) result = contentText(outcome.content);
      else if (item.contentItems != null) result = contentText(item.contentItems);
      break;
    }
    case "collabAgentToolCall":
      name = "Agent";
      input = { description: item.tool, prompt: item.prompt };
      if (item.agentsStates != null) result = contentText(item.agentsStates);
      break;
    case "imageView":
      name = "Read";
      input = { path: item.path };
      break;
    default:
      return;
  }
  const failed =
    (typeof item.status === "string" && FAILED_STATES.has(item.status)) ||
    item.success === false ||
    (numberOf(item.exitCode) !== undefined && item.exitCode !== 0);
  const status: ToolStatus = failed ? "error" : completed ? "done" : "running";
  const previous = toolOf(draft, id);
  const tool: ToolItem = { ...previous, kind: "tool", id, name, input, status };
  if (result !== undefined) tool.result = result;
  const outcome = typeof item.status === "string" ? NOT_RUN[item.status] : undefined;
  if (outcome) tool.outcome = outcome;
  draft.put(tool);
}

function appendText(draft: TurnDraft, id: string, kind: "text" | "thinking", delta: string): void {
  const at = draft.indexOf(id);
  if (at < 0) {
    draft.put({ kind, id, text: delta });
    return;
  }
  if (draft.turn.items[at].kind !== kind) return;
  (draft.mutable(at) as TextItem | ThinkingItem).text += delta;
}

function changedPaths(item: TurnItem | undefined): string[] {
  if (item?.kind !== "tool" || !Array.isArray(item.input.changes)) return [];
  return item.input.changes.flatMap((c: unknown) => (isObject(c) && typeof c.path === "string" ? [c.path] : []));
}

function serverRequest(draft: TurnDraft, method: string, message: JsonObject, params: JsonObject): PendingRequest | undefined {
  const id = message.id;
  if (typeof id !== "string" && typeof id !== "number") return undefined;
  const card: PendingRequest = { id, runId: draft.turn.id, title: "" };
  const reason = textOf(params.reason);
  if (reason !== undefined) card.reason = reason;
  switch (method) {
    case "item/tool/requestUserInput": {
      card.title = "Codex has a question";
      const questions = normaliseQuestions(params.questions, "own");
      if (questions) card.questions = questions;
      break;
    }
    case "item/permissions/requestApproval":
      card.title = "Allow extra access for this turn?";
      if (params.permissions !== undefined) card.detail = pretty(params.permissions);
      break;
    case "item/fileChange/requestApproval": {
      const root = textOf(params.grantRoot);
      if (root !== undefined) {
        card.title = "Allow writes in this folder?";
        card.detail = root;
      } else {
        card.title = "Apply these edits?";
        const itemId = textOf(params.itemId);
        const paths = itemId === undefined ? [] : changedPaths(draft.find(itemId));
        if (paths.length > 0) card.detail = paths.join("\n");
      }
      break;
    }
    case "item/commandExecution/requestApproval": {
      card.title = params.kind === "writeStdin" ? "Send this input?" : "Run this command?";
      const lines: string[] = [];
      const cwd = textOf(params.cwd);
      const command = textOf(params.command);
      if (cwd !== undefined) lines.push(cwd);
      if (command !== undefined) lines.push(command);
      if (params.additionalPermissions != null) lines.push(pretty(params.additionalPermissions));
      if (params.networkApprovalContext != null) lines.push(pretty(params.networkApprovalContext));
      if (lines.length > 0) card.detail = lines.join("\n");
      const decisions = params.availableDecisions;
      card.canAccept = !Array.isArray(decisions) || decisions.includes("accept");
      const allowance = readAllowance(message.brindlexAllowance);
      if (allowance) card.allowance = allowance;
      break;
    }
  }
  return card;
}

export function foldCodex(run: RunFoldState, draft: TurnDraft, message: JsonObject, now: number): void {
  const method = textOf(message.method);
  if (method === undefined) return;
  const params = objectOf(message.params) ?? {};
  switch (method) {
    case "brindlex/session": {
      const session = textOf(params.threadId);
      if (session !== undefined) draft.set("sessionId", session);
      const model = nonEmpty(params.model) ?? nonEmpty(draft.turn.model);
      if (model !== undefined) draft.set("resolvedModel", model);
      const effort = nonEmpty(draft.turn.effort) ?? nonEmpty(params.effort);
      if (effort !== undefined) draft.set("effort", effort);
      return;
    }
    case "model/rerouted": {
      const model = nonEmpty(params.toModel);
      if (model !== undefined) draft.set("resolvedModel", model);
      return;
    }
    case "account/rateLimits/updated": {
      const windows = readCodexLimits(params, now);
      if (windows.length > 0) run.windows = mergeWindows(run.windows ?? [], windows, now, true);
      return;
    }
    case "thread/tokenUsage/updated": {
      const report = objectOf(params.tokenUsage);
      if (!report) return;
      const total = readUsage(report.total);
      const last = readUsage(report.last);
      const capacity = numberOf(report.modelContextWindow);
      const window = capacity && last ? { used: last.total, capacity } : undefined;
      if (window) draft.set("contextWindow", window);
      if (!total) return;
      const usage = usageSince(total, run.previousTotal);
      draft.set("usage", usage);
      draft.set("tokens", usage.total);
      draft.set("sessionTotal", total);
      return;
    }
    case "item/started":
    case "item/completed": {
      const item = objectOf(params.item);
      if (!item) return;
      const completed = method === "item/completed";
      if (item.type === "contextCompaction") {
        const wasRunning = draft.turn.compaction === "running";
        draft.set("compaction", completed ? "completed" : "running");
        if (!completed || !wasRunning) draft.unset("contextWindow");
        return;
      }
      foldCodexItem(run, draft, item, completed);
      return;
    }
    case "item/fileChange/patchUpdated":
      foldCodexItem(run, draft, { type: "fileChange", id: params.itemId, changes: params.changes }, false);
      return;
    case "item/agentMessage/delta":
    case "item/plan/delta":
    case "item/reasoning/summaryTextDelta": {
      const id = textOf(params.itemId);
      const delta = textOf(params.delta);
      if (!id || delta === undefined) return;
      appendText(draft, id, method === "item/reasoning/summaryTextDelta" ? "thinking" : "text", delta);
      return;
    }
    case "item/commandExecution/outputDelta": {
      const id = textOf(params.itemId);
      const delta = textOf(params.delta);
      const at = id ? draft.indexOf(id) : -1;
      if (at < 0 || !delta || draft.turn.items[at].kind !== "tool") return;
      const tool = draft.mutable(at) as ToolItem;
      tool.result = (tool.result ?? "") + delta;
      draft.capLater(tool.id);
      return;
    }
    case "turn/plan/updated": {
      const steps = Array.isArray(params.plan) ? params.plan : [];
      const todos = steps.flatMap((step: unknown) =>
        isObject(step) ? [{ content: step.step, status: step.status === "inProgress" ? "in_progress" : step.status }] : [],
      );
      draft.put({ kind: "tool", id: "codex:plan", name: "TodoWrite", status: "done", input: { todos } });
      return;
    }
    case "item/commandExecution/requestApproval":
    case "item/fileChange/requestApproval":
    case "item/permissions/requestApproval":
    case "item/tool/requestUserInput": {
      const card = serverRequest(draft, method, message, params);
      if (card) putRequest(run, card);
      return;
    }
    case "serverRequest/resolved":
      removeRequest(run, params.requestId);
      return;
    case "error": {
      if (params.willRetry === true) return;
      const text = textOf(objectOf(params.error)?.message);
      if (text !== undefined) run.problem = text;
      return;
    }
    case "turn/completed": {
      const turn = objectOf(params.turn);
      const status = turn?.status;
      const interrupted = run.stopping === true || status === "interrupted";
      const failed = status !== "completed";
      draft.set("status", interrupted ? "stopped" : failed ? "error" : "done");
      if (failed && !interrupted) {
        draft.set("error", nonEmpty(objectOf(turn?.error)?.message) ?? run.problem ?? "Codex couldn’t finish this turn");
      }
      draft.set("endedAt", now);
      closeTools(draft, failed || interrupted ? "error" : "done");
      return;
    }
  }
}
