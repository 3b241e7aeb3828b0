// The project overview against a fake native side: a project without threads, activity from
// loaded turns and from the usage history (and without it when that fails), the repository
// lines, Superbuilds (a removed folder, a run), recent threads, the header's actions, the
// refresh, and answers that arrive after another project was selected.

import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetUsageHistory } from "../../shell/usage/history";
import type { RepoStatus } from "../../git/types";
import type { Project, Thread } from "../../shell/workspace/records";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { installFakeNative, NativeFailure, type FakeNative } from "../../shell/testing/fakeNative";
import { makeProject, makeThread } from "../../shell/testing/workspace";
import type { Turn } from "../../shell/workspace/turnRecords";
import { ProjectOverview } from "./ProjectOverview";
import { registerGit } from "../../git/register";

// The repository panel is the git area's, registered as the entry registers it.
registerGit();

let bridge: FakeNative;
// Noon, so that "an hour ago" is today; only the clock is faked, timers run.
const NOW = new Date(2025, 11, 18, 12, 0, 0).getTime();

const repo = (patch: Partial<RepoStatus> = {}): RepoStatus => ({
  isRepo: true, root: "/work/shop", branch: "main", upstream: null, ahead: 0, behind: 0, detached: false, noCommits: false,
  stashCount: 0, remoteUrl: null, github: null, files: [], ...patch,
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  bridge = installFakeNative();
  bridge.handlers.git_status = () => repo();
  bridge.handlers.usage_history = () => ({});
  bridge.handlers.project_migrations = () => null;
  bridge.handlers.reveal = () => null;
});
afterEach(() => {
  vi.useRealTimers();
  resetUsageHistory();
  cleanup();
  bridge.restore();
  resetWorkspace();
});

function show(projects: Project[], threads: Thread[] = [], turns: Record<string, Turn[]> = {}, projectId = projects[0].id) {
  setWorkspace({ home: "/home/tester", projects, threads, turns, activeProjectId: projectId });
  return render(<ProjectOverview projectId={projectId} />);
}

const shop = (patch: Partial<Project> = {}) => makeProject("p", { name: "shop", path: "/home/tester/shop", ...patch });
const figures = () => [...document.querySelectorAll(".activity-figures dd")].map((cell) => cell.textContent);
const turn = (id: string, fields: Partial<Turn> = {}) =>
  ({ id, prompt: "", provider: "claude", model: "", effort: "", access: "edits", status: "done", items: [], startedAt: NOW - 120_000, endedAt: NOW - 60_000, ...fields }) as Turn;

