// Folding Claude Code's stream-JSON messages (and the driver's synthetic catalogue line).
// Text and thinking arrive twice, streamed as deltas and again in the complete `assistant`
// message; the complete copy is used only for messages that did not stream.

import { familyVersionOfId, readClaudeCatalog } from "../../shell/claudeModels";
import type { TurnDraft } from "./draft";
import { closeTools, freshId, putRequest, removeRequest, type RunFoldState } from "./runState";
import { isBlank, isObject, numberOf, objectOf, pretty, textOf, type JsonObject } from "../../lib/json";
import { mergeWindows, readClaudeLimits } from "../models/limits";
import { normaliseQuestions } from "./questions";
import { contentText } from "../../lib/text";
import type { AllowanceOffer, PendingRequest, TextItem, ThinkingItem, ToolItem, Turn } from "../../shell/workspace/turnRecords";
import { claudeUsageFields, readUsage, sumUsage } from "../../shell/usage/tokens";

const MAX_SUGGESTION = 180;
const NON_ANSWERS = /^(?:null|none|n\/a|no suggestion|yes|no)[.!]?$/i;

/** A suggested next prompt worth offering, or undefined. */
export function cleanSuggestion(value: unknown): string | undefined {
  const raw = textOf(value);
  if (raw === undefined) return undefined;
  let text = raw.trim();
  if (text.length >= 2 && (text[0] === '"' || text[0] === "“") && (text.endsWith('"') || text.endsWith("”"))) text = text.slice(1, -1);
  if (text === "" || text.length > MAX_SUGGESTION) return undefined;
  if (text[0] === "!" || text[0] === "/" || text[0] === "`") return undefined;
  if (/[\p{Cc}\u2028\u2029]/u.test(text)) return undefined;
  if (NON_ANSWERS.test(text)) return undefined;
  return text;
}

export function readAllowance(value: unknown): AllowanceOffer | undefined {
  if (!isObject(value)) return undefined;
  const { access, key, label, provider } = value;
  if (typeof access !== "string" || typeof key !== "string" || typeof label !== "string" || typeof provider !== "string") return undefined;
  return { access, key, label, provider };
}

function permissionRequest(turn: Turn, message: JsonObject): PendingRequest | undefined {
  const request = objectOf(message.request);
  const id = textOf(message.request_id);
  if (!request || request.subtype !== "can_use_tool" || id === undefined) return undefined;
  const tool = textOf(request.tool_name) ?? "tool";
  const input = objectOf(request.input) ?? {};
  const card: PendingRequest = { id, runId: turn.id, tool, title: "" };
  const reason = textOf(request.description);
  if (reason !== undefined) card.reason = reason;
  if (tool === "AskUserQuestion") {
    card.title = "Claude has a question";
    const questions = normaliseQuestions(input.questions, "position");
    if (questions) card.questions = questions;
  } else if (tool === "Bash") {
    card.title = "Run this command?";
    card.detail = textOf(input.command) ?? pretty(input);
  } else {
    card.title = `Allow Claude to use ${tool}?`;
    card.detail = pretty(input);
  }
  const allowance = readAllowance(message.brindlexAllowance);
  if (allowance) card.allowance = allowance;
  return card;
}

function foldSystem(run: RunFoldState, draft: TurnDraft, message: JsonObject): void {
  switch (message.subtype) {
    case "status":
      if (message.status === "compacting") draft.set("compaction", "running");
      else if (message.status == null && draft.turn.compaction === "running") draft.unset("compaction");
      return;
    case "compact_boundary":
      draft.set("compaction", "completed");
      draft.unset("contextWindow");
      run.compactUsageCount = run.usage.size;
      return;
    case "init": {
      const session = textOf(message.session_id);
      if (session !== undefined) draft.set("sessionId", session);
      if (Array.isArray(message.slash_commands)) run.commands = message.slash_commands.filter((c): c is string => typeof c === "string");
      const model = textOf(message.model);
      if (model !== undefined) {
        const learned = familyVersionOfId(model);
        if (learned) run.versions = { ...run.versions, [learned.family]: learned.version };
        draft.set("resolvedModel", model);
      }
      return;
    }
  }
}

