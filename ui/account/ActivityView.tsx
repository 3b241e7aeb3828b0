// The usage view's activity: tokens, turns, time and estimated cost of past turns, for a scope
// (everything, this computer, a thread, a project or one of its folders) and a range, as a chart
// of buckets stacked by agent and a table per agent that opens to its models.

import { Fragment, useEffect, useMemo, useState } from "react";
import { threadUsageRecords } from "../shell/usage/history";
import { useAccount } from "./client";
import { platformWord } from "../shell/platformWords";
import { findModel, isProviderId, PROVIDERS, providerInfo } from "../shell/providers";
import { useWorkspace } from "../shell/workspace/store";
import { compactNumber, formatCost, formatDuration } from "../lib/figures";
import {
  aggregate,
  barTitle,
  buckets,
  carryFolders,
  labelledBars,
  RANGES,
  rangeStart,
  remoteTurns,
  scopedTurns,
  scopes,
  tableValue,
  type ActivityTurn,
  type Metric,
  type RangeId,
  type Totals,
} from "../shell/usage/activity";

const NOTE =
  "Select an agent to see its models. Totals include saved turns in Brindlex. A dash means the CLI didn’t report a value. An asterisk marks a partial total.";

const providerName = (id: string) => (isProviderId(id) ? providerInfo(id).label : id);

/** Every thread's turns with their thread and project; on a failed history read, the open ones. */
function useLocalTurns(): { turns: ActivityTurn[]; failed: boolean } {
  const threads = useWorkspace((state) => state.threads);
  const loaded = useWorkspace((state) => state.turns);
  const [records, setRecords] = useState<Map<string, ActivityTurn[]> | undefined>();
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    threadUsageRecords().then(
      (byThread) => live && (setRecords(byThread), setFailed(false)),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [threads]);
  const turns = useMemo(
    () =>
      threads.flatMap((thread) => {
        const list: ActivityTurn[] = (loaded[thread.id] as ActivityTurn[] | undefined) ?? records?.get(thread.id) ?? [];
        return carryFolders(list.map((turn) => ({ ...turn, threadId: thread.id, projectId: thread.projectId })));
      }),
    [threads, loaded, records],
  );
  return { turns, failed };
}

function row(totals: Totals) {
  return [
    totals.count.toLocaleString("en-US"),
    tableValue(totals.usage?.total, totals.measured, totals.count, compactNumber),
    totals.count > 0 ? formatDuration(totals.time) : "—",
    tableValue(totals.cost, totals.priced, totals.count, formatCost),
  ];
}

function AccountSummary() {
  const signedIn = useAccount((state) => state.signedIn);
  const profile = useAccount((state) => state.profile);
  const error = useAccount((state) => state.error);
  const computers = typeof profile?.computers === "number" ? profile.computers : 1;
  const top = profile?.top;
  const topLabel = useWorkspace((state) => (top && isProviderId(top.provider) ? findModel(state, top.provider, top.model)?.label : undefined));
  if (!signedIn) return null;
  return (
    <div className="activity-account">
      {top && (
        <div className="activity-top">
          <span className="muted">Your Top Model</span>
          <strong>{topLabel ?? top.model}</strong>
          <span>{`${top.turns.toLocaleString("en-US")} ${top.turns === 1 ? "turn" : "turns"}`}</span>
          <span className="muted">{(profile?.remote.length ?? 0) > 0 ? platformWord("syncedComputers") : "All time"}</span>
        </div>
      )}
      {profile && (
        <div className="activity-total">
          <span className="muted">All computers · All time</span>
          <strong>{typeof profile.total === "number" ? profile.total.toLocaleString("en-US") : "—"}</strong>
        </div>
      )}
      {profile && computers > 1 && (
        <p className="muted">
          {profile.remote.length > 0
            ? `Activity and model rankings include ${computers} of ${computers} computers. Open the updated app on each computer to sync its history.`
            : `Detailed activity is only available on ${platformWord("thisComputer")}. Account totals include all computers.`}
        </p>
      )}
      {error && <p className="warning">{`Sync failed. ${error}`}</p>}
    </div>
  );
}

