// Plugs the git area into the shell: the "changes" and "history" tabs and the commit,
// pull-request, publish, clone and worktree dialogs, whose code loads when first shown, and the
// project overview's repository panel.
import { lazy } from "react";
import { provideServices, registerDialog, registerRightTab } from "../shell/slots";
import { RepositoryPanel } from "./RepositoryPanel";

const GitPanel = lazy(() => import("./GitPanel").then((module) => ({ default: module.GitPanel })));
const CommitDialog = lazy(() => import("./Dialogs").then((module) => ({ default: module.CommitDialog })));
const PullRequestDialog = lazy(() => import("./Dialogs").then((module) => ({ default: module.PullRequestDialog })));
const PublishDialog = lazy(() => import("./Dialogs").then((module) => ({ default: module.PublishDialog })));
const CloneDialog = lazy(() => import("./CheckoutDialogs").then((module) => ({ default: module.CloneDialog })));
const WorktreeDialog = lazy(() => import("./CheckoutDialogs").then((module) => ({ default: module.WorktreeDialog })));

export function registerGit(): () => void {
  const releases = [
    registerRightTab({ tab: "changes", label: "Changes", body: GitPanel }),
    registerRightTab({ tab: "history", label: "History", body: GitPanel }),
    registerDialog("commit", CommitDialog),
    registerDialog("pr", PullRequestDialog),
    registerDialog("publish", PublishDialog),
    registerDialog("clone", CloneDialog),
    registerDialog("worktree", WorktreeDialog),
    provideServices({ RepositoryPanel }),
  ];
  return () => releases.forEach((release) => release());
}