function recordUsage(run: RunFoldState, key: string, usage: unknown): void {
  const record = readUsage(usage);
  if (record) run.usage.set(key, record);
}

function foldStreamEvent(run: RunFoldState, draft: TurnDraft, event: JsonObject): void {
  switch (event.type) {
    case "message_start": {
      const message = objectOf(event.message);
      run.msgId = textOf(message?.id) ?? freshId(run, draft.turn.id);
      run.blocks = new Map();
      recordUsage(run, run.msgId, message?.usage);
      return;
    }
    case "message_delta": {
      const delta = objectOf(event.usage);
      if (!delta || run.msgId === undefined) return;
      const previous = run.usage.get(run.msgId);
      recordUsage(run, run.msgId, { ...(previous ? claudeUsageFields(previous) : {}), ...delta });
      return;
    }
    case "content_block_start": {
      const index = numberOf(event.index);
      const block = objectOf(event.content_block);
      const msgId = run.msgId;
      if (index === undefined || !block || msgId === undefined) return;
      const id = `${msgId}:${index}`;
      if (block.type === "text") {
        draft.put({ kind: "text", id, text: textOf(block.text) ?? "" });
        run.streamed.add(msgId);
        run.blocks.set(index, id);
      } else if (block.type === "thinking") {
        draft.put({ kind: "thinking", id, text: textOf(block.thinking) ?? "" });
        run.streamed.add(`${msgId}:thinking`);
        run.blocks.set(index, id);
      } else if (block.type === "tool_use" || block.type === "server_tool_use") {
        const toolId = textOf(block.id);
        if (toolId === undefined) return;
        draft.put({ kind: "tool", id: toolId, name: textOf(block.name) ?? "tool", input: {}, inputRaw: "", status: "running" });
        run.blocks.set(index, toolId);
      }
      return;
    }
    case "content_block_delta": {
      const index = numberOf(event.index);
      const delta = objectOf(event.delta);
      const id = index === undefined ? undefined : run.blocks.get(index);
      if (id === undefined || !delta) return;
      const at = draft.indexOf(id);
      if (at < 0) return;
      const kind = draft.turn.items[at].kind;
      if (delta.type === "text_delta" && kind === "text") {
        const text = textOf(delta.text);
        if (text) (draft.mutable(at) as TextItem).text += text;
      } else if (delta.type === "thinking_delta" && kind === "thinking") {
        const text = textOf(delta.thinking);
        if (text) (draft.mutable(at) as ThinkingItem).text += text;
      } else if (delta.type === "input_json_delta" && kind === "tool") {
        const part = textOf(delta.partial_json);
        if (part) {
          const tool = draft.mutable(at) as ToolItem;
          tool.inputRaw = (tool.inputRaw ?? "") + part;
        }
      }
      return;
    }
    case "content_block_stop": {
      const index = numberOf(event.index);
      const id = index === undefined ? undefined : run.blocks.get(index);
      const at = id === undefined ? -1 : draft.indexOf(id);
      if (at < 0) return;
      const item = draft.turn.items[at];
      if (item.kind !== "tool" || !item.inputRaw) return;
      try {
        const parsed: unknown = JSON.parse(item.inputRaw);
        if (isObject(parsed)) (draft.mutable(at) as ToolItem).input = parsed;
      } catch {
        // Input that does not parse keeps what the tool had.
      }
      return;
    }
  }
}

