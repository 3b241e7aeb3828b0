// The turn records of a thread's transcript belong to the agent engine; the shell keeps them in
// the store and writes them as threads/<id>.json, so it names them from there.

export type {
  BrowserStatusItem,
  PendingRequest,
  Question,
  TextItem,
  ThinkingItem,
  TokenUsage,
  ToolItem,
  Turn,
  TurnItem,
  TurnStatus,
} from "../../agents/types";
