// The git panel's decisions as plain functions: the main button of the actions, the switcher's
// entries, the pull request's check summary and drafted text, GitHub addresses, and the names
// the clone and worktree dialogs make.
import { fuzzyFilter } from "../shell/fuzzy";
import { slugify, stripTrailingSlashes } from "../shell/paths";
import type { Branch, PullRequestListEntry, PullRequestView, RepoStatus } from "./types";

export const GITHUB_WEB = "https://github.com";

export function isMainlineBranch(name: string | null | undefined): boolean {
  return name === "main" || name === "master" || name === "trunk" || name === "develop";
}

export type MainAction = "commitPush" | "commit" | "publish" | "pull" | "push" | "viewPr" | "createPr" | "sync";

export const MAIN_LABELS: Record<MainAction, string> = {
  commitPush: "Commit & push",
  commit: "Commit",
  publish: "Publish",
  pull: "Pull",
  push: "Push",
  viewPr: "View PR",
  createPr: "Create PR",
  sync: "Sync",
};

type ActionState = Pick<RepoStatus, "files" | "remoteUrl" | "noCommits" | "behind" | "ahead" | "upstream" | "github" | "branch">;

/** First matching row wins. */
const MAIN_TABLE: [MainAction, (s: ActionState, signedIn: boolean, pr: PullRequestView | null | undefined) => boolean][] = [
  ["commitPush", (s) => s.files.length > 0 && !!s.remoteUrl],
  ["commit", (s) => s.files.length > 0],
  ["publish", (s) => !s.remoteUrl && !s.noCommits],
  ["pull", (s) => s.behind > 0],
  ["push", (s) => s.ahead > 0 || (!!s.remoteUrl && !s.upstream && !s.noCommits)],
  ["viewPr", (_s, _g, pr) => !!pr && pr.state === "OPEN"],
  ["createPr", (s, signedIn, pr) => !!s.github && signedIn && !!s.upstream && !pr && !isMainlineBranch(s.branch)],
];

export function mainAction(status: ActionState, signedIn: boolean, pr: PullRequestView | null | undefined): MainAction {
  return MAIN_TABLE.find(([, test]) => test(status, signedIn, pr))?.[0] ?? "sync";
}

const FAILING = new Set(["FAILURE", "ERROR", "CANCELLED", "TIMED_OUT", "ACTION_REQUIRED"]);
const PENDING = new Set(["PENDING", "IN_PROGRESS", "QUEUED", "EXPECTED", "WAITING", ""]);

export function prSummary(view: Pick<PullRequestView, "statusCheckRollup">) {
  const states = (view.statusCheckRollup ?? []).map((entry) => (entry.conclusion || entry.state || entry.status || "").toUpperCase());
  const failing = states.some((state) => FAILING.has(state));
  const pending = states.some((state) => PENDING.has(state));
  return { checks: states.length, failing, pending, passing: states.length > 0 && !failing && !pending };
}

/** The pull-request chip's tooltip. */
export function prTooltip(view: PullRequestView): string {
  return view.reviewDecision ? `${view.title} · ${view.reviewDecision.toLowerCase().replace(/_/g, " ")}` : view.title;
}

/** Title and body of the generator's reply ("TITLE: …" then the body, or a plain first line). */
export function parsePullRequestReply(reply: string): { title: string; body: string } {
  const match = /^TITLE:\s*(.+)$/m.exec(reply);
  if (match) return { title: match[1].trim(), body: reply.slice(match.index + match[0].length).trim() };
  const [first = "", ...rest] = reply.split("\n");
  return { title: first.trim(), body: rest.join("\n").trim() };
}

export const PR_INSTRUCTION = [
  "Write a GitHub pull request for the branch described in <input> (commit log, diff stat, diff). Reply in exactly this shape:",
  "TITLE: <one line, under 70 characters>",
  "",
  "<body in GitHub markdown: a short summary paragraph, then a '## Changes' bullet list. No headings other than that, no filler.>",
].join("\n");