function foldAssistant(run: RunFoldState, draft: TurnDraft, message: JsonObject): void {
  const id = textOf(message.id) ?? run.msgId ?? freshId(run, draft.turn.id);
  const usage = readUsage(message.usage);
  if (usage) {
    const recorded = run.usage.get(id);
    if (!recorded || usage.total >= recorded.total) run.usage.set(id, usage);
  }
  if (!Array.isArray(message.content)) return;
  message.content.forEach((block: unknown, n: number) => {
    if (!isObject(block)) return;
    if (block.type === "text") {
      const text = textOf(block.text);
      if (text && !run.streamed.has(id)) draft.put({ kind: "text", id: `${id}:full:${n}`, text });
    } else if (block.type === "thinking") {
      const text = textOf(block.thinking);
      if (text && !run.streamed.has(`${id}:thinking`)) draft.put({ kind: "thinking", id: `${id}:full:${n}`, text });
    } else if (block.type === "tool_use" || block.type === "server_tool_use") {
      const toolId = textOf(block.id);
      if (toolId === undefined) return;
      const input = objectOf(block.input);
      const at = draft.indexOf(toolId);
      if (at >= 0 && draft.turn.items[at].kind === "tool") {
        const tool = draft.mutable(at) as ToolItem;
        if (input) tool.input = input;
        delete tool.inputRaw;
      } else {
        draft.put({ kind: "tool", id: toolId, name: textOf(block.name) ?? "tool", input: input ?? {}, status: "running" });
      }
    }
  });
}

// The calls of a tool-result line that the person turned down: Claude Code says so beside the
// results ("permission_decision" "reject").
function rejectedCalls(line: JsonObject): Set<string> {
  const rejected = new Set<string>();
  if (!Array.isArray(line.tool_result_meta)) return rejected;
  for (const meta of line.tool_result_meta) {
    const id = isObject(meta) ? textOf(meta.id) : undefined;
    if (id !== undefined && objectOf(meta.permission_decision)?.decision === "reject") rejected.add(id);
  }
  return rejected;
}

function markDeclined(draft: TurnDraft, id: string | undefined): void {
  const at = id === undefined ? -1 : draft.indexOf(id);
  if (at < 0 || draft.turn.items[at].kind !== "tool") return;
  const tool = draft.mutable(at) as ToolItem;
  tool.outcome = "declined";
  if (tool.status === "running") tool.status = "error";
}

function foldUser(run: RunFoldState, draft: TurnDraft, message: JsonObject, line: JsonObject): void {
  if (!Array.isArray(message.content)) return;
  run.refresh = true;
  const rejected = rejectedCalls(line);
  for (const block of message.content) {
    if (!isObject(block) || block.type !== "tool_result") continue;
    const id = textOf(block.tool_use_id);
    const at = id === undefined ? -1 : draft.indexOf(id);
    if (at < 0 || draft.turn.items[at].kind !== "tool") continue;
    const tool = draft.mutable(at) as ToolItem;
    tool.result = contentText(block.content);
    tool.isError = block.is_error === true;
    tool.status = tool.isError ? "error" : "done";
    if (id !== undefined && rejected.has(id)) tool.outcome = "declined";
  }
}

function hasText(turn: Turn): boolean {
  return turn.items.some((item) => item.kind === "text" && !isBlank(item.text));
}

function contextCapacity(modelUsage: unknown, model: string | undefined): number | undefined {
  if (!isObject(modelUsage)) return undefined;
  const keys = Object.keys(modelUsage);
  const entry = objectOf(model !== undefined && model in modelUsage ? modelUsage[model] : keys.length === 1 ? modelUsage[keys[0]] : undefined);
  const capacity = numberOf(entry?.contextWindow);
  return capacity !== undefined && capacity > 0 ? capacity : undefined;
}

