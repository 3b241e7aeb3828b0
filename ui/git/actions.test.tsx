// The flows against a fake native side: what the generator receives, what a commit stages and
// reports, the notice line rule, the status refresh's joining and remembered failure, and the
// diff viewer's limits.
import { cleanup, render, screen } from "@testing-library/react";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { refreshGitStatus, resetRepositoryCalls, useGitErrors } from "../shell/actions/repositoryActions";
import { getWorkspace, resetWorkspace, setWorkspace } from "../shell/workspace/store";
import { installFakeNative, NativeFailure, settle, type FakeNative } from "../shell/testing/fakeNative";
import { failureSummary } from "../shell/toasts";
import { commitChanges, draftCommitMessage, draftPullRequest, runGeneratorPrompt } from "./actions";
import * as diff from "../shell/diff/diff";
import { DiffView } from "../shell/diff/DiffView";
import type { FileChange, RepoStatus } from "./types";

let bridge: FakeNative;
const file = (path: string, x: string, y: string): FileChange => ({ path, x, y, added: 1, removed: 0, stagedAdded: 0, stagedRemoved: 0 });
const repo = (files: FileChange[], change: Partial<RepoStatus> = {}): RepoStatus => ({
  isRepo: true, root: "/r", branch: "main", upstream: "origin/main", ahead: 0, behind: 0, detached: false, noCommits: false,
  stashCount: 0, remoteUrl: "/srv/r.git", github: null, files, ...change,
});
const toasts = () => getWorkspace().toasts.map((entry) => `${entry.kind}: ${entry.text}`);

