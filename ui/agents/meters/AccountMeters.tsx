// The sidebar's usage lines: for each agent, how much of its 5-hour and weekly account limits
// is used (or a short state), opening the usage view. Re-rendered every 30 seconds so reset
// times and staleness stay current.

import { useEffect, useState } from "react";
import { ProviderIcon } from "../../shell/frame/ProviderIcon";
import { openSettings } from "../../shell/actions/layoutActions";
import { PROVIDERS, providerSetting } from "../../shell/providers";
import type { ProviderId } from "../../shell/workspace/records";
import { activeThread, projectById } from "../../shell/workspace/selectors";
import { useWorkspace, type WorkspaceState } from "../../shell/workspace/store";
import type { UsageWindow } from "../../shell/workspace/turnRecords";
import { relevantWindows, resetText, severity, shortLabel, shownWindows, windowValue } from "./windows";

export function useMinuteClock(period = 30_000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), period);
    return () => clearInterval(timer);
  }, [period]);
  return now;
}

/** The model a provider's line speaks for: the active thread's or the project's, else the setting. */
export function meterModel(state: WorkspaceState, provider: ProviderId): string {
  const thread = activeThread(state);
  if (thread?.provider === provider) return thread.model;
  const preferred = projectById(state, state.activeProjectId)?.preferredModel;
  if (preferred?.provider === provider) return preferred.model;
  return providerSetting(state.settings, provider, "Model");
}

function resetTime(at: number): string {
  return new Date(at).toLocaleString(undefined, { weekday: "short", hour: "numeric", minute: "2-digit" });
}

function tooltip(windows: readonly UsageWindow[], now: number): string | undefined {
  if (windows.length === 0) return undefined;
  return windows
    .map((w) => [w.group, w.label, windowValue(w, now), w.resetsAt !== undefined ? `resets ${resetTime(w.resetsAt)}` : undefined].filter(Boolean).join(" · "))
    .join("\n");
}

function UsageLine({ provider, now }: { provider: ProviderId; now: number }) {
  const info = PROVIDERS.find((entry) => entry.id === provider)!;
  // Until the start's tool check answers, nothing is known of the executables: the line says it
  // is being checked rather than a state that changes to "Set up" when the tool is missing. A
  // check that failed leaves the list empty and the line as for an installed tool.
  const installed = useWorkspace((state) => state.tools.length === 0 || state.tools.some((tool) => tool.name === info.bin && !!tool.path));
  const checkingTools = useWorkspace((state) => state.probing && state.tools.length === 0);
  const usage = useWorkspace((state) => state.usage[provider]);
  const refreshing = useWorkspace((state) => state.refreshing[provider] === true);
  const model = useWorkspace((state) => meterModel(state, provider));
  if (!installed) {
    return (
      <div className="usage-line" data-provider={provider}>
        <ProviderIcon provider={provider} />
        <span className="usage-name">{info.short}</span>
        <button type="button" className="usage-setup" onClick={() => openSettings("agents", provider)}>Set up</button>
      </div>
    );
  }
  const relevant = usage ? relevantWindows(provider, model, usage.windows) : [];
  const shown = shownWindows(provider, model, usage, now);
  const five = shown.find((w) => w.label === "5 hours");
  const week = shown.find((w) => w.label === "Weekly");
  const title = tooltip(relevant, now);
  if (five || week) {
    const column = (w: UsageWindow | undefined, label: string) => (
      <span className={`usage-cell ${severity(w?.used)}`} data-column={label}>{w?.used !== undefined ? `${Math.round(w.used)}%` : "—"}</span>
    );
    return (
      <div className="usage-line" data-provider={provider} title={title}>
        <ProviderIcon provider={provider} />
        <span className="usage-name">{info.short}</span>
        {column(five, "5h")}
        {column(week, "7d")}
        <ul className="usage-details">
          {[five, week].filter((w): w is UsageWindow => !!w).map((w) => (
            <li key={`${w.group ?? ""}/${w.label}`}>
              {`${shortLabel(w.label)} · ${windowValue(w, now)} · ${w.resetsAt !== undefined ? `Resets in ${resetText(w.resetsAt, now)}` : "Reset unknown"}`}
            </li>
          ))}
        </ul>
      </div>
    );
  }
  const top = shown[0];
  let text: string;
  if (top) text = top.used !== undefined ? `${shortLabel(top.label)} · ${windowValue(top, now)}` : windowValue(top, now);
  else if (relevant.length > 0) text = "Stale";
  else if (refreshing || checkingTools) text = "Checking";
  else if (provider === "claude") text = "After chat";
  else text = "No data";
  return (
    <div className="usage-line" data-provider={provider} title={title}>
      <ProviderIcon provider={provider} />
      <span className="usage-name">{info.short}</span>
      <span className={`usage-text ${severity(top?.used)}`}>{text}</span>
    </div>
  );
}

/**
 * The sidebar block of usage lines (the `AccountMeters` service). With the lines turned off in
 * the settings, only the heading stays, as "Agent usage", still opening the usage view.
 */
export function AccountMeters() {
  const enabled = useWorkspace((state) => state.settings.usageInSidebar);
  const now = useMinuteClock();
  return (
    <section className="account-meters" aria-label={enabled ? "Usage" : "Agent usage"}>
      <button
        type="button"
        className="usage-heading"
        title="Account limits used over each 5-hour and weekly window"
        onClick={() => openSettings("usage")}
      >
        {enabled ? (
          <>
            <span>Usage</span>
            <span className="usage-column">5h</span>
            <span className="usage-column">7d</span>
          </>
        ) : (
          <span>Agent usage</span>
        )}
      </button>
      {enabled && PROVIDERS.map((provider) => <UsageLine key={provider.id} provider={provider.id} now={now} />)}
    </section>
  );
}
