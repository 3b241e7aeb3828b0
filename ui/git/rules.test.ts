import { describe, expect, it } from "vitest";
import {
  branchPageUrl,
  cloneFolderName,
  isClonable,
  isMainlineBranch,
  mainAction,
  parsePullRequestReply,
  prSummary,
  proposedBranch,
  stripFences,
  switchedLabel,
  switcherEntries,
  worktreeFolder,
  type MainAction,
} from "./rules";
import { cleanTreeLine, discardPlan, keptSelection, refNames, statusLetter, unstagedLetter, stagedLetter, commitPlaceholder, parseShow } from "./status";
import type { Branch, FileChange, RepoStatus } from "./types";
import { repositoryFigures, repositoryStateLine } from "./RepositoryPanel";

const file = (path: string, x: string, y: string): FileChange => ({ path, x, y, added: 0, removed: 0, stagedAdded: 0, stagedRemoved: 0 });

describe("statusLetter", () => {
  it.each([
    ["?", "?", "U"],
    ["A", " ", "A"],
    [" ", "A", "A"],
    ["D", " ", "D"],
    [" ", "D", "D"],
    ["R", " ", "R"],
    ["U", "U", "C"],
    ["A", "U", "A"],
    ["M", "M", "M"],
    [" ", "M", "M"],
  ])("%j %j reads %s", (a, b, letter) => expect(statusLetter(a, b)).toBe(letter));

  it("shows a file changed in index and tree once per list, each from its own column", () => {
    const both = file("a.ts", "M", "D");
    expect([stagedLetter(both), unstagedLetter(both)]).toEqual(["M", "D"]);
    expect(unstagedLetter(file("u.ts", "?", "?"))).toBe("U");
    expect(unstagedLetter(file("c.ts", "U", "U"))).toBe("C");
  });
});

const state = (change: Partial<RepoStatus> = {}): RepoStatus => ({
  isRepo: true, root: "/r", branch: "feature/x", upstream: "origin/feature/x", ahead: 0, behind: 0, detached: false,
  noCommits: false, stashCount: 0, remoteUrl: "https://github.com/o/r.git", github: "o/r", files: [], ...change,
});

describe("the git-actions main button", () => {
  const open = { number: 3, title: "t", url: "u", state: "OPEN" };
  it.each<[string, Partial<RepoStatus>, boolean, unknown, MainAction]>([
    ["changes with a remote", { files: [file("a", " ", "M")] }, true, null, "commitPush"],
    ["changes without a remote", { files: [file("a", " ", "M")], remoteUrl: null, github: null }, true, null, "commit"],
    ["commits without a remote", { remoteUrl: null, github: null, upstream: null }, true, null, "publish"],
    ["no commits, no remote", { remoteUrl: null, github: null, upstream: null, noCommits: true }, true, null, "sync"],
    ["behind", { behind: 2, ahead: 1 }, true, null, "pull"],
    ["ahead", { ahead: 1 }, true, null, "push"],
    ["a remote but no upstream", { upstream: null }, true, null, "push"],
    ["an open pull request", {}, true, open, "viewPr"],
    ["a merged pull request", {}, true, { ...open, state: "MERGED" }, "sync"],
    ["a clean feature branch on GitHub", {}, true, null, "createPr"],
    ["the same signed out", {}, false, null, "sync"],
    ["the same on main", { branch: "main", upstream: "origin/main" }, true, null, "sync"],
    ["a remote not on GitHub", { github: null, remoteUrl: "/srv/bare.git" }, true, null, "sync"],
  ])("%s", (_name, change, signed, pr, expected) => {
    expect(mainAction(state(change), signed, pr as never)).toBe(expected);
  });

  it.each([["main", true], ["master", true], ["trunk", true], ["develop", true], ["mainline", false], ["feature/main", false]])(
    "isMainlineBranch(%s)",
    (name, expected) => expect(isMainlineBranch(name as string)).toBe(expected),
  );
});

describe("prSummary", () => {
  it.each<[string, object[] | undefined, object]>([
    ["no rollup", undefined, { checks: 0, failing: false, pending: false, passing: false }],
    ["all passing", [{ conclusion: "SUCCESS" }, { state: "success" }], { checks: 2, failing: false, pending: false, passing: true }],
    ["success and queued", [{ conclusion: "SUCCESS" }, { status: "QUEUED" }], { checks: 2, failing: false, pending: true, passing: false }],
    ["an entry with no fields", [{ conclusion: "SUCCESS" }, {}], { checks: 2, failing: false, pending: true, passing: false }],
    ["failure wins over pending", [{ conclusion: "TIMED_OUT" }, { status: "IN_PROGRESS" }], { checks: 2, failing: true, pending: true, passing: false }],
    ["conclusion read before status", [{ conclusion: "FAILURE", status: "COMPLETED" }], { checks: 1, failing: true, pending: false, passing: false }],
  ])("%s", (_name, rollup, expected) => {
    expect(prSummary({ statusCheckRollup: rollup as never })).toEqual(expected);
  });
});