/** What the real git says when a switch would overwrite a local change. */
async function refusedSwitch(): Promise<string> {
  const repo = mkdtempSync(join(tmpdir(), "switch-refused-"));
  const env = { ...process.env, GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1", LANG: "C", LC_ALL: "C" };
  const git = (...args: string[]) => spawnSync("git", ["-c", "user.name=T", "-c", "user.email=t@example.com", ...args], { cwd: repo, env, encoding: "utf8" });
  try {
    mkdirSync(join(repo, "src"));
    git("init", "-q", "-b", "main");
    writeFileSync(join(repo, "src", "index.js"), "one\n");
    git("add", "-A");
    git("commit", "-qm", "one");
    git("switch", "-q", "-c", "feature");
    writeFileSync(join(repo, "src", "index.js"), "feature\n");
    git("commit", "-qam", "feature");
    git("switch", "-q", "main");
    writeFileSync(join(repo, "src", "index.js"), "local\n");
    const refused = git("switch", "feature");
    expect(refused.status).not.toBe(0);
    return refused.stderr.trim();
  } finally {
    rmSync(repo, { recursive: true, force: true });
  }
}
const argsOf = (command: string) => bridge.callsOf(command).map((call) => call.args as Record<string, unknown>);

beforeEach(() => {
  resetWorkspace();
  resetRepositoryCalls();
  bridge = installFakeNative();
  bridge.handlers.git_status = () => getWorkspace().git["/r"] ?? null;
});
afterEach(() => {
  cleanup();
  bridge.restore();
  vi.useRealTimers();
});

describe("draftCommitMessage", () => {
  beforeEach(() => {
    bridge.handlers.git_diff = ({ path, untracked }) => (path === null ? "WHOLE" : untracked ? `NEW ${path}` : "?");
    bridge.handlers.agent_oneshot = () => "```text\nFix crash on empty list\n```";
  });

  it("sends only the staged diff when something is staged", async () => {
    setWorkspace({ git: { "/r": repo([file("a", "M", " "), file("n1", "?", "?"), file("n2", "?", "?"), file("n3", "?", "?")]) } });
    expect(await draftCommitMessage("/r")).toBe("Fix crash on empty list");
    expect(argsOf("git_diff")).toEqual([{ cwd: "/r", path: null, staged: true, untracked: false }]);
    expect(argsOf("agent_oneshot")[0].input).toBe("WHOLE");
  });

  it("adds the first 20 untracked files, one after another, when nothing is staged", async () => {
    const untracked = Array.from({ length: 25 }, (_, i) => file(`n${i}`, "?", "?"));
    setWorkspace({ git: { "/r": repo([file("a", " ", "M"), ...untracked]) } });
    await draftCommitMessage("/r");
    const input = String(argsOf("agent_oneshot")[0].input);
    expect(input).toBe("WHOLE" + untracked.slice(0, 20).map((entry) => `\nNEW ${entry.path}`).join(""));
  });

  it("cuts a long diff at 50,000 characters and survives a failing diff", async () => {
    setWorkspace({ git: { "/r": repo([file("a", "M", " ")]) } });
    bridge.handlers.git_diff = () => "x".repeat(60_000);
    await draftCommitMessage("/r");
    expect(argsOf("agent_oneshot")[0].input).toBe("x".repeat(50_000) + "\n… (truncated)");
    bridge.handlers.git_diff = () => {
      throw new NativeFailure("fatal: bad revision");
    };
    await draftCommitMessage("/r");
    expect(argsOf("agent_oneshot")[1].input).toBe("");
  });

  it("always drafts with haiku for claude, whatever the model setting, without a time limit", async () => {
    setWorkspace({ settings: { ...getWorkspace().settings, generator: "claude", claudeModel: "opus", claudeBin: "/opt/claude" } });
    await runGeneratorPrompt("do it", "in", "/r");
    expect(argsOf("agent_oneshot")[0]).toMatchObject({ provider: "claude", model: "haiku", prompt: "do it", input: "in", cwd: "/r", binary: "/opt/claude", forTitle: false });
  });

  it.each<[string, object, string]>([
    ["codex with a chosen model", { generator: "codex", codexModel: "gpt-x" }, "gpt-x"],
    ["codex with none chosen takes the catalogue's default", { generator: "codex", codexModel: "" }, "gpt-default"],
    ["antigravity takes the low variant", { generator: "antigravity", agyModel: "gem" }, "gem-low"],
    ["antigravity without low takes high", { generator: "antigravity", agyModel: "gem2" }, "gem2-high"],
  ])("%s", async (_name, settings, model) => {
    setWorkspace({
      settings: { ...getWorkspace().settings, ...settings },
      codexModels: [{ id: "gpt-a", label: "a", efforts: [] }, { id: "gpt-default", label: "d", efforts: [], default: true }],
      agyModels: [
        { id: "gem", label: "g", efforts: ["low", "high"], variants: { low: "gem-low", high: "" } },
        { id: "gem2", label: "g2", efforts: ["medium", "high"], variants: { high: "gem2-high" } },
      ],
    } as never);
    await runGeneratorPrompt("i", "x", "/r");
    expect(argsOf("agent_oneshot")[0].model).toBe(model);
  });

  it("drafts a pull request from the branch summary, base without origin/", async () => {
    bridge.handlers.git_branch_summary = () => ({ base: "origin/main", log: "L", stat: "S", diff: "D" });
    bridge.handlers.agent_oneshot = () => "TITLE: Add export\n\nBody";
    expect(await draftPullRequest("/r")).toEqual({ title: "Add export", body: "Body", base: "main" });
    expect(argsOf("agent_oneshot")[0].input).toBe("Commits:\nL\n\nStat:\nS\n\nDiff:\nD");
    bridge.handlers.git_branch_summary = () => ({ base: null, log: "", stat: "", diff: "" });
    expect((await draftPullRequest("/r")).base).toBeUndefined();
  });
});

describe("commitChanges", () => {
  beforeEach(() => {
    bridge.handlers.git_stage = () => null;
    bridge.handlers.git_commit = () => "[main 1234] msg";
  });

  it("stages everything first when nothing is staged, and only commits when some files are", async () => {
    setWorkspace({ git: { "/r": repo([file("a", " ", "M"), file("b", "?", "?")]) } });
    await commitChanges("/r", "msg");
    expect(argsOf("git_stage")).toEqual([{ cwd: "/r", paths: [] }]);
    setWorkspace({ git: { "/r": repo([file("a", "M", " "), file("b", "?", "?")]) } });
    await commitChanges("/r", "msg");
    expect(argsOf("git_stage")).toHaveLength(1);
    expect(argsOf("git_commit").map((args) => args.amend)).toEqual([false, false]);
  });

  it("stages nothing while a merge has left conflicts, and shows git's refusal line by line", async () => {
    setWorkspace({ git: { "/r": repo([file("src/index.js", "U", "U"), file("README.md", " ", "M")]) } });
    bridge.handlers.git_commit = () => {
      throw new NativeFailure(
        "error: Committing is not possible because you have unmerged files.\nhint: Fix them up in the work tree, and then use 'git add/rm <file>'\n" +
          "hint: as appropriate to mark resolution and make a commit.\nfatal: Exiting because of an unresolved conflict.",
      );
    };
    expect(await commitChanges("/r", "Merge feature")).toEqual({ committed: false, pushed: false });
    expect(argsOf("git_stage")).toEqual([]);
    expect(argsOf("git_commit")).toHaveLength(1);
    expect(toasts()).toEqual([
      "error: Commit failed: error: Committing is not possible because you have unmerged files.\nfatal: Exiting because of an unresolved conflict.",
    ]);
  });

  it("reports a rejected push apart from the commit, with git's line and not its hints", async () => {
    setWorkspace({ git: { "/r": repo([file("a", " ", "M")]) } });
    bridge.handlers.git_push = () => {
      throw new NativeFailure(
        "To /srv/r.git\n ! [rejected]        main -> main (fetch first)\nerror: failed to push some refs to '/srv/r.git'\n" +
          "hint: Updates were rejected because the remote contains work that you do not\nhint: have locally.\nhint: \nhint: See the 'Note about fast-forwards'\nhint: for details.",
      );
    };
    expect(await commitChanges("/r", "msg", "push")).toEqual({ committed: true, pushed: false });
    expect(toasts()).toEqual([
      "success: Committed",
      "error: Push failed: To /srv/r.git\n! [rejected]        main -> main (fetch first)\nerror: failed to push some refs to '/srv/r.git'",
    ]);
  });

  it("says Commit failed when the commit itself fails", async () => {
    setWorkspace({ git: { "/r": repo([file("a", "M", " ")]) } });
    bridge.handlers.git_commit = () => {
      throw new NativeFailure("Author identity unknown\n\n*** Please tell me who you are.");
    };
    expect(await commitChanges("/r", "msg", "push")).toEqual({ committed: false, pushed: false });
    expect(toasts()).toEqual(["error: Commit failed: Author identity unknown\n*** Please tell me who you are."]);
    expect(bridge.callsOf("git_push")).toHaveLength(0);
  });
});

describe("notices and the status refresh", () => {
  it.each([
    ["plain lines", "a\n\nb\nc\nd", "b c d"],
    ["hint lines dropped first", "x\n! [rejected] main\nerror: failed\nhint: one\nhint: two", "x ! [rejected] main error: failed"],
    ["a line only mentioning hint: stays", "note hint: kept\nerror", "note hint: kept error"],
  ])("%s", (_name, text, summary) => expect(failureSummary(new Error(text))).toBe(summary));

  it("keeps the lines of git's refusal to switch branches, when asked to", async () => {
    const refusal = await refusedSwitch();
    expect(failureSummary(new Error(refusal), true)).toBe(
      "src/index.js\nPlease commit your changes or stash them before you switch branches.\nAborting",
    );
    expect(failureSummary(new Error(refusal))).toBe("src/index.js Please commit your changes or stash them before you switch branches. Aborting");
  });

  it("joins three calls for one folder into one git_status under fake timers", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    let answer: (value: unknown) => void = () => undefined;
    bridge.handlers.git_status = () => new Promise((resolve) => (answer = resolve));
    const calls = [refreshGitStatus("/r"), refreshGitStatus("/r"), refreshGitStatus("/r")];
    vi.advanceTimersByTime(5000);
    calls.push(refreshGitStatus("/r"));
    await settle();
    answer(repo([]));
    await Promise.all(calls);
    expect(new Set(calls).size).toBe(1);
    expect(bridge.callsOf("git_status")).toHaveLength(1);
  });

  it("remembers why a folder without state cannot be read, and forgets it once it can", async () => {
    bridge.handlers.git_status = () => {
      throw new NativeFailure("fatal: detected dubious ownership in repository at '/r'");
    };
    await refreshGitStatus("/r");
    expect(useGitErrors.getState()["/r"]).toContain("dubious ownership");
    bridge.handlers.git_status = () => repo([]);
    await refreshGitStatus("/r");
    expect("/r" in useGitErrors.getState()).toBe(false);
    bridge.handlers.git_status = () => {
      throw new NativeFailure("offline");
    };
    await refreshGitStatus("/r");
    expect("/r" in useGitErrors.getState()).toBe(false);
    expect(getWorkspace().git["/r"]).toEqual(repo([]));
  });
});