function foldResult(run: RunFoldState, draft: TurnDraft, message: JsonObject, now: number): void {
  const session = textOf(message.session_id);
  if (session !== undefined) draft.set("sessionId", session);
  const subtype = message.subtype;
  const failed = message.is_error === true || (subtype != null && subtype !== "success");
  const stopped = run.stopping === true;
  const text = textOf(message.result) || run.problem;
  if (!failed && text !== undefined && !isBlank(text) && !hasText(draft.turn)) {
    draft.put({ kind: "text", id: freshId(run, draft.turn.id), text });
  }
  const usage = readUsage(message.usage) ?? sumUsage(run.usage.values());
  if (usage) {
    draft.set("usage", usage);
    draft.set("tokens", usage.total);
  }
  if (Array.isArray(message.permission_denials)) {
    const denials = [...(draft.turn.denials ?? [])];
    for (const denial of message.permission_denials) {
      const tool = isObject(denial) ? textOf(denial.tool_name) : undefined;
      if (tool !== undefined && !denials.includes(tool)) denials.push(tool);
      if (isObject(denial)) markDeclined(draft, textOf(denial.tool_use_id));
    }
    if (denials.length > (draft.turn.denials?.length ?? 0)) draft.set("denials", denials);
  }
  draft.set("status", stopped ? "stopped" : failed ? "error" : "done");
  if (failed && !stopped) {
    const error = text ? text : textOf(subtype);
    if (error !== undefined) draft.set("error", error);
  }
  const cost = numberOf(message.total_cost_usd);
  if (cost !== undefined) {
    const previous = run.previousCost;
    draft.set("costUsd", previous !== undefined && previous <= cost ? cost - previous : cost);
    draft.set("sessionCostUsd", cost);
  }
  if (run.usage.size > run.compactUsageCount) {
    let last: number | undefined;
    for (const record of run.usage.values()) last = record.total;
    const capacity = contextCapacity(message.modelUsage, draft.turn.resolvedModel);
    if (last !== undefined && capacity !== undefined) draft.set("contextWindow", { used: last, capacity });
  }
  draft.set("endedAt", now);
  closeTools(draft, failed || stopped ? "error" : "done");
}

export function foldClaude(run: RunFoldState, draft: TurnDraft, message: JsonObject, now: number): void {
  switch (message.type) {
    case "prompt_suggestion": {
      const suggestion = cleanSuggestion(message.suggestion);
      if (suggestion !== undefined) draft.set("promptSuggestion", suggestion);
      return;
    }
    case "control_request": {
      const card = permissionRequest(draft.turn, message);
      if (card) putRequest(run, card);
      return;
    }
    case "control_cancel_request":
      removeRequest(run, message.request_id);
      return;
    case "brindlex_catalog": {
      const catalog = readClaudeCatalog(message.models);
      run.catalog = catalog.models;
      if (Object.keys(catalog.versions).length > 0) run.versions = { ...run.versions, ...catalog.versions };
      if (Array.isArray(message.commands)) {
        run.commands = message.commands.flatMap((c: unknown) => (isObject(c) && typeof c.name === "string" ? [c.name] : []));
      }
      return;
    }
  }
  // A sub-agent's traffic belongs to its Task tool, not to the turn.
  if (message.parent_tool_use_id != null) return;
  switch (message.type) {
    case "system":
      foldSystem(run, draft, message);
      return;
    case "rate_limit_event": {
      const windows = readClaudeLimits(message.rate_limit_info, now);
      if (windows.length > 0) run.windows = mergeWindows(run.windows ?? [], windows, now, true);
      return;
    }
    case "stream_event": {
      const event = objectOf(message.event);
      if (event) foldStreamEvent(run, draft, event);
      return;
    }
    case "assistant": {
      const inner = objectOf(message.message);
      // Claude Code's own message about a request the model service refused: the turn's error
      // (the result repeats it), not a reply.
      if (inner && message.is_api_error_message === true) {
        const text = Array.isArray(inner.content)
          ? inner.content.flatMap((block: unknown) => (isObject(block) && typeof block.text === "string" ? [block.text] : [])).join("\n")
          : "";
        if (text.trim() !== "") run.problem = text;
        return;
      }
      if (inner) foldAssistant(run, draft, inner);
      return;
    }
    case "user": {
      const inner = objectOf(message.message);
      if (inner) foldUser(run, draft, inner, message);
      return;
    }
    case "result":
      foldResult(run, draft, message, now);
      return;
  }
}
