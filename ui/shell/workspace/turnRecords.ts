// Records of the agent engine: a turn and its items as the thread view shows them and the
// transcript file stores them, the request cards, questions, quotes and the limit windows that
// folding hands over to the runtime. Stored records keep absent fields out of the JSON. The
// agent engine writes them; the shell keeps them in the store and writes them as
// threads/<id>.json, and the other areas read them from here.

export type AgentProvider = "claude" | "codex" | "antigravity";
export type AccessLevel = "plan" | "edits" | "auto" | "full";
export type TurnStatus = "running" | "done" | "error" | "stopped";
export type ToolStatus = "running" | "done" | "error";
export type ToolOutcome = "declined" | "cancelled";

/** A usage record read from any provider; every field but `total` may be missing. */
export interface TokenUsage {
  input?: number;
  output?: number;
  cached?: number;
  cacheWrite?: number;
  reasoning?: number;
  total: number;
}

export interface TextItem {
  kind: "text";
  id: string;
  text: string;
}

export interface ThinkingItem {
  kind: "thinking";
  id: string;
  text: string;
}

export interface ToolItem {
  kind: "tool";
  id: string;
  name: string;
  input: Record<string, unknown>;
  /** The arguments as they stream in, before they parse. */
  inputRaw?: string;
  status: ToolStatus;
  result?: string;
  isError?: boolean;
  /** The call never ran: the person declined it, or it was cancelled before it ran. */
  outcome?: ToolOutcome;
}

export interface SteerItem {
  kind: "steer";
  id: string;
  text: string;
}

export interface BrowserStatusItem {
  kind: "browserStatus";
  id: string;
  text: string;
}

export type TurnItem = TextItem | ThinkingItem | ToolItem | SteerItem | BrowserStatusItem;

/** The offer a driver attaches to a permission request that may be remembered. */
export interface AllowanceOffer {
  access: string;
  key: string;
  label: string;
  provider: string;
}

export interface QuestionOption {
  label: string;
  description?: string;
}

export interface Question {
  id: string;
  question: string;
  header?: string;
  multiSelect: boolean;
  isSecret: boolean;
  options: QuestionOption[];
}

/** A permission request or question shown as a card; lives in the run state, never stored. */
export interface PendingRequest {
  /** The provider's request id: text for Claude Code, text or number for Codex. */
  id: string | number;
  runId: string;
  tool?: string;
  title: string;
  reason?: string;
  detail?: string;
  questions?: Question[];
  allowance?: AllowanceOffer;
  /** false forbids "Allow". */
  canAccept?: boolean;
}

/** A question asked through an ask block; the thread's `question` field. */
export interface ThreadQuestion {
  id: string;
  runId: string;
  provider: AgentProvider;
  title: string;
  questions: Question[];
}

/** A reply of another thread attached to a prompt. */
export interface Quote {
  folder?: string;
  provider: AgentProvider;
  threadId: string;
  turnId: string;
  model: string;
  truncated: boolean;
  text: string;
}

export interface SessionMessage {
  id: string;
  from: string;
  fromTitle: string;
  to: string;
  toTitle: string;
  text: string;
  sentAt: number;
  autoReviewed?: boolean;
}

export interface WorkerReport {
  task: string;
  result: string;
  title: string;
  outcome: "finished" | "failed" | "blocked" | "stopped" | "cancelled";
  /** Absent for queue workers. */
  workerId?: string;
  provider: AgentProvider;
  model: string;
  workerReason?: string;
}

export interface TurnScreenshot {
  path: string;
  digest: string;
  preview?: string;
}

export interface ContextWindow {
  used: number;
  capacity: number;
}

/** One prompt and its run. */
export interface Turn {
  id: string;
  prompt: string;
  provider: AgentProvider;
  model: string;
  effort: string;
  access: AccessLevel;
  folder?: string;
  startedAt: number;
  endedAt?: number;
  status: TurnStatus;
  error?: string;
  exitCode?: number | null;
  items: TurnItem[];
  shell?: true;
  sessionId?: string;
  resolvedModel?: string;
  usage?: TokenUsage;
  tokens?: number;
  costUsd?: number;
  sessionCostUsd?: number;
  sessionTotal?: TokenUsage;
  contextWindow?: ContextWindow;
  compaction?: "running" | "completed";
  manualCompact?: true;
  promptSuggestion?: string;
  denials?: string[];
  screenshots?: TurnScreenshot[];
  quotes?: Quote[];
  handoff?: { count: number; providers: AgentProvider[] };
  autoReview?: true;
  receivedMessages?: SessionMessage[];
  sentMessages?: SessionMessage[];
  workerReports?: WorkerReport[];
  reviewBuildId?: string;
  inherited?: true;
}

/** An account-limit window (identified by group and label). */
export interface UsageWindow {
  group?: string;
  label: string;
  used?: number;
  remaining?: number;
  resetsAt?: number;
  status?: string;
  observedAt: number;
}

/** A Claude Code model as the model menus list it. */
export interface ClaudeModelEntry {
  id: string;
  label: string;
  efforts: string[];
  family?: string;
}