describe("DiffView", () => {
  it("shows a note for an empty text and for a binary file", () => {
    render(<DiffView text="" />);
    expect(screen.getByText("No textual changes")).toBeTruthy();
    cleanup();
    render(<DiffView text={"diff --git a/i.png b/i.png\nBinary files a/i.png and b/i.png differ\n"} />);
    expect(screen.getByText("Binary file")).toBeTruthy();
    expect(screen.getByText("+0")).toBeTruthy();
  });

  it("draws 6,000 rows of a 6,500-line block and says how many are hidden", () => {
    const text = "@@ -0,0 +1,6499 @@\n" + Array.from({ length: 6499 }, (_, i) => `+line ${i}`).join("\n");
    const { container } = render(<DiffView text={text} showHeaders={false} />);
    expect(container.querySelectorAll(".dl")).toHaveLength(6000);
    expect(screen.getByText("500 more lines")).toBeTruthy();
    expect(container.querySelector(".diff-head")).toBeNull();
  }, 30_000);

  it("makes new line numbers buttons and does not parse again for the same text", () => {
    const spy = vi.spyOn(diff, "parseDiff");
    const onLine = vi.fn();
    const text = "@@ -10,2 +12,2 @@ fn main()\n-old\n+new\n same\n";
    const { rerender } = render(<DiffView text={text} onLine={onLine} />);
    screen.getByTitle("Edit line 12").click();
    expect(onLine).toHaveBeenCalledWith(12);
    expect(screen.getByText("fn main()")).toBeTruthy();
    expect(screen.queryByTitle("Edit line 10")).toBeNull();
    rerender(<DiffView text={text.slice()} onLine={onLine} />);
    setWorkspace({ toasts: [] });
    expect(spy).toHaveBeenCalledTimes(1);
    spy.mockRestore();
  });
});