describe("ProjectOverview", () => {
  it("a project without threads invites a first one and shows empty activity", async () => {
    show([shop()]);
    expect(screen.getByText("Start a new thread to work in shop.")).toBeTruthy();
    expect(screen.getByText("~/shop")).toBeTruthy();
    await waitFor(() => expect(figures()).toEqual(["—", "0", "—", "—"]));
    expect(screen.getByText("No saved turns in this period")).toBeTruthy();
    expect(document.querySelectorAll(".overview-day")).toHaveLength(7);
    expect(bridge.callsOf("usage_history")).toHaveLength(0);
    expect(document.querySelector(".project-overview")).toBeTruthy();
  });

  it("totals loaded turns with the stored samples of unloaded threads, and says when the history fails", async () => {
    const threads = [makeThread("open", { projectId: "p", updatedAt: NOW }), makeThread("stored", { projectId: "p", updatedAt: NOW - 1000 })];
    const turns = { open: [turn("a", { usage: { total: 1000 }, costUsd: 0.5 } as Partial<Turn>)] };
    let release!: () => void;
    const waited = new Promise<void>((resolve) => (release = resolve));
    bridge.handlers.usage_history = async ({ ids }) => {
      await waited;
      expect(ids).toEqual(["stored"]);
      return { stored: [{ folder: null, provider: "codex", model: "gpt-5", resolvedModel: null, startedAt: NOW - 3_600_000, endedAt: NOW - 3_540_000, costUsd: null, sessionCostUsd: null, sessionId: null, tokens: 3000, usage: null, inherited: null, shell: null }] };
    };
    show([shop()], threads, turns);
    expect(figures()).toEqual(["…", "…", "…", "…"]);
    expect(document.querySelector(".overview-bars")).toBeNull();
    await act(async () => release());
    await waitFor(() => expect(figures()).toEqual(["4K", "2", "2m 0s", "$0.50*"]));
    expect(screen.getByText("Daily tokens · * Partial totals")).toBeTruthy();
    const today = document.querySelectorAll(".overview-day")[6];
    expect(today.getAttribute("aria-label")).toMatch(/ · 4,000 tokens · 2 turns · Open usage$/);
    fireEvent.mouseEnter(today);
    expect(document.querySelector(".activity-foot")?.textContent).toMatch(/ · 4,000 tokens · 2 turns$/);
    fireEvent.click(today);
    expect(getWorkspace().dialog).toEqual({ kind: "settings", tab: "usage", usageScope: "p" });

    // Shown again, the history is not read again; a refresh reads it, and its failure shows.
    cleanup();
    show([shop()], threads, turns);
    await waitFor(() => expect(figures()).toEqual(["4K", "2", "2m 0s", "$0.50*"]));
    expect(bridge.callsOf("usage_history")).toHaveLength(1);
    bridge.handlers.usage_history = () => {
      throw new NativeFailure("Could not read the transcripts");
    };
    fireEvent.click(screen.getByText("Refresh project"));
    expect(await screen.findByText("History unavailable · Showing open threads only")).toBeTruthy();
    expect(figures()).toEqual(["1K", "1", "1m 0s", "$0.50"]);
  });

  it.each<[string, Partial<RepoStatus> | null | "fail", string[]]>([
    ["no upstream, clean", {}, ["main", "0 changed", "— ahead", "— behind", "No upstream configured"]],
    ["a detached head with changes", { branch: null, detached: true, files: [{ path: "a", x: "M", y: " " } as RepoStatus["files"][number]] }, ["Detached HEAD", "1 changed", "— ahead", "— behind", "Uncommitted changes"]],
    ["behind its upstream", { upstream: "origin/main", behind: 2, ahead: 1 }, ["main", "0 changed", "1 ahead", "2 behind", "Upstream has newer commits"]],
    ["up to date", { upstream: "origin/main" }, ["main", "0 changed", "0 ahead", "0 behind", "Up to date"]],
    ["not a repository", { isRepo: false }, ["No Git repository at this project root."]],
    ["a failing status", "fail", ["Git status unavailable"]],
  ])("the repository panel: %s", async (_name, status, lines) => {
    bridge.handlers.git_status = () => {
      if (status === "fail") throw new NativeFailure("fatal: not readable");
      return status && repo(status);
    };
    show([shop()]);
    const panel = document.querySelector(".repository-panel") as HTMLElement;
    await waitFor(() => expect(within(panel).queryByText("Reading Git status…")).toBeNull());
    const text = [...panel.querySelectorAll(".overview-branch, .overview-figures span, .overview-state, .git-note")].map((e) => e.textContent);
    expect(text).toEqual(lines);
  });

  it("lists Superbuilds, keeps a removed folder's closed, and opens the dialog to review the others", async () => {
    const project = shop({
      folders: [{ path: "web" }],
      superbuilds: [
        { id: "b1", name: "Deploy site", script: "npx wrangler deploy", folder: "web" },
        { id: "b2", name: "Old API", script: "make deploy", folder: "api" },
      ],
    });
    show([project]);
    expect(screen.getByText("Superbuilds").textContent).toBe("Superbuilds 2");
    expect(screen.getByText("Cloudflare · web")).toBeTruthy();
    expect(screen.getByText("Folder unavailable")).toBeTruthy();
    const entries = [...document.querySelectorAll<HTMLButtonElement>(".superbuild-entry")];
    expect(entries.map((entry) => [entry.title, entry.disabled])).toEqual([["Review Deploy site", false], ["Review Old API", true]]);
    fireEvent.click(entries[0]);
    expect(getWorkspace().dialog).toEqual({ kind: "superbuild", projectId: "p", reviewBuildId: "b1" });
    fireEvent.click(screen.getByText("Manage"));
    expect(getWorkspace().dialog).toEqual({ kind: "superbuild", projectId: "p" });

    act(() => setWorkspace({ buildRuns: { p: { id: "r", name: "Deploy site", status: "Running", cwd: "/x", output: "" } } }));
    expect(screen.getByText("Deploy site · Working")).toBeTruthy();
    expect(screen.getByText("View output")).toBeTruthy();
    expect(document.querySelectorAll<HTMLButtonElement>(".superbuild-entry")[0].disabled).toBe(true);
  });

  it("offers to set up a first Superbuild", () => {
    show([shop()]);
    expect(screen.getByText("Save build, test and deployment scripts for this project.")).toBeTruthy();
    fireEvent.click(screen.getByText("Set up Superbuild"));
    expect(getWorkspace().dialog).toEqual({ kind: "superbuild", projectId: "p" });
  });

  it("recent threads: four first, their states, and opening one", async () => {
    const threads = [
      makeThread("t1", { projectId: "p", title: "Waiting one", updatedAt: NOW - 1000, question: { id: "q" } as Thread["question"] }),
      makeThread("t2", { projectId: "p", title: "Busy one", updatedAt: NOW - 2000, status: "running" }),
      makeThread("t3", { projectId: "p", title: "Broken one", updatedAt: NOW - 3000, status: "error" }),
      makeThread("t4", { projectId: "p", title: "Older one", updatedAt: NOW - 90 * 60_000 }),
      makeThread("t5", { projectId: "p", title: "Oldest one", updatedAt: NOW - 3 * 86_400_000 }),
      makeThread("w", { projectId: "p", title: "Worker", delegatedBy: "t2", updatedAt: NOW }),
    ];
    show([shop()], threads);
    const list = () => [...document.querySelectorAll(".recent-thread")].map((row) => `${row.querySelector(".recent-title")?.textContent}: ${row.querySelector(".recent-status")?.textContent}`);
    expect(list()).toEqual(["Waiting one: Waiting for input", "Busy one: Running", "Broken one: Error", "Older one: 2h"]);
    expect(screen.getByText("1 running · 5 total")).toBeTruthy();
    fireEvent.click(screen.getByText("Show all threads"));
    expect(list().at(-1)).toBe("Oldest one: 3d");
    fireEvent.click(screen.getByText("Show less"));
    fireEvent.click(screen.getByText("Older one"));
    expect(getWorkspace().activeThreadId).toBe("t4");
  });

  it("the header reveals the folder, opens the project settings, starts a thread and refreshes", async () => {
    show([shop()]);
    await waitFor(() => expect(bridge.callsOf("git_status")).toHaveLength(1));
    const path = screen.getByText("~/shop");
    expect(path.getAttribute("title")).toBe("Show ~/shop in File Manager");
    fireEvent.click(path);
    await waitFor(() => expect(bridge.callsOf("reveal").map((call) => call.args)).toEqual([{ path: "/home/tester/shop" }]));
    fireEvent.click(screen.getByText("Project settings"));
    expect(getWorkspace().dialog).toMatchObject({ kind: "workspace", projectId: "p" });
    fireEvent.click(screen.getByText("Refresh project"));
    await waitFor(() => expect(bridge.callsOf("git_status")).toHaveLength(2));
    expect(bridge.callsOf("project_migrations")).toHaveLength(2);
    fireEvent.click(screen.getByText("New thread"));
    const thread = getWorkspace().threads[0];
    expect([thread.projectId, getWorkspace().activeThreadId]).toEqual(["p", thread.id]);
  });

  it("drops answers that arrive after another project was selected", async () => {
    const releases: (() => void)[] = [];
    bridge.handlers.git_status = async ({ cwd }) => {
      await new Promise<void>((resolve) => releases.push(resolve));
      return repo({ branch: cwd === "/home/tester/shop" ? "shop-branch" : "blog-branch" });
    };
    bridge.handlers.usage_history = async ({ ids }) => {
      await new Promise<void>((resolve) => releases.push(resolve));
      return Object.fromEntries((ids as string[]).map((id) => [id, [{ folder: null, provider: "claude", model: "", resolvedModel: null, startedAt: NOW - 1000, endedAt: NOW, costUsd: null, sessionCostUsd: null, sessionId: null, tokens: id === "s" ? 9000 : 20, usage: null, inherited: null, shell: null }]]));
    };
    const blog = makeProject("q", { name: "blog", path: "/home/tester/blog" });
    const threads = [makeThread("s", { projectId: "p" }), makeThread("b", { projectId: "q" })];
    const view = show([shop(), blog], threads);
    await waitFor(() => expect(releases).toHaveLength(2));
    setWorkspace({ activeProjectId: "q" });
    view.rerender(<ProjectOverview projectId="q" />);
    await waitFor(() => expect(releases).toHaveLength(4));
    await act(async () => releases.splice(0, 2).forEach((release) => release()));
    expect(screen.queryByText("shop-branch")).toBeNull();
    expect(figures()).toEqual(["…", "…", "…", "…"]);
    await act(async () => releases.splice(0).forEach((release) => release()));
    expect(await screen.findByText("blog-branch")).toBeTruthy();
    await waitFor(() => expect(figures()[0]).toBe("20"));
    expect(screen.getByText("blog")).toBeTruthy();
  });
});