export function ActivityView({ scope: initialScope, thread }: { scope?: string; thread?: string }) {
  const now = Date.now();
  const { turns: local, failed } = useLocalTurns();
  const profile = useAccount((state) => state.profile);
  const projects = useWorkspace((state) => state.projects);
  const [scope, setScope] = useState(initialScope ?? (thread ? "thread" : "all"));
  const [range, setRange] = useState<RangeId>("week");
  const [metric, setMetric] = useState<Metric>("tokens");
  const [selected, setSelected] = useState<number | undefined>();
  const [open, setOpen] = useState<string | undefined>();

  const others = typeof profile?.computers === "number" && profile.computers > 1;
  const list = scopes(
    projects.map((project) => ({ id: project.id, name: project.name, folders: (project.folders ?? []).map((folder) => folder.path) })),
    { all: others ? "All computers" : "All projects", local: platformWord("thisComputerTitle") },
    thread,
  );
  const all = useMemo(() => [...local, ...(others ? remoteTurns(profile?.remote ?? []) : [])], [local, others, profile]);
  const turns = scopedTurns(all, list.some((entry) => entry.id === scope) ? scope : "all", thread);
  const bars = buckets(turns, range, metric, now);
  const start = selected !== undefined && bars[selected] ? bars[selected].start : rangeStart(range, now);
  const end = selected !== undefined && bars[selected + 1] ? bars[selected + 1].start : Infinity;
  const picked = turns.filter((turn) => (turn.startedAt ?? -Infinity) < end);
  const total = aggregate(picked, start);
  const providers = PROVIDERS.map((entry) => entry.id as string).filter((id) => bars.some((bar) => bar.values[id]));
  const peak = Math.max(1, ...bars.map((bar) => Object.values(bar.values).reduce((sum, value) => sum + value.value, 0)));
  const shownLabels = labelledBars(bars.length);
  const format = metric === "tokens" ? compactNumber : (n: number) => n.toLocaleString("en-US");
  const headline = metric === "tokens" ? tableValue(total.usage?.total, total.measured, total.count, compactNumber) : total.count.toLocaleString("en-US");

  return (
    <div className="activity-view">
      <AccountSummary />
      {failed && <p className="warning">Couldn't load history. Showing open threads only.</p>}
      <div className="activity-controls">
        <select aria-label="Scope" value={scope} onChange={(event) => (setScope(event.target.value), setSelected(undefined))}>
          {list.map((entry) => (
            <option key={entry.id} value={entry.id}>{entry.label}</option>
          ))}
        </select>
        <div className="settings-segments" role="group" aria-label="Range">
          {RANGES.map((entry) => (
            <button key={entry.id} type="button" className="button small" aria-pressed={range === entry.id} onClick={() => (setRange(entry.id), setSelected(undefined))}>
              {entry.label}
            </button>
          ))}
        </div>
        <div className="settings-segments" role="group" aria-label="Metric">
          {(["tokens", "turns"] as const).map((entry) => (
            <button key={entry} type="button" className="button small" aria-pressed={metric === entry} onClick={() => setMetric(entry)}>
              {entry === "tokens" ? "Tokens" : "Turns"}
            </button>
          ))}
        </div>
      </div>
      {total.count === 0 && selected === undefined ? (
        <p className="muted activity-empty">No saved turns in this period.</p>
      ) : (
        <div className="activity-chart">
          <div className="activity-headline">
            <strong>{headline}</strong>
            <span className="muted">{metric}</span>
            {selected !== undefined && bars[selected] && (
              <>
                <span>{bars[selected].label}</span>
                <button type="button" className="link-button" onClick={() => setSelected(undefined)}>Clear date</button>
              </>
            )}
          </div>
          <div className="activity-bars" role="list">
            {bars.map((bar, index) => (
              <button
                key={bar.start}
                type="button"
                role="listitem"
                className={`activity-bar${selected === index ? " selected" : ""}`}
                aria-label={bar.label}
                onClick={() => setSelected(selected === index ? undefined : index)}
              >
                <span className="activity-stack">
                  {providers.map((provider) =>
                    bar.values[provider] ? (
                      <span
                        key={provider}
                        className="activity-part"
                        data-provider={provider}
                        title={barTitle(bar, provider, providerName(provider), metric, format)}
                        style={{ height: `${(bar.values[provider].value / peak) * 100}%` }}
                      />
                    ) : null,
                  )}
                </span>
                <span className="activity-label">{shownLabels.includes(index) ? bar.label : ""}</span>
              </button>
            ))}
          </div>
          <div className="activity-key">
            {providers.map((provider) => (
              <span key={provider} data-provider={provider}>
                <i className="activity-swatch" data-provider={provider} />
                {providerName(provider)}
              </span>
            ))}
          </div>
        </div>
      )}
      <table className="activity-table">
        <thead>
          <tr>
            {["Agent", "Turns", "Tokens", "Time", "Est. cost"].map((name) => (
              <th key={name}>{name}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {PROVIDERS.map(({ id }) => {
            const totals = aggregate(picked, start, id);
            if (totals.count === 0) return null;
            const expanded = open === id;
            return (
              <Fragment key={id}>
                <tr className="activity-agent" data-provider={id}>
                  <td>
                    <button type="button" aria-expanded={expanded} onClick={() => setOpen(expanded ? undefined : id)}>
                      {providerName(id)}
                    </button>
                  </td>
                  {row(totals).map((cell, i) => (
                    <td key={i}>{cell}</td>
                  ))}
                </tr>
                {expanded &&
                  totals.models.map((model) => (
                    <tr key={model.model} className="activity-model">
                      <td>{model.model}</td>
                      {row(model).map((cell, i) => (
                        <td key={i}>{cell}</td>
                      ))}
                    </tr>
                  ))}
              </Fragment>
            );
          })}
        </tbody>
      </table>
      <p className="muted activity-note">{NOTE}</p>
    </div>
  );
}
