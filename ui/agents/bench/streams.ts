// Synthetic but protocol-shaped runs for the fold benchmark: a Claude Code stream (thinking,
// text deltas, a streamed tool call and its result per message) and a Codex turn (reasoning,
// a command with streamed output, a streamed reply and token reports per step).

export const LINES = 100_000;

export function claudeLines(): string[] {
  const lines: string[] = [];
  const ev = (event: object) => JSON.stringify({ type: "stream_event", event, parent_tool_use_id: null, session_id: "s", uuid: "u" });
  for (let m = 0; lines.length < LINES; m++) {
    const id = `msg_${m}`;
    lines.push(ev({ type: "message_start", message: { id, usage: { input_tokens: 1200, cache_read_input_tokens: 30000, output_tokens: 1 } } }));
    lines.push(ev({ type: "content_block_start", index: 0, content_block: { type: "thinking", thinking: "" } }));
    for (let d = 0; d < 20; d++) lines.push(ev({ type: "content_block_delta", index: 0, delta: { type: "thinking_delta", thinking: "Considering the next step carefully. " } }));
    lines.push(ev({ type: "content_block_stop", index: 0 }));
    lines.push(ev({ type: "content_block_start", index: 1, content_block: { type: "text", text: "" } }));
    for (let d = 0; d < 60; d++) lines.push(ev({ type: "content_block_delta", index: 1, delta: { type: "text_delta", text: "Streaming a few words of the reply " } }));
    lines.push(ev({ type: "content_block_stop", index: 1 }));
    lines.push(ev({ type: "content_block_start", index: 2, content_block: { type: "tool_use", id: `toolu_${m}`, name: "Edit", input: {} } }));
    for (const part of ['{"file_path":"src/', `f${m}.ts","old_string":"a",`, '"new_string":"b"}']) lines.push(ev({ type: "content_block_delta", index: 2, delta: { type: "input_json_delta", partial_json: part } }));
    lines.push(ev({ type: "content_block_stop", index: 2 }));
    lines.push(JSON.stringify({ type: "assistant", parent_tool_use_id: null, message: { id, content: [{ type: "tool_use", id: `toolu_${m}`, name: "Edit", input: { file_path: `src/f${m}.ts` } }] } }));
    lines.push(ev({ type: "message_delta", delta: { stop_reason: "tool_use" }, usage: { output_tokens: 420 } }));
    lines.push(JSON.stringify({ type: "user", parent_tool_use_id: null, message: { role: "user", content: [{ type: "tool_result", tool_use_id: `toolu_${m}`, content: "The file was updated." }] } }));
  }
  lines.length = LINES - 1;
  lines.push(JSON.stringify({ type: "result", subtype: "success", is_error: false, result: "Done", session_id: "s", total_cost_usd: 1.5 }));
  return lines;
}

export function codexLines(): string[] {
  const lines: string[] = [];
  const n = (method: string, params: object) => JSON.stringify({ method, params: { threadId: "th", turnId: "t", ...params } });
  for (let i = 0; lines.length < LINES; i++) {
    lines.push(n("item/started", { startedAtMs: i, item: { type: "reasoning", id: `r${i}`, summary: [], content: [] } }));
    for (let d = 0; d < 10; d++) lines.push(n("item/reasoning/summaryTextDelta", { itemId: `r${i}`, delta: "Thinking it through. ", summaryIndex: 0 }));
    lines.push(n("item/started", { startedAtMs: i, item: { type: "commandExecution", id: `c${i}`, command: "npm test", cwd: "/p", status: "inProgress", commandActions: [] } }));
    for (let d = 0; d < 30; d++) lines.push(n("item/commandExecution/outputDelta", { itemId: `c${i}`, delta: "PASS src/some/test/file.test.ts (12 tests)\n" }));
    lines.push(n("item/completed", { completedAtMs: i, item: { type: "commandExecution", id: `c${i}`, command: "npm test", cwd: "/p", status: "completed", exitCode: 0, commandActions: [] } }));
    lines.push(n("item/started", { startedAtMs: i, item: { type: "agentMessage", id: `m${i}`, text: "" } }));
    for (let d = 0; d < 50; d++) lines.push(n("item/agentMessage/delta", { itemId: `m${i}`, delta: "Streaming a few words " }));
    lines.push(n("item/completed", { completedAtMs: i, item: { type: "agentMessage", id: `m${i}`, text: "Streaming a few words ".repeat(50) } }));
    lines.push(n("thread/tokenUsage/updated", { tokenUsage: { total: { inputTokens: 1000 * i, cachedInputTokens: 0, outputTokens: 100 * i, reasoningOutputTokens: 0, totalTokens: 1100 * i }, last: { inputTokens: 1000, cachedInputTokens: 0, outputTokens: 100, reasoningOutputTokens: 0, totalTokens: 1100 }, modelContextWindow: 272000 } }));
  }
  lines.length = LINES - 1;
  lines.push(n("turn/completed", { turn: { id: "t", status: "completed", items: [] } }));
  return lines;
}
