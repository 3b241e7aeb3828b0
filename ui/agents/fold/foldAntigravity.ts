// Folding Antigravity's output lines: an `init`, one `step_update` per change of a step (tool
// calls, thinking and text deltas), and a final `result`.

import type { TurnDraft } from "./draft";
import { isBlank, objectOf, textOf, type JsonObject } from "../../lib/json";
import { closeTools, type RunFoldState } from "./runState";
import { contentText } from "../../lib/text";
import type { TextItem, ThinkingItem, ToolItem, ToolStatus } from "../../shell/workspace/turnRecords";
import { readUsage, sumUsage } from "../../shell/usage/tokens";

function stepStatus(state: unknown): ToolStatus {
  const upper = typeof state === "string" ? state.toUpperCase() : "";
  if (upper === "DONE") return "done";
  if (upper === "ACTIVE" || upper === "PENDING") return "running";
  return "error";
}

function stepIndex(value: unknown): string | undefined {
  if (typeof value === "number" && Number.isInteger(value) && value >= 0) return String(value);
  if (typeof value === "string" && value !== "") return value;
  return undefined;
}

function appendDelta(draft: TurnDraft, id: string, kind: "text" | "thinking", delta: string, createWhen: boolean): void {
  const at = draft.indexOf(id);
  if (at < 0) {
    if (createWhen) draft.put({ kind, id, text: delta });
    return;
  }
  if (draft.turn.items[at].kind !== kind) return;
  (draft.mutable(at) as TextItem | ThinkingItem).text += delta;
}

function foldStep(run: RunFoldState, draft: TurnDraft, step: JsonObject): void {
  const session = textOf(step.conversation_id);
  if (session !== undefined) draft.set("sessionId", session);
  if (step.step_type === "user_input") return;
  const index = stepIndex(step.step_index);
  if (index === undefined) return;
  const key = `agy:${index}`;
  const usage = readUsage(step.usage);
  if (usage) run.usage.set(key, usage);
  const toolName = textOf(step.tool_name);
  if (step.step_type === "tool" || toolName) {
    const info = objectOf(step.tool_info) ?? {};
    const previous = draft.find(key);
    const before = previous?.kind === "tool" ? previous : undefined;
    const status = stepStatus(step.state);
    const tool: ToolItem = {
      ...before,
      kind: "tool",
      id: key,
      name: toolName || textOf(info.name) || "tool",
      input: objectOf(info.parameters) ?? before?.input ?? {},
      status,
    };
    if (info.output != null) tool.result = contentText(info.output);
    else if (info.error != null) tool.result = contentText(info.error);
    draft.put(tool);
    if (status !== "running") run.refresh = true;
    return;
  }
  const thinking = textOf(step.thinking_delta);
  if (thinking) appendDelta(draft, `${key}:think`, "thinking", thinking, true);
  const text = textOf(step.text_delta);
  if (text) appendDelta(draft, key, "text", text, !isBlank(text));
}

function foldResult(run: RunFoldState, draft: TurnDraft, result: JsonObject, now: number): void {
  const session = textOf(result.conversation_id);
  if (session !== undefined) draft.set("sessionId", session);
  const usage = readUsage(result.usage) ?? sumUsage(run.usage.values());
  const status = textOf(result.status);
  const success = status?.toUpperCase() === "SUCCESS";
  const response = textOf(result.response);
  if (response && !draft.turn.items.some((item) => item.kind === "text")) draft.put({ kind: "text", id: "agy:final", text: response });
  const stopped = run.stopping === true;
  draft.set("status", stopped ? "stopped" : success ? "done" : "error");
  if (!success && !stopped) {
    const error = textOf(result.error) ?? textOf(objectOf(result.error)?.message) ?? status;
    if (error) draft.set("error", error);
  }
  if (usage) {
    draft.set("usage", usage);
    draft.set("tokens", usage.total);
  }
  draft.set("endedAt", now);
  closeTools(draft, success && !stopped ? "done" : "error");
}

export function foldAntigravity(run: RunFoldState, draft: TurnDraft, message: JsonObject, now: number): void {
  switch (message.event) {
    case "init": {
      const session = textOf(message.conversation_id);
      if (session !== undefined) draft.set("sessionId", session);
      const model = textOf(objectOf(message.init)?.model);
      if (model) draft.set("resolvedModel", model);
      return;
    }
    case "step_update": {
      const step = objectOf(message.step_update);
      if (step) foldStep(run, draft, step);
      return;
    }
    case "result": {
      const result = objectOf(message.result);
      if (result) foldResult(run, draft, result, now);
      return;
    }
  }
}
