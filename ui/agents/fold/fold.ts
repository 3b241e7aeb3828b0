// Folding an agent run's messages into its turn. Each `agent://line` carries one provider
// message; folding turns the sequence into the turn record the thread view shows and the
// transcript stores. It is pure as far as the turn goes (a new record comes back, the given one
// is untouched) and leaves what the runtime must act on in the run's fold state: request cards,
// limit windows, the model catalogue, slash commands, a git refresh, the last provider error.

import { TurnDraft } from "./draft";
import { foldAntigravity } from "./foldAntigravity";
import { foldClaude } from "./foldClaude";
import { foldCodex } from "./foldCodex";
import { isObject } from "../../lib/json";
import { closeTools, type RunFoldState } from "./runState";
import { sumUsage } from "../../shell/usage/tokens";
import type { Turn } from "../../shell/workspace/turnRecords";

export { closeTools, freshId, newFoldState, putRequest, removeRequest, type RunFoldState } from "./runState";

/** Folds a batch of messages in order; the turn passed in is not changed. */
export function foldLines(run: RunFoldState, turn: Turn, messages: Iterable<unknown>, now: number = Date.now()): Turn {
  const draft = new TurnDraft(turn);
  for (const message of messages) {
    if (!isObject(message)) continue;
    switch (draft.turn.provider) {
      case "claude":
        foldClaude(run, draft, message, now);
        break;
      case "codex":
        foldCodex(run, draft, message, now);
        break;
      case "antigravity":
        foldAntigravity(run, draft, message, now);
        break;
    }
  }
  return draft.finish();
}

export function fold(run: RunFoldState, turn: Turn, message: unknown, now: number = Date.now()): Turn {
  return foldLines(run, turn, [message], now);
}

export interface RunExit {
  /** Exit status of a plain run (null when a signal ended it); 0 or 1 for Claude Code and Codex. */
  code: number | null;
  stderr: string;
}

/** The run's own text for a run that ended without saying why. */
function exitText(run: RunFoldState, exit: RunExit): string {
  if (run.problem) return run.problem;
  const tail = exit.stderr.trim();
  if (tail !== "") return tail.split("\n").slice(-6).join("\n");
  if (exit.code === 0) return "The agent closed before sending a result";
  return `Process exited with code ${exit.code ?? "unknown"}`;
}

/** Closes the turn when its run has ended, whatever the provider said or failed to say. */
export function finishTurn(run: RunFoldState, turn: Turn, exit: RunExit, now: number = Date.now()): Turn {
  const draft = new TurnDraft(turn);
  const stopped = run.stopping === true || turn.status === "stopped";
  const endedEarly = turn.status === "running" && run.shell !== true;
  const failed = exit.code !== 0 || turn.status === "error" || endedEarly;
  if (turn.compaction === "running") {
    if (turn.manualCompact && !failed && !stopped) draft.set("compaction", "completed");
    else draft.unset("compaction");
  }
  closeTools(draft, failed || stopped ? "error" : "done");
  draft.set("status", stopped ? "stopped" : failed ? "error" : "done");
  if (failed && !stopped) draft.set("error", turn.error ? turn.error : exitText(run, exit));
  else draft.unset("error");
  if (turn.endedAt === undefined) draft.set("endedAt", now);
  draft.set("exitCode", exit.code);
  const usage = turn.usage ?? sumUsage(run.usage.values());
  if (usage) {
    draft.set("usage", usage);
    draft.set("tokens", usage.total);
  }
  return draft.finish();
}