describe("the drafted pull request and commit message", () => {
  it.each([
    ["no TITLE line", "Fix login\nLine one\nLine two", { title: "Fix login", body: "Line one\nLine two" }],
    ["TITLE then a blank line", "TITLE: Add export\n\nThe body.\n## Changes\n- a", { title: "Add export", body: "The body.\n## Changes\n- a" }],
    ["TITLE further down", "Sure, here it is:\nTITLE:   Tidy up  \nbody", { title: "Tidy up", body: "body" }],
    ["TITLE with its text on the next line", "TITLE:\nReal title\nbody", { title: "Real title", body: "body" }],
    ["an empty reply", "", { title: "", body: "" }],
  ])("%s", (_name, reply, expected) => expect(parsePullRequestReply(reply)).toEqual(expected));

  it.each([
    ["```text\nFix crash on empty list\n```", "Fix crash on empty list"],
    ["```\nTITLE: x\n\nbody\n```", "TITLE: x\n\nbody"],
    ["  plain reply \n", "plain reply"],
    ["Uses ``` inside ``` text", "Uses ``` inside ``` text"],
  ])("fences of %j", (reply, expected) => expect(stripFences(reply)).toBe(expected));
});

describe("the branch switcher", () => {
  const branch = (name: string, remote = false, current = false): Branch => ({ name, remote, current, upstream: null, date: "2 days ago", subject: "s" });
  it("lists a tracked remote branch once and offers remote-only ones", () => {
    const entries = switcherEntries([branch("main", false, true), branch("origin/main", true), branch("origin/fix", true), branch("origin/feature/x", true), branch("feature/x")], [], "");
    expect(entries.map((entry) => entry.key)).toEqual(["l:main", "r:origin/fix", "l:feature/x"]);
    expect(entries[1].branch?.remote).toBe(true);
  });

  it("offers a branch made of the typed words unless it exists", () => {
    const entries = switcherEntries([branch("main")], [], "  my new   branch ");
    expect(entries.at(-1)).toMatchObject({ key: "new", label: "Create branch “my-new-branch”", name: "my-new-branch" });
    expect(switcherEntries([branch("main")], [], "main").some((entry) => entry.key === "new")).toBe(false);
  });

  it("lists pull requests after the branches and names the switch without the number", () => {
    const entries = switcherEntries([branch("main")], [{ number: 12, title: "Fix login", author: { login: "octo" } }], "");
    expect(entries[1]).toMatchObject({ key: "pr:12", label: "#12 Fix login", sub: "octo", number: 12 });
    expect(switchedLabel(entries[1].label)).toBe("Fix login");
    expect(switchedLabel("release/#12 x")).toBe("release/#12 x");
  });
});

describe("GitHub addresses", () => {
  it.each([
    ["feature/x", "https://github.com/o/r/tree/feature/x"],
    ["fix#1", "https://github.com/o/r/tree/fix%231"],
    ["a%20b/c+d", "https://github.com/o/r/tree/a%2520b/c%2Bd"],
    ["ünïcode", "https://github.com/o/r/tree/%C3%BCn%C3%AFcode"],
    [null, "https://github.com/o/r/tree/"],
  ])("branch %j", (name, url) => expect(branchPageUrl("o/r", name)).toBe(url));
});

describe("clone and worktree names", () => {
  it.each([
    ["octo/widgets", true],
    [" octo/widgets ", true],
    ["https://example.com/a/b.git", true],
    ["http://x", true],
    ["git@github.com:o/r.git", true],
    ["octo", false],
    ["octo/widgets/extra", false],
    ["oc to/widgets", false],
    ["ext::sh -c touch% /tmp/x", false],
    ["file:///srv/repo", false],
  ])("isClonable(%j) = %s", (input, expected) => expect(isClonable(input)).toBe(expected));

  it.each([
    ["octo/widgets", "widgets"],
    ["https://example.com/team/tool.git/", "tool"],
    ["git@github.com:o/dots.git", "dots"],
  ])("clone folder of %s", (source, name) => expect(cloneFolderName(source)).toBe(name));

  it("proposes a branch from the task and places the worktree under the setting", () => {
    expect(proposedBranch("")).toBe("brindlex/work");
    expect(proposedBranch("Fix the Login page!!")).toBe("brindlex/fix-the-login-page");
    expect(proposedBranch("a".repeat(40) + " b")).toBe("brindlex/" + "a".repeat(32));
    expect(worktreeFolder("~/.brindlex/worktrees/", "My App", undefined, "brindlex/fix-x", "/home/u")).toBe("/home/u/.brindlex/worktrees/my-app/brindlex-fix-x");
    expect(worktreeFolder("/wt", "Mono", "apps/web", "b", "/home/u")).toBe("/wt/mono-apps-web/b");
  });
});

