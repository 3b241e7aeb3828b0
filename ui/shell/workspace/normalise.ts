// Normalisations applied to turns that were stored before: per-turn Claude costs derived from
// the session's running total, and Codex browser-completion directives shown as status lines.
// The transcript load and the usage history both call these; folding uses the same directive
// rule for live turns.

import type { AgentProvider, Turn, TurnItem } from "./turnRecords";

const BROWSER_COMPLETE = /^::browser-complete\{title="((?:[^"\\]|\\["\\])*)"\}$/;

/** The title of a whole-text "::browser-complete{title="…"}" directive, or undefined. */
export function browserCompleteTitle(text: string): string | undefined {
  const m = BROWSER_COMPLETE.exec(text.trim());
  return m ? m[1].replace(/\\(["\\])/g, "$1") : undefined;
}

/** A Codex turn whose directive text items become `browserStatus` items; other turns unchanged. */
export function convertBrowserStatus<T extends Pick<Turn, "provider" | "shell" | "items">>(turn: T): T {
  if (turn.provider !== "codex" || turn.shell) return turn;
  let items: TurnItem[] | undefined;
  turn.items.forEach((item, i) => {
    if (item.kind !== "text") return;
    const title = browserCompleteTitle(item.text);
    if (title === undefined) return;
    items ??= turn.items.slice();
    items[i] = { kind: "browserStatus", id: item.id, text: title };
  });
  return items ? { ...turn, items } : turn;
}

/** What cost normalisation reads of a turn or a usage-history sample. */
export interface CostRecord {
  provider: AgentProvider | string;
  shell?: boolean;
  inherited?: boolean;
  sessionId?: string;
  costUsd?: number;
  sessionCostUsd?: number;
}

/**
 * Claude Code reports each turn's cost as the session's running total. Turns stored with that
 * figure alone get it as `sessionCostUsd` and their own share as `costUsd`, the difference to the
 * previous figure of the same session (the figure itself when there is none or it is larger, as
 * after a session restarted). Records are copied only when they change.
 *
 * `earlierUnknown`: the records are the latest ones of a longer list whose start is not known
 * yet, so a record with no earlier figure of its session here gets no `costUsd` at all rather
 * than a share that an earlier record would change.
 */
export function normaliseClaudeCosts<T extends CostRecord>(records: readonly T[], storedSession?: string, earlierUnknown = false): T[] {
  const previous = new Map<string | undefined, number>();
  return records.map((record) => {
    if (record.provider !== "claude" || record.shell || record.inherited) return record;
    const session = record.sessionId ?? storedSession;
    const figure = record.sessionCostUsd ?? record.costUsd;
    if (typeof figure !== "number" || !Number.isFinite(figure)) return record;
    const before = previous.get(session);
    previous.set(session, figure);
    if (record.sessionCostUsd !== undefined) return record;
    if (before === undefined && earlierUnknown) {
      const { costUsd: _unknown, ...rest } = record;
      return { ...rest, sessionCostUsd: figure } as T;
    }
    return { ...record, sessionCostUsd: figure, costUsd: before !== undefined && before <= figure ? figure - before : figure };
  });
}

/** The browser-status conversion over a whole transcript. */
export function browserStatusTurns<T extends Pick<Turn, "provider" | "shell" | "items">>(turns: readonly T[]): T[] {
  return turns.map(convertBrowserStatus);
}
