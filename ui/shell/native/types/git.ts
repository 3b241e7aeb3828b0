// The answers of the git and GitHub commands: the whole `git_status` record (and the part of it
// the shell keeps per folder), the log, branches, the branch summary, and the records `gh`
// prints for pull requests and repositories, which the native side hands on unchanged.

/** One changed path of `git_status`; the counts are lines added and removed. */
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

/**
 * The answer of `git_status`. A folder outside any repository answers `isRepo` false with no
 * `root`; a folder inside a repository but not at its top answers `isRepo` false with the top
 * folder as `root`.
 */
export interface RepoStatus {
  isRepo: boolean;
  root: string | null;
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

/** The part of a `git_status` answer the shell reads and keeps per folder. */
export interface GitStatus {
  root: string | null;
  files: Pick<FileChange, "path" | "x" | "y">[];
  github?: string | null;
  remoteUrl?: string | null;
}

/** One commit of `git_log`. */
export interface Commit {
  sha: string;
  short: string;
  author: string;
  date: string;
  subject: string;
  refs: string;
  pushed: boolean;
}

/** One local or remote branch of `git_branches`. */
export interface Branch {
  name: string;
  remote: boolean;
  current: boolean;
  upstream: string | null;
  date: string;
  subject: string;
}

/** What a pull request draft is written from (`git_branch_summary`). */
export interface BranchSummary {
  base: string | null;
  log: string;
  stat: string;
  diff: string;
}

/** `gh_auth`: whether `gh` is installed, and the signed-in user (null when signed out). */
export interface GhAuth {
  installed: boolean;
  user: string | null;
  avatar?: string | null;
}

/** One pull request of `gh_pr_list`. */
export interface PullRequestListEntry {
  number: number;
  title: string;
  author?: { login?: string };
  headRefName?: string;
  isDraft?: boolean;
  updatedAt?: string;
  url?: string;
}

export interface CheckEntry {
  conclusion?: string | null;
  state?: string | null;
  status?: string | null;
}

/** The open pull request of the branch (`gh_pr_view`). */
export interface PullRequestView {
  number: number;
  title: string;
  url: string;
  state: string;
  isDraft?: boolean;
  headRefName?: string;
  baseRefName?: string;
  reviewDecision?: string | null;
  mergeStateStatus?: string | null;
  statusCheckRollup?: CheckEntry[] | null;
  additions?: number;
  deletions?: number;
  comments?: unknown[];
}

/** One repository of `gh_repo_list`. */
export interface GitHubRepository {
  nameWithOwner: string;
  description?: string | null;
  updatedAt?: string;
  isPrivate?: boolean;
  primaryLanguage?: { name?: string } | null;
}
