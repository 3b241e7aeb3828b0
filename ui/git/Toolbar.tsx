// The git panel's toolbar: the branch chip with its switcher, the pull-request chip and the
// git-actions button whose label follows the repository's state.
import {
  ArrowDown,
  ArrowUp,
  Check,
  CircleCheck,
  CircleDot,
  CircleX,
  Cloud,
  GitBranch,
  GitMerge,
  GitPullRequest,
  GitPullRequestDraft,
  MoreHorizontal,
  Plus,
  RefreshCw,
} from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Spinner } from "../shell/frame/elements";
import { native } from "../shell/native/native";
import { openMenuAt, type MenuItem } from "../shell/overlays";
import { baseName } from "../shell/paths";
import { refreshGitStatus, refreshPullRequest } from "../shell/actions/repositoryActions";
import { activeThread, currentProject } from "../shell/workspace/selectors";
import { getWorkspace, setWorkspace, useWorkspace } from "../shell/workspace/store";
import { toast, toastError } from "../shell/toasts";
import { fetchRemote, mergePullRequest, popStash, pullBranch, pushBranch, stashChanges, useRepoStatus } from "./actions";
import { MAIN_LABELS, branchPageUrl, githubName, mainAction, prSummary, prTooltip, switchedLabel, switcherEntries, type MainAction, type SwitcherEntry } from "./rules";
import type { Branch, PullRequestListEntry, PullRequestView } from "./types";
import { usePointerHighlight } from "../shell/frame/pointerHighlight";

const useStatus = useRepoStatus;
const usePr = (cwd: string) => useWorkspace((state) => state.prs[cwd] as PullRequestView | null | undefined);
const useSignedIn = () => useWorkspace((state) => !!state.gh?.user);

const openUrl = (url: string) => native.openUrl(url).catch((failure) => toastError("Could not open", failure));

export function PrChip({ view }: { view: PullRequestView }) {
  const state = view.state.toLowerCase();
  const summary = prSummary(view);
  const Icon = view.state === "MERGED" ? GitMerge : view.isDraft ? GitPullRequestDraft : GitPullRequest;
  const classes = ["pr-chip", state, view.isDraft && "draft"].filter(Boolean).join(" ");
  return (
    <button type="button" className={classes} title={prTooltip(view)} onClick={() => void openUrl(view.url)}>
      <Icon size={12} aria-hidden />#{view.number}
      {summary.checks > 0 ? (
        summary.failing ? (
          <CircleX size={12} className="fail" aria-label="Checks failing" />
        ) : summary.pending ? (
          <CircleDot size={12} className="pending" aria-label="Checks pending" />
        ) : (
          <CircleCheck size={12} className="pass" aria-label="Checks passing" />
        )
      ) : null}
    </button>
  );
}

