// The records of the git commands as the git panel reads them; they are the commands' answer
// types, kept with the native command types.
export type {
  Branch,
  BranchSummary,
  CheckEntry,
  Commit,
  FileChange,
  GitHubRepository,
  PullRequestListEntry,
  PullRequestView,
  RepoStatus,
} from "../shell/native/types/git";
