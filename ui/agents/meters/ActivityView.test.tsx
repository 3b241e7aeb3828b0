// The usage section's activity view over the real command wire: loaded turns of open threads,
// stored samples of the others, the table per agent and model, scopes and the history failure.

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ActivityView } from "../../account/ActivityView";
import { resetAccount, useAccount } from "../../account/client";
import { provideServices } from "../../shell/slots";
import { NativeFailure, installFakeNative, settle, type FakeNative } from "../../shell/testing/fakeNative";
import { thread } from "../../shell/testing/fixtures";
import { resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import type { Turn } from "../../shell/workspace/turnRecords";
import { openingView, UsageSection } from "./UsageSection";

let bridge: FakeNative;
const NOW = Date.now();

// The account area draws the section's activity, as the entry registers it.
provideServices({ ActivityView });

function sample(fields: Record<string, unknown>) {
  return { folder: null, provider: "claude", model: "opus", resolvedModel: null, startedAt: NOW - 60_000, endedAt: NOW, costUsd: null, sessionCostUsd: null, sessionId: null, tokens: null, usage: null, inherited: null, shell: null, ...fields };
}

beforeEach(() => {
  resetWorkspace();
  resetAccount();
  bridge = installFakeNative();
  bridge.handlers.usage_history = ({ ids }) => {
    expect(ids).toEqual(["t2"]);
    return {
      t2: [
        // Claude Code reports a running session cost: 0.30 then 0.50 is 0.30 and 0.20.
        sample({ folder: "fw", sessionId: "s1", costUsd: 0.3, usage: { input: 1000, output: 200, total: 1200 } }),
        sample({ folder: "fw", costUsd: 0.5, tokens: 800, startedAt: NOW - 30_000 }),
        sample({ provider: "codex", model: "gpt-5", resolvedModel: "gpt-5-codex", shell: true, tokens: 5 }),
      ],
    };
  };
  const loaded = { id: "u1", provider: "codex", model: "gpt-5", prompt: "hi", items: [], status: "done", startedAt: NOW - 10_000, endedAt: NOW - 4_000, usage: { total: 3000 } } as unknown as Turn;
  setWorkspace({
    projects: [{ id: "p1", name: "Board", path: "/b", folders: [{ path: "fw" }, { path: "pcb" }] }] as never,
    // The second sample has no session id: it belongs to the thread's stored Claude session.
    threads: [thread({ id: "t1", provider: "codex" }), thread({ id: "t2", sessions: { claude: "s1" } })],
    turns: { t1: [loaded] },
    usage: { codex: { updatedAt: NOW, windows: [] }, antigravity: { updatedAt: NOW, windows: [] } },
  });
});

afterEach(() => {
  cleanup();
  bridge.restore();
});

const cells = (selector: string) => [...document.querySelectorAll(`${selector} td`)].map((cell) => cell.textContent);

describe("the activity view", () => {
  it("opens on activity for its terms and for a thread's or scope's usage", () => {
    const dialog = { kind: "settings" as const, tab: "usage" };
    expect(openingView(dialog, "Tokens and cost")).toBe("activity");
    expect(openingView({ ...dialog, threadUsage: "t1" }, undefined)).toBe("activity");
    expect(openingView(dialog, "Quota")).toBe("limits");
  });

  it("totals open threads and stored samples per agent, and opens an agent to its models", async () => {
    render(<UsageSection dialog={{ kind: "settings", tab: "usage" }} target="Activity" />);
    await act(settle);
    expect(cells('tr.activity-agent[data-provider="claude"]')).toEqual(["Claude Code", "2", "2K", "1m 30s", "$0.50"]);
    expect(cells('tr.activity-agent[data-provider="codex"]')).toEqual(["Codex", "1", "3K", "6s", "—"]);
    fireEvent.click(screen.getByRole("button", { name: "Claude Code" }));
    expect(cells("tr.activity-model")).toEqual(["opus", "2", "2K", "1m 30s", "$0.50"]);
    expect(screen.getByText(/^Select an agent to see its models\./)).toBeTruthy();
    expect(document.querySelector('.activity-part[data-provider="claude"]')!.getAttribute("title")).toMatch(/ · Claude Code 2K tokens$/);
  });

  it("narrows to a workspace folder and to the thread", async () => {
    render(<UsageSection dialog={{ kind: "settings", tab: "usage", usageScope: "p1/fw" }} />);
    await act(settle);
    expect(screen.getByRole<HTMLSelectElement>("combobox", { name: "Scope" }).value).toBe("p1/fw");
    expect(document.querySelector('tr.activity-agent[data-provider="codex"]')).toBeNull();
    expect(cells('tr.activity-agent[data-provider="claude"]')[1]).toBe("2");
    fireEvent.change(screen.getByRole("combobox", { name: "Scope" }), { target: { value: "p1/pcb" } });
    expect(screen.getByText("No saved turns in this period.")).toBeTruthy();
    cleanup();
    render(<UsageSection dialog={{ kind: "settings", tab: "usage", threadUsage: "t1" }} />);
    await act(settle);
    expect(screen.getByRole<HTMLSelectElement>("combobox", { name: "Scope" }).value).toBe("thread");
    expect(document.querySelector('tr.activity-agent[data-provider="claude"]')).toBeNull();
  });

  it("shows the open threads when the history cannot be read", async () => {
    bridge.handlers.usage_history = () => {
      throw new NativeFailure("disk gone");
    };
    render(<UsageSection dialog={{ kind: "settings", tab: "usage" }} target="Activity" />);
    await act(settle);
    expect(screen.getByText("Couldn't load history. Showing open threads only.")).toBeTruthy();
    expect(cells('tr.activity-agent[data-provider="codex"]')[1]).toBe("1");
  });

  it("adds the rows of other computers under All computers, with the account's summary", async () => {
    useAccount.setState({
      signedIn: true,
      error: "Too many attempts. Try again later.",
      profile: {
        computers: 2,
        total: 987_654,
        top: { provider: "codex", model: "gpt-5-codex", turns: 40, tokens: 1 },
        remote: [{ provider: "codex", model: "gpt-5-codex", startedAt: NOW - 3_600_000, endedAt: NOW - 3_000_000, aggregate: { count: 40, measured: 30, priced: 0 }, usage: { total: 50_000 } }],
      },
    });
    render(<UsageSection dialog={{ kind: "settings", tab: "usage" }} target="Activity" />);
    await act(settle);
    const scope = screen.getByRole<HTMLSelectElement>("combobox", { name: "Scope" });
    expect(scope.options[0].textContent).toBe("All computers");
    expect(cells('tr.activity-agent[data-provider="codex"]')).toEqual(["Codex", "41", "53K*", "10m 6s", "—"]);
    expect(screen.getByText("Your Top Model")).toBeTruthy();
    expect(screen.getByText("987,654")).toBeTruthy();
    expect(screen.getByText(/^Activity and model rankings include 2 of 2 computers\./)).toBeTruthy();
    expect(screen.getByText("Sync failed. Too many attempts. Try again later.")).toBeTruthy();
    fireEvent.change(scope, { target: { value: "local" } });
    expect(cells('tr.activity-agent[data-provider="codex"]')[1]).toBe("1");
  });
});