function BranchSwitcher({ cwd, anchor, onClose }: { cwd: string; anchor: HTMLElement; onClose: () => void }) {
  const status = useStatus(cwd);
  const signed = useSignedIn();
  const [branches, setBranches] = useState<Branch[] | undefined>(undefined);
  const [prs, setPrs] = useState<PullRequestListEntry[]>([]);
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const hover = usePointerHighlight(setHighlight);
  const [running, setRunning] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const github = githubName(status);
  useEffect(() => {
    setBranches(undefined);
    native.gitBranches(cwd).then(
      (list) => setBranches(Array.isArray(list) ? list : []),
      () => setBranches([]),
    );
    field.current?.focus();
  }, [cwd]);
  // The pull requests as soon as the sign-in and the GitHub remote are known, which may be only
  // after the switcher opened.
  useEffect(() => {
    if (!signed || !github) return;
    let live = true;
    native.ghPrList(cwd).then((list) => live && Array.isArray(list) && setPrs(list), () => undefined);
    return () => {
      live = false;
    };
  }, [cwd, signed, github]);
  useEffect(() => {
    const away = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node) && !anchor.contains(event.target as Node)) onClose();
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [anchor, onClose]);
  const entries = useMemo(() => (branches ? switcherEntries(branches, prs, query) : []), [branches, prs, query]);
  const run = async (entry: SwitcherEntry) => {
    if (entry.current) {
      onClose();
      return;
    }
    setRunning(true);
    try {
      if (entry.kind === "pr") await native.ghPrCheckout(cwd, entry.number!);
      else if (entry.kind === "create") await native.gitCheckout(cwd, entry.name!, true);
      else await native.gitCheckout(cwd, entry.branch!.name, false, entry.branch!.remote);
      toast(entry.kind === "create" ? `Created ${entry.name}` : `Switched to ${switchedLabel(entry.label)}`, "success");
      onClose();
    } catch (failure) {
      toastError("Could not switch", failure, true);
    } finally {
      setRunning(false);
      await refreshGitStatus(cwd);
      await refreshPullRequest(cwd);
    }
  };
  const rect = anchor.getBoundingClientRect();
  const changed = status?.files.length ?? 0;
  const worktree = () => {
    onClose();
    const state = getWorkspace();
    const thread = activeThread(state);
    setWorkspace({ dialog: { kind: "worktree", projectId: thread?.projectId ?? state.activeProjectId ?? "", folder: thread?.folder } });
  };
  return createPortal(
    <div ref={box} className="popover branch-switcher" style={{ position: "fixed", top: rect.bottom + 4, left: rect.left, width: 340 }}
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.stopPropagation();
          onClose();
        } else if (event.key === "ArrowDown") {
          event.preventDefault();
          setHighlight((at) => Math.min(entries.length - 1, at + 1));
        } else if (event.key === "ArrowUp") {
          event.preventDefault();
          setHighlight((at) => Math.max(0, at - 1));
        } else if (event.key === "Enter" && entries[highlight] && !running) {
          event.preventDefault();
          void run(entries[highlight]);
        }
      }}>
      <div className="switcher-search">
        <input ref={field} placeholder="Switch to or create a branch…" value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            setHighlight(0);
          }} />
        {running ? <Spinner size={12} label="Switching" /> : null}
      </div>
      {changed > 0 ? <div className="switcher-note">{changed} uncommitted changes come with you when you switch.</div> : null}
      <div className="switcher-list" role="listbox">
        {!branches ? <Spinner size={14} label="Loading branches" /> : null}
        {entries.map((entry, i) => {
          const Icon = entry.icon === "remote" ? Cloud : entry.icon === "pr" ? GitPullRequest : entry.icon === "new" ? Plus : GitBranch;
          return (
            <div key={entry.key} role="option" aria-selected={i === highlight} className={i === highlight ? "switcher-row active" : "switcher-row"}
              onMouseMove={hover(i)} onClick={() => !running && void run(entry)}>
              <Icon size={13} aria-hidden />
              <span className="switcher-label">{entry.label}</span>
              <span className="switcher-sub">{entry.current ? <Check size={13} aria-label="Current branch" /> : entry.sub}</span>
            </div>
          );
        })}
      </div>
      <div className="switcher-foot">
        <button type="button" className="link-button" onClick={worktree}>
          <Plus size={12} aria-hidden /> New thread in a worktree
        </button>
      </div>
    </div>,
    document.body,
  );
}

export function BranchChip({ cwd }: { cwd: string }) {
  const status = useStatus(cwd);
  const multi = useWorkspace((state) => !!currentProject(state)?.folders?.length);
  const [open, setOpen] = useState(false);
  const chip = useRef<HTMLButtonElement>(null);
  if (!status?.isRepo) return null;
  const label = (multi ? `${baseName(cwd)} / ` : "") + (status.detached ? "detached" : status.branch || "—");
  return (
    <>
      <button ref={chip} type="button" className="branch-chip" title="Switch branch" onClick={() => setOpen((value) => !value)}>
        <GitBranch size={12} aria-hidden />
        <span className="branch-label">{label}</span>
        {status.ahead > 0 ? <span className="branch-ahead"><ArrowUp size={11} aria-hidden />{status.ahead}</span> : null}
        {status.behind > 0 ? <span className="branch-behind"><ArrowDown size={11} aria-hidden />{status.behind}</span> : null}
      </button>
      {open && chip.current ? <BranchSwitcher cwd={cwd} anchor={chip.current} onClose={() => setOpen(false)} /> : null}
    </>
  );
}