export const COMMIT_INSTRUCTION =
  "Write a git commit message for the diff in <input>. First line: imperative mood, at most 72 characters, no trailing period. If the change needs it, add a blank line and a short body of plain sentences explaining why. Reply with the commit message only.";

/** Removes one opening fence (with its word) at the start and one closing fence at the end. */
export function stripFences(reply: string): string {
  return reply.replace(/^```[^\s`]*\n?/, "").replace(/```$/, "").trim();
}

/** The branch's page: each "/"-separated part encoded, so "#" or "%" in a name keep the address. */
export function branchPageUrl(github: string, branch: string | null): string {
  const path = (branch ?? "").split("/").map(encodeURIComponent).join("/");
  return `${GITHUB_WEB}/${github}/tree/${path}`;
}

export function commitPageUrl(github: string, sha: string): string {
  return `${GITHUB_WEB}/${github}/commit/${sha}`;
}

/** The GitHub "owner/name" of a status (the native side answers it as text). */
export function githubName(status: Pick<RepoStatus, "github"> | undefined): string | undefined {
  return status?.github || undefined;
}

export interface SwitcherEntry {
  key: string;
  label: string;
  sub: string;
  icon: "remote" | "local" | "pr" | "new";
  current: boolean;
  kind: "branch" | "pr" | "create";
  branch?: Branch;
  number?: number;
  name?: string;
}

export const newBranchName = (query: string) => query.trim().replace(/\s+/g, "-");

export function switcherEntries(branches: readonly Branch[], prs: readonly PullRequestListEntry[], query: string): SwitcherEntry[] {
  const local = new Set(branches.filter((branch) => !branch.remote).map((branch) => branch.name));
  const entries: SwitcherEntry[] = branches
    .filter((branch) => !branch.remote || !local.has(branch.name.split("/").slice(1).join("/")))
    .map((branch) => ({
      key: `${branch.remote ? "r" : "l"}:${branch.name}`,
      label: branch.name,
      sub: branch.date,
      icon: branch.remote ? "remote" : "local",
      current: branch.current,
      kind: "branch",
      branch,
    }));
  for (const pr of prs) {
    entries.push({ key: `pr:${pr.number}`, label: `#${pr.number} ${pr.title}`, sub: pr.author?.login ?? "", icon: "pr", current: false, kind: "pr", number: pr.number });
  }
  const shown = fuzzyFilter(query, entries, (entry) => entry.label, 60);
  const name = newBranchName(query);
  if (name !== "" && !branches.some((branch) => branch.name === name)) {
    shown.push({ key: "new", label: `Create branch “${name}”`, sub: "", icon: "new", current: false, kind: "create", name });
  }
  return shown;
}

/** The toast after a switch: "#12 Fix login" reads "Fix login". */
export const switchedLabel = (label: string) => label.replace(/^#\d+ /, "");

const OWNER_NAME = /^[A-Za-z0-9_.-]+\/[A-Za-z0-9_.-]+$/;

export function isClonable(input: string): boolean {
  const text = input.trim();
  return /^(https?:\/\/|git@)/.test(text) || OWNER_NAME.test(text);
}

/** The folder a clone lands in: the source's last component without ".git". */
export function cloneFolderName(source: string): string {
  const trimmed = stripTrailingSlashes(source.trim());
  const last = trimmed.slice(Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf(":")) + 1);
  return last.replace(/\.git$/, "");
}

export const BRANCH_PREFIX = "brindlex/";

export const proposedBranch = (task: string) => BRANCH_PREFIX + slugify(task.trim() || "work", 32);

export function worktreeFolder(worktreeRoot: string, projectName: string, folder: string | undefined, branch: string, home: string): string {
  const root = stripTrailingSlashes(worktreeRoot.replace(/^~(?=\/|$)/, home)) || "/";
  const name = slugify(folder ? `${projectName}-${folder}` : projectName, 60);
  return `${root}/${name}/${branch.replace(/\//g, "-")}`;
}
