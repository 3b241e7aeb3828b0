// The settings' Usage section: the account limits of each agent, grouped by sub-account or model
// family, with when they reset, what went wrong reading them, and a refresh.

import { Loader2, RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import { ProviderIcon } from "../../shell/frame/ProviderIcon";
import { PROVIDERS } from "../../shell/providers";
import type { ProviderId } from "../../shell/workspace/records";
import { useSlots, type SettingsSectionProps } from "../../shell/slots";
import { useWorkspace } from "../../shell/workspace/store";
import type { UsageWindow } from "../../shell/workspace/turnRecords";
import { refreshUsageView } from "../models/usageRefresh";
import { useMinuteClock } from "./AccountMeters";
import { ACTIVITY_TARGETS } from "./usageTerms";
import { relativeTime, resetText, windowValue } from "./windows";

const ERROR_LIMIT = 220;

/** The last line of an error text, cut to 220 characters. */
export function errorNote(text: string): string {
  const lines = text.split("\n").map((line) => line.trim()).filter(Boolean);
  return (lines.at(-1) ?? "").slice(0, ERROR_LIMIT);
}

function groups(windows: readonly UsageWindow[]): [string, UsageWindow[]][] {
  const byGroup = new Map<string, UsageWindow[]>();
  for (const window of windows) {
    const key = window.group ?? "";
    byGroup.set(key, [...(byGroup.get(key) ?? []), window]);
  }
  return [...byGroup.entries()];
}

function ProviderLimits({ provider, now }: { provider: ProviderId; now: number }) {
  const info = PROVIDERS.find((entry) => entry.id === provider)!;
  const usage = useWorkspace((state) => state.usage[provider]);
  const refreshing = useWorkspace((state) => state.refreshing[provider] === true);
  const error = useWorkspace((state) => state.quotaErrors[provider]);
  const installed = useWorkspace((state) => state.tools.length === 0 || state.tools.some((tool) => tool.name === info.bin && !!tool.path));
  const windows = usage?.windows ?? [];
  return (
    <section className="limits-provider" data-provider={provider}>
      <header>
        <ProviderIcon provider={provider} />
        <strong>{info.label}</strong>
        {refreshing && <Loader2 size={12} className="spin" aria-label="Refreshing" />}
        <span className="muted">{usage ? `Updated ${relativeTime(usage.updatedAt, now)}` : installed ? "" : "Not installed"}</span>
      </header>
      {groups(windows).map(([group, list]) => (
        <div key={group} className="limits-group">
          {group && <h5>{group}</h5>}
          {list.map((window) => (
            <div key={window.label} className="limits-window">
              <span>{window.label === "Weekly" ? "7 days" : window.label}</span>
              <span>{window.used !== undefined && windowValue(window, now) !== "Out of date" ? `${Math.round(window.used)}% used` : windowValue(window, now)}</span>
              <span className="muted" title={window.resetsAt !== undefined ? new Date(window.resetsAt).toLocaleString() : undefined}>
                {window.resetsAt === undefined ? "" : window.resetsAt <= now ? "Reset" : `Resets in ${resetText(window.resetsAt, now)}`}
              </span>
            </div>
          ))}
        </div>
      ))}
      {error && <p className="warning">{errorNote(error)}</p>}
      {provider === "claude" ? (
        <p className="muted">Claude Code updates these limits when you send a message.</p>
      ) : windows.length === 0 && !error && !refreshing ? (
        <p className="muted">No account limits reported.</p>
      ) : null}
    </section>
  );
}

type UsageView = "limits" | "activity";

/** The view a usage section opens on: activity for its terms, a thread's or a scope's usage. */
export function openingView(dialog: SettingsSectionProps["dialog"] | undefined, target: string | undefined): UsageView {
  if (target !== undefined && ACTIVITY_TARGETS.includes(target)) return "activity";
  return dialog?.threadUsage || dialog?.usageScope ? "activity" : "limits";
}

export function UsageSection({ dialog, target }: Partial<SettingsSectionProps>) {
  const busy = useWorkspace((state) => Object.values(state.refreshing).some(Boolean));
  // The activity is the account area's, with the figures of the synced computers.
  const ActivityView = useSlots((state) => state.services.ActivityView);
  const now = useMinuteClock();
  const [view, setView] = useState<UsageView>(() => openingView(dialog, target));
  useEffect(() => refreshUsageView(), []);
  // A new jump (another term, thread or scope) reopens the view it asks for. Set while rendering,
  // not from an effect, so a view chosen right after the section appears is not undone.
  const jump = JSON.stringify([dialog?.threadUsage, dialog?.usageScope, target]);
  const [shownJump, setShownJump] = useState(jump);
  if (jump !== shownJump) {
    setShownJump(jump);
    setView(openingView(dialog, target));
  }
  return (
    <div className="usage-section">
      <div className="settings-segments usage-views" role="group" aria-label="Usage view">
        <button type="button" className="button small" aria-pressed={view === "limits"} onClick={() => setView("limits")}>Account limits</button>
        <button type="button" className="button small" aria-pressed={view === "activity"} onClick={() => setView("activity")}>Activity</button>
      </div>
      {view === "activity" ? (
        ActivityView && <ActivityView key={`${dialog?.usageScope ?? ""}|${dialog?.threadUsage ?? ""}`} scope={dialog?.usageScope} thread={dialog?.threadUsage} />
      ) : (
        <>
          <div className="usage-section-head">
            <h3>Account limits</h3>
            <button type="button" className="button small" disabled={busy} onClick={() => refreshUsageView(true)}>
              <RefreshCw size={12} aria-hidden /> Refresh
            </button>
          </div>
          {PROVIDERS.map((provider) => (
            <ProviderLimits key={provider.id} provider={provider.id} now={now} />
          ))}
        </>
      )}
    </div>
  );
}