export function GitActions({ cwd }: { cwd: string }) {
  const status = useStatus(cwd);
  const pr = usePr(cwd);
  const signed = useSignedIn();
  const [busy, setBusy] = useState(false);
  if (!status?.isRepo) return null;
  const F = status.files.length;
  const R = !!status.remoteUrl;
  const github = githubName(status);
  const busyRun = (work: () => Promise<unknown>) => async () => {
    setBusy(true);
    try {
      await work();
    } catch {
      // Each action reports its own failure.
    } finally {
      setBusy(false);
    }
  };
  const dialog = (record: Parameters<typeof setWorkspace>[0]["dialog"]) => () => setWorkspace({ dialog: record });
  const actions: Record<MainAction, () => unknown> = {
    commitPush: dialog({ kind: "commit", cwd, then: "push" }),
    commit: dialog({ kind: "commit", cwd }),
    publish: dialog({ kind: "publish", cwd }),
    pull: busyRun(() => pullBranch(cwd)),
    push: busyRun(() => pushBranch(cwd)),
    viewPr: () => pr && void openUrl(pr.url),
    createPr: dialog({ kind: "pr", cwd }),
    sync: busyRun(() => fetchRemote(cwd)),
  };
  const main = mainAction(status, signed, pr);
  const label = MAIN_LABELS[main];
  const menu: MenuItem[] = [
    { label: "Commit…", disabled: F === 0, onClick: dialog({ kind: "commit", cwd }) },
    { label: "Commit & push…", disabled: F === 0 || !R, onClick: dialog({ kind: "commit", cwd, then: "push" }) },
    { label: "Commit, push & open PR…", disabled: F === 0 || !github || !signed, onClick: dialog({ kind: "commit", cwd, then: "pr" }) },
    { separator: true },
    { label: "Push", disabled: !R || status.noCommits, onClick: busyRun(() => pushBranch(cwd)) },
    { label: "Pull", disabled: !status.upstream, onClick: busyRun(() => pullBranch(cwd)) },
    { label: "Fetch", disabled: !R, onClick: busyRun(() => fetchRemote(cwd)) },
    { separator: true },
  ];
  if (pr) menu.push({ label: `Open PR #${pr.number}`, onClick: () => void openUrl(pr.url) });
  if (pr && pr.state === "OPEN") menu.push({ label: "Squash & merge PR…", onClick: busyRun(() => mergePullRequest(cwd, pr)) });
  if (!pr && github) menu.push({ label: "Create pull request…", disabled: !signed || status.noCommits, onClick: dialog({ kind: "pr", cwd }) });
  if (!R) menu.push({ label: "Publish to GitHub…", disabled: !signed || status.noCommits, onClick: dialog({ kind: "publish", cwd }) });
  menu.push(
    { separator: true },
    { label: "Stash changes", disabled: F === 0, onClick: busyRun(() => stashChanges(cwd)) },
    { label: status.stashCount > 0 ? `Pop stash (${status.stashCount})` : "Pop stash", disabled: status.stashCount === 0, onClick: busyRun(() => popStash(cwd)) },
  );
  if (github) menu.push({ separator: true }, { label: "Open on GitHub", onClick: () => void openUrl(branchPageUrl(github, status.detached ? "" : status.branch)) });
  return (
    <div className="git-actions">
      <button type="button" className="button primary git-main" aria-label={label} title={`${label} · ${cwd}`} disabled={busy} onClick={() => void actions[main]()}>
        {busy ? <Spinner size={11} /> : <RefreshCw size={12} aria-hidden />} {label}
      </button>
      <button type="button" className="button git-menu" aria-label="Git actions" title={`Git actions · ${cwd}`} disabled={busy}
        onClick={(event) => openMenuAt(event.currentTarget, menu, true)}>
        <MoreHorizontal size={13} aria-hidden />
      </button>
    </div>
  );
}