describe("the changes tab's texts", () => {
  it.each([
    [{ ahead: 1, upstream: "origin/main", branch: "main" }, "1 commit to push"],
    [{ ahead: 2, upstream: "origin/main", branch: "main" }, "2 commits to push"],
    [{ ahead: 0, upstream: "origin/main", branch: "main" }, "In sync with origin/main"],
    [{ ahead: 0, upstream: null, branch: "main" }, "main"],
    [{ ahead: 0, upstream: null, branch: null }, ""],
  ])("clean tree %j", (status, line) => expect(cleanTreeLine(status)).toBe(line));

  it("names one file by path and several by count; new files go to the Trash list", () => {
    expect(discardPlan([file("notes.txt", "?", "?")])).toEqual({ name: "notes.txt", tracked: [], untracked: ["notes.txt"] });
    expect(discardPlan([file("a", " ", "M"), file("b", "A", " "), file("c", "?", "?")])).toEqual({ name: "3 files", tracked: ["a"], untracked: ["b", "c"] });
    expect(commitPlaceholder([file("a", "M", " "), file("b", " ", "M")])).toBe("Commit 1 staged");
    expect(commitPlaceholder([file("a", " ", "M"), file("b", "?", "?")])).toBe("Commit all 2 changes");
  });

  it("keeps the selection while its row exists and falls back to the first unstaged, then staged", () => {
    const files = [file("s.ts", "M", " "), file("u.ts", " ", "M")];
    const kept = { kind: "file" as const, cwd: "/r", path: "s.ts", staged: true, untracked: false };
    expect(keptSelection("/r", files, kept)).toBe(kept);
    expect(keptSelection("/r", files, { ...kept, path: "gone.ts" })).toMatchObject({ path: "u.ts", staged: false });
    expect(keptSelection("/r", [file("s.ts", "M", " ")], undefined)).toMatchObject({ path: "s.ts", staged: true });
    expect(keptSelection("/r", [file("n.ts", "?", "?")], { ...kept, path: "n.ts", staged: false })).toMatchObject({ path: "n.ts", untracked: true });
    expect(keptSelection("/r", [], kept)).toBeUndefined();
  });

  it("shows at most two refs without HEAD and reads the commit view's text", () => {
    expect(refNames("HEAD -> main, origin/main, tag: v1, origin/HEAD")).toEqual(["origin/main", "v1"]);
    expect(refNames("")).toEqual([]);
    const shown = parseShow("0123456789abcdef\nAnn <a@x>\n2 days ago\n\nSubject\n\nBody\n\n---BRINDLEX---\ndiff --git a/x b/x\n");
    expect(shown).toEqual({ hash: "0123456789ab", author: "Ann <a@x>", date: "2 days ago", message: "Subject\n\nBody", patch: "\ndiff --git a/x b/x\n" });
  });
});

describe("the overview's Repository panel", () => {
  it.each([
    [{ behind: 1, ahead: 2, upstream: "origin/main", files: [file("a", " ", "M")] }, "Upstream has newer commits", ["1 changed", "2 ahead", "1 behind"]],
    [{ behind: 0, ahead: 2, upstream: "origin/main", files: [file("a", " ", "M")] }, "Uncommitted changes", ["1 changed", "2 ahead", "0 behind"]],
    [{ behind: 0, ahead: 2, upstream: "origin/main", files: [] }, "Commits ready to push", ["0 changed", "2 ahead", "0 behind"]],
    [{ behind: 0, ahead: 0, upstream: "origin/main", files: [] }, "Up to date", ["0 changed", "0 ahead", "0 behind"]],
    [{ behind: 0, ahead: 0, upstream: null, files: [] }, "No upstream configured", ["0 changed", "— ahead", "— behind"]],
  ])("%j", (status, line, figures) => {
    expect(repositoryStateLine(status)).toBe(line);
    expect(repositoryFigures(status)).toEqual(figures);
  });
});
