// The git actions of the interface: each runs its command, reports the outcome in one notice and
// refreshes what it changed, so a half-done sequence (committed, not pushed) shows as it is.
// git's failures keep their lines in the notice: its refusals list a file per line.
import { errorText } from "../shell/native/ipc";
import { native } from "../shell/native/native";
import { confirmDialog } from "../shell/overlays";
import { modelList, providerSetting, type ModelContext } from "../shell/providers";
import type { ProviderId } from "../shell/workspace/records";
import { refreshGitStatus, refreshPullRequest } from "../shell/actions/repositoryActions";
import { getWorkspace, useWorkspace } from "../shell/workspace/store";
import { toast, toastError } from "../shell/toasts";
import { COMMIT_INSTRUCTION, PR_INSTRUCTION, parsePullRequestReply, stripFences } from "./rules";
import { isStaged, isUnmerged } from "./status";
import type { BranchSummary, PullRequestView, RepoStatus } from "./types";

export const repoStatus = (cwd: string): RepoStatus | undefined => getWorkspace().git[cwd] as RepoStatus | undefined;
/** The stored status of a folder, as the git views read it. */
export const useRepoStatus = (cwd: string) => useWorkspace((state) => state.git[cwd] as RepoStatus | undefined);

export const copyText = (text: string) =>
  navigator.clipboard.writeText(text).then(
    () => toast("Copied"),
    () => toast("Couldn’t copy to the clipboard", "error"),
  );
export const signedIn = () => !!getWorkspace().gh?.user;

async function settle(cwd: string, pr = false): Promise<void> {
  await refreshGitStatus(cwd);
  if (pr) await refreshPullRequest(cwd);
}

/** Pushes; a failure is reported here and passed on to the caller. */
export async function pushBranch(cwd: string): Promise<void> {
  try {
    await native.gitPush(cwd);
    toast("Pushed", "success");
  } catch (failure) {
    toastError("Push failed", failure, true);
    throw failure;
  } finally {
    await settle(cwd, true);
  }
}

async function simple(cwd: string, run: () => Promise<unknown>, done: string, failed: string, kind: "success" | "info" = "success") {
  try {
    await run();
    toast(done, kind);
  } catch (failure) {
    toastError(failed, failure, true);
  } finally {
    await settle(cwd);
  }
}

export const pullBranch = (cwd: string) => simple(cwd, () => native.gitPull(cwd), "Up to date", "Pull failed");
export const fetchRemote = (cwd: string) => simple(cwd, () => native.gitFetch(cwd), "Fetched", "Fetch failed");
export const initRepository = (cwd: string) => simple(cwd, () => native.gitInit(cwd), "Initialized a git repository", "git init failed");
export const stashChanges = (cwd: string) => simple(cwd, () => native.gitStash(cwd, false), "Stashed", "Stash failed", "info");
export const popStash = (cwd: string) => simple(cwd, () => native.gitStash(cwd, true), "Stash applied", "Stash pop failed", "info");

/** Squash-merges the open pull request after the user agrees. */
export async function mergePullRequest(cwd: string, view: PullRequestView): Promise<void> {
  const yes = await confirmDialog(
    `Squash and merge #${view.number} “${view.title}” into ${view.baseRefName ?? ""}, and delete the branch?`,
    { title: "Merge pull request", kind: "warning" },
  );
  if (!yes) return;
  try {
    await native.ghPrMerge(cwd, "squash");
    toast(`Merged #${view.number}`, "success");
  } catch (failure) {
    toastError("Merge failed", failure, true);
  }
  await settle(cwd, true);
}

/**
 * Commits the typed message (everything when nothing is staged), then pushes when asked.
 * Answers whether the push step (when there was one) went through. While a merge has left
 * conflicts nothing is staged for the person: staging would mark the conflicts resolved, markers
 * and all; git refuses the commit and says why.
 */
export async function commitChanges(cwd: string, message: string, then?: "push" | "pr"): Promise<{ committed: boolean; pushed: boolean }> {
  const status = repoStatus(cwd);
  try {
    const files = status?.files ?? [];
    if (!files.some(isStaged) && !files.some(isUnmerged)) await native.gitStage(cwd, []);
    await native.gitCommit(cwd, message);
  } catch (failure) {
    toastError("Commit failed", failure, true);
    await settle(cwd, true);
    return { committed: false, pushed: false };
  }
  toast("Committed", "success");
  await refreshGitStatus(cwd);
  let pushed = false;
  if (then) {
    try {
      await pushBranch(cwd);
      pushed = true;
    } catch {
      // pushBranch has said so.
    }
  }
  await settle(cwd, true);
  return { committed: true, pushed };
}

const MAX_DIFF = 50_000;
const MAX_UNTRACKED = 20;

/**
 * The generator's model: "haiku" for Claude; otherwise the provider's chosen model, else its
 * catalogue's default, else its first; for Antigravity that model's variant for the effort
 * "low" (or "high", or its last effort, when it has no "low").
 */
export function generatorModel(context: ModelContext, provider: ProviderId): string {
  if (provider === "claude") return "haiku";
  const models = modelList(context, provider).filter((model) => model.id !== "");
  const chosen = providerSetting(context.settings, provider, "Model");
  const model = models.find((entry) => entry.id === chosen) ?? models.find((entry) => entry.default) ?? models[0];
  if (!model) return chosen || "";
  if (provider !== "antigravity" || model.efforts.length === 0) return model.id;
  const effort = model.efforts.includes("low") ? "low" : model.efforts.includes("high") ? "high" : model.efforts[model.efforts.length - 1];
  return model.variants?.[effort] || model.id;
}

/** One prompt to the generator agent of the settings; the reply without its code fences. */
export async function runGeneratorPrompt(instruction: string, input: string, cwd: string): Promise<string> {
  const settings = getWorkspace().settings;
  const provider = settings.generator ?? "claude";
  const model = generatorModel(getWorkspace(), provider);
  const binary = providerSetting(settings, provider, "Bin") || undefined;
  const reply = await native.oneshot(provider, model, instruction, input, cwd, binary, false);
  return stripFences(String(reply));
}

/** The diff the commit would record, bounded, sent to the generator. */
export async function draftCommitMessage(cwd: string): Promise<string> {
  const status = repoStatus(cwd);
  const staged = !!status?.files.some(isStaged);
  let text = String(await native.gitDiff(cwd, null, staged, false).catch(() => ""));
  if (!staged) {
    for (const file of (status?.files ?? []).filter((entry) => entry.x === "?").slice(0, MAX_UNTRACKED)) {
      text += "\n" + String(await native.gitDiff(cwd, file.path, false, true).catch(() => ""));
    }
  }
  if (text.length > MAX_DIFF) text = text.slice(0, MAX_DIFF) + "\n… (truncated)";
  return runGeneratorPrompt(COMMIT_INSTRUCTION, text, cwd);
}

export function pullRequestInput(summary: Pick<BranchSummary, "log" | "stat" | "diff">): string {
  return `Commits:\n${summary.log}\n\nStat:\n${summary.stat}\n\nDiff:\n${summary.diff}`;
}

export async function draftPullRequest(cwd: string): Promise<{ title: string; body: string; base?: string }> {
  const summary = await native.gitBranchSummary(cwd);
  const reply = await runGeneratorPrompt(PR_INSTRUCTION, pullRequestInput(summary), cwd);
  const { title, body } = parsePullRequestReply(reply);
  const base = summary.base ? summary.base.replace(/^origin\//, "") : undefined;
  return { title, body, base };
}

export const describeError = errorText;
