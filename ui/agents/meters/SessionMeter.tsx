// The composer's session meter: how full the context of the thread's current provider session
// is, as a ring, with a popover of the session's turns, tokens and estimated cost.

import { useRef, useState } from "react";
import { openSettings } from "../../shell/actions/layoutActions";
import { findModel, providerInfo } from "../../shell/providers";
import { useWorkspace } from "../../shell/workspace/store";
import { newThread } from "../../shell/actions/threadActions";
import { canCompact, compactThread } from "../run/runtime";
import { compactNumber, formatCost } from "../thread/transforms";
import type { TokenUsage, Turn } from "../../shell/workspace/turnRecords";
import { sumUsage } from "../../shell/usage/tokens";
import { contextUse, NEAR_LIMIT, percentText, sessionTurns } from "./windows";
import { useDismiss } from "../../shell/frame/dismiss";

const NO_TURNS: Turn[] = [];
const NO_COMMANDS: string[] = [];

const BREAKDOWN: [keyof TokenUsage, string][] = [
  ["input", "input"],
  ["output", "output"],
  ["cached", "cache read"],
  ["cacheWrite", "cache write"],
  ["reasoning", "reasoning"],
];

/** "1,200 input · 30 output · …" for the fields a usage record has. */
export function tokenBreakdown(usage: TokenUsage | undefined): string {
  if (!usage) return "";
  return BREAKDOWN.flatMap(([key, name]) => (usage[key] !== undefined ? [`${usage[key]!.toLocaleString("en-US")} ${name}`] : [])).join(" · ");
}

export interface SessionFigures {
  turns: number;
  usage?: TokenUsage;
  cost?: number;
  partialUsage: boolean;
  partialCost: boolean;
}

export function sessionFigures(turns: readonly Turn[]): SessionFigures {
  const usages = turns.flatMap((turn) => (turn.usage ? [turn.usage] : turn.tokens !== undefined ? [{ total: turn.tokens }] : []));
  const costs = turns.flatMap((turn) => (turn.costUsd !== undefined ? [turn.costUsd] : []));
  return {
    turns: turns.length,
    usage: sumUsage(usages),
    cost: costs.length > 0 ? costs.reduce((a, b) => a + b, 0) : undefined,
    partialUsage: usages.length > 0 && usages.length < turns.length,
    partialCost: costs.length > 0 && costs.length < turns.length,
  };
}

function Ring({ percent }: { percent: number }) {
  const radius = 6;
  const length = 2 * Math.PI * radius;
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden>
      <circle cx="8" cy="8" r={radius} fill="none" stroke="currentColor" strokeOpacity="0.25" strokeWidth="2" />
      <circle cx="8" cy="8" r={radius} fill="none" stroke="currentColor" strokeWidth="2" strokeDasharray={`${(percent / 100) * length} ${length}`} transform="rotate(-90 8 8)" />
    </svg>
  );
}

export function SessionMeter({ threadId }: { threadId: string }) {
  const thread = useWorkspace((state) => state.threads.find((entry) => entry.id === threadId));
  const allTurns = useWorkspace((state) => state.turns[threadId] ?? NO_TURNS);
  const slash = useWorkspace((state) => state.slashCommands[threadId] ?? NO_COMMANDS);
  const modelName = useWorkspace((state) => (thread ? findModel(state, thread.provider, thread.model)?.label : undefined));
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);

  useDismiss(open, setOpen, box);

  if (!thread) return null;
  const session = thread.sessions?.[thread.provider];
  const turns = sessionTurns(allTurns, thread.provider, session);
  if (turns.length === 0) return null;
  const label = providerInfo(thread.provider).label;
  const use = contextUse(turns);
  const latest = turns.at(-1)!;
  const compactedOnly = latest.compaction === "completed" && !latest.contextWindow;
  const figures = sessionFigures(turns);
  const measured = use && use.capacity > 0 ? use : undefined;
  const title = measured ? `Last request · ${compactNumber(measured.used)} of ${compactNumber(measured.capacity)} context tokens` : `${label} session usage`;
  const modelLabel = modelName ?? (thread.model || "CLI default");
  return (
    <span className="session-meter" ref={box}>
      <button
        type="button"
        className={`chip meter${measured && measured.percent >= NEAR_LIMIT ? " near-limit" : ""}`}
        title={title}
        aria-label={title}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <Ring percent={measured?.percent ?? 0} />
        {measured ? percentText(measured.percent) : null}
      </button>
      {open && (
        <div className="popover session-popover" role="dialog" aria-label={`${label} session usage`}>
          <div className="session-head">
            <strong>{label}</strong>
            <span>{`${figures.turns} ${figures.turns === 1 ? "turn" : "turns"}`}</span>
          </div>
          {compactedOnly ? (
            <p className="muted">Context compacted. Usage will refresh when the provider reports it.</p>
          ) : measured ? (
            <div className="context-gauge">
              <span>{measured.compacted ? "After compaction" : "Last request"}</span>
              <strong>{percentText(measured.percent)}</strong>
              <div className="gauge"><div style={{ width: `${measured.percent}%` }} /></div>
              <span className="muted">{`${compactNumber(measured.used)} of ${compactNumber(measured.capacity)} context tokens · ${modelLabel}`}</span>
            </div>
          ) : null}
          <dl>
            <dt>Session tokens</dt>
            <dd>{figures.usage ? `${figures.usage.total.toLocaleString("en-US")}${figures.partialUsage ? "*" : ""}` : "—"}</dd>
            {figures.usage && tokenBreakdown(figures.usage) !== "" && <dd className="muted">{tokenBreakdown(figures.usage)}</dd>}
            <dt>Estimated cost</dt>
            <dd>{figures.cost !== undefined ? `${formatCost(figures.cost)}${figures.partialCost ? "*" : ""}` : "—"}</dd>
          </dl>
          {(figures.partialUsage || figures.partialCost) && <p className="muted">* Some turns have no reported value.</p>}
          <div className="session-actions">
            {canCompact(thread, slash) && (
              <button type="button" onClick={() => (setOpen(false), void compactThread(threadId))}>Compact context</button>
            )}
            <button type="button" onClick={() => (setOpen(false), openSettings("usage", undefined, threadId))}>View thread usage</button>
            <button
              type="button"
              onClick={() => {
                setOpen(false);
                newThread(thread.projectId, { folder: thread.folder, provider: thread.provider, model: thread.model, effort: thread.effort });
              }}
            >
              New thread with this model
            </button>
          </div>
        </div>
      )}
    </span>
  );
}
