// The records of the browser commands: an action for the native tabs, and the result of an
// agent's browser tool call that the interface answers.

/**
 * An action for a browser tab: the tab's `id` and the operation `op`, with the members that
 * operation reads ("url" for "go", the text to fill …), which travel unchanged.
 */
export interface BrowserAction {
  id: string;
  op: string;
  [member: string]: unknown;
}

/** One part of a tool result: a text, or a JPEG as Base64. */
export type ToolContent = { type: "text"; text: string } | { type: "image"; mimeType: "image/jpeg"; data: string };

/** `browser_reply`'s result, as the tool server passes it to the agent. */
export interface ToolResult {
  content: ToolContent[];
  isError?: boolean;
}
