// The argument of `agent_send` for one turn of a thread: which program runs where, with what
// prompt, model, access and session. The native side checks it again; this builds it from what
// the runtime decided, field by field in the record's own order.

import type { Focus, Screenshot, TurnRequest } from "../../shell/native/nativeTypes";
import { providerSetting } from "../../shell/providers";
import type { ModelOption, Settings } from "../../shell/workspace/records";
import { antigravityVariant } from "../models/agyModels";
import type { AccessLevel, AgentProvider } from "../../shell/workspace/turnRecords";

export interface TurnRequestInput {
  threadId: string;
  runId: string;
  provider: AgentProvider;
  /** A local shell command rather than an agent turn. */
  shell: boolean;
  /** The run folder: the root for agents, the focus folder for shell commands. */
  cwd: string;
  /** The project (or worktree) folder the thread works in. */
  root: string;
  /** The thread's focus folder, relative to the project. */
  folder?: string;
  inWorktree: boolean;
  /** The prompt carries the shared-tab block. */
  browser: boolean;
  manualCompact: boolean;
  worker: boolean;
  screenshots?: readonly Screenshot[];
  prompt: string;
  model: string;
  /** The effort already adjusted to the model. */
  effort: string;
  access: AccessLevel;
  resume?: string;
  settings: Pick<Settings, "claudeBin" | "codexBin" | "agyBin" | "promptSuggestions">;
  /** The tool probe found prompt-suggestion support in `claude`. */
  claudeSuggests: boolean;
  agyModels: readonly ModelOption[];
}

export function buildTurnRequest(input: TurnRequestInput): TurnRequest {
  const { provider, shell } = input;
  // Filled in the record's declaration order, so the JSON reads like the record.
  const request: TurnRequest = {
    threadId: input.threadId,
    runId: input.runId,
    provider: shell ? "shell" : provider,
    cwd: input.cwd,
  } as TurnRequest;
  if (input.folder && !input.inWorktree) request.workspace = { root: input.root, folder: input.folder } satisfies Focus;
  request.browser = input.browser;
  request.promptSuggestions = provider === "claude" && !shell && !input.worker && input.settings.promptSuggestions && input.claudeSuggests;
  request.compact = input.manualCompact;
  if (input.screenshots && input.screenshots.length > 0) request.screenshots = input.screenshots.map(({ path, digest }) => ({ path, digest }));
  request.prompt = input.prompt;
  if (provider === "antigravity") {
    // The tool takes no effort flag: the effort is the model variant it runs.
    request.model = antigravityVariant(input.agyModels, input.model, input.effort);
  } else {
    request.model = input.model;
    if (input.effort !== "") request.effort = input.effort;
  }
  request.access = input.access;
  if (input.resume !== undefined) request.resume = input.resume;
  if (!shell) request.binary = providerSetting(input.settings as Settings, provider, "Bin");
  return request;
}
