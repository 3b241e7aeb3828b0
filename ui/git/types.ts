// The records of the git commands as the git panel reads them: the whole `git_status` answer,
// the log, branches, pull requests and the GitHub repositories list.
import type { GitStatus } from "../shell/native/nativeTypes";

export interface FileChange {
  path: string;
  origPath?: string | null;
  x: string;
  y: string;
  added: number;
  removed: number;
  stagedAdded: number;
  stagedRemoved: number;
}

export interface RepoStatus extends Omit<GitStatus, "github" | "files"> {
  isRepo: boolean;
  root: string;
  branch: string | null;
  upstream: string | null;
  ahead: number;
  behind: number;
  detached: boolean;
  noCommits: boolean;
  stashCount: number;
  isWorktree?: boolean;
  remoteUrl?: string | null;
  github?: string | null;
  files: FileChange[];
}

export interface Commit {
  sha: string;
  short: string;
  author: string;
  date: string;
  subject: string;
  refs: string;
  pushed: boolean;
}

export interface Branch {
  name: string;
  remote: boolean;
  current: boolean;
  upstream: string | null;
  date: string;
  subject: string;
}

export interface PullRequestListEntry {
  number: number;
  title: string;
  author?: { login?: string };
}

export interface CheckEntry {
  conclusion?: string | null;
  state?: string | null;
  status?: string | null;
}

export interface PullRequestView {
  number: number;
  title: string;
  url: string;
  state: string;
  isDraft?: boolean;
  baseRefName?: string;
  reviewDecision?: string | null;
  statusCheckRollup?: CheckEntry[] | null;
}

export interface GitHubRepository {
  nameWithOwner: string;
  description?: string | null;
  isPrivate?: boolean;
  primaryLanguage?: { name?: string } | null;
}

export interface BranchSummary {
  base: string | null;
  log: string;
  stat: string;
  diff: string;
}
