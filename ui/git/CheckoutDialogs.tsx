// The clone dialog (a repository of the user's, an address or owner/name into a local folder,
// opened as a project with a new thread) and the worktree dialog (a new branch in its own
// checkout, with a thread working in it).
import { GitFork, Lock } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { closeDialog } from "../shell/frame/DialogHost";
import { Spinner } from "../shell/frame/elements";
import { ModalFrame } from "../shell/frame/ModalFrame";
import { fuzzyFilter } from "../shell/fuzzy";
import { native } from "../shell/native/native";
import { chooseFolder } from "../shell/overlays";
import { baseName, isAtOrUnder, joinWorkspacePath, tildePath } from "../shell/paths";
import type { Dialog } from "../shell/workspace/records";
import { refreshGitStatus } from "../shell/actions/repositoryActions";
import { openFolder, newThread } from "../shell/actions/threadActions";
import { useWorkspace } from "../shell/workspace/store";
import { toast, toastError } from "../shell/toasts";
import { refreshGitHubAuth } from "../shell/native/toolCheck";
import { cloneFolderName, isClonable, proposedBranch, worktreeFolder } from "./rules";
import type { GitHubRepository, RepoStatus } from "./types";
import { usePointerHighlight } from "../shell/frame/pointerHighlight";

const MAX_MATCHES = 80;

export function CloneDialog() {
  const user = useWorkspace((state) => state.gh?.user || "");
  const home = useWorkspace((state) => state.home);
  const [repos, setRepos] = useState<GitHubRepository[] | undefined>(undefined);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const hover = usePointerHighlight(setSelected);
  const [destination, setDestination] = useState("");
  const [cloning, setCloning] = useState<string | undefined>(undefined);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    void refreshGitHubAuth();
    field.current?.focus();
    const developer = `${home}/Developer`;
    native.fsExists(developer).then(
      ([exists]) => setDestination(exists ? developer : `${home}/Desktop`),
      () => setDestination(`${home}/Desktop`),
    );
  }, [home]);
  useEffect(() => {
    if (!user) {
      setRepos([]);
      return;
    }
    native.ghRepoList().then(
      (list) => setRepos(Array.isArray(list) ? list : []),
      () => setRepos([]),
    );
  }, [user]);
  const trimmed = query.trim();
  const matches = useMemo(() => fuzzyFilter(query, repos ?? [], (repo) => repo.nameWithOwner, MAX_MATCHES), [query, repos]);
  const typedRow = isClonable(query) && !(repos ?? []).some((repo) => repo.nameWithOwner === trimmed);
  const clone = async (source: string) => {
    const name = cloneFolderName(source);
    setCloning(source);
    try {
      const folder = String(await native.gitClone(source, `${destination}/${name}`));
      openFolder(folder);
      toast(`Cloned ${name}`, "success");
      closeDialog();
    } catch (failure) {
      toastError("Clone failed", failure, true);
    } finally {
      setCloning(undefined);
    }
  };
  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setSelected((at) => Math.min(matches.length - 1, at + 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setSelected((at) => Math.max(0, at - 1));
    } else if (event.key === "Enter") {
      event.preventDefault();
      const match = matches[selected];
      if (match && !(isClonable(query) && trimmed.includes("://"))) void clone(match.nameWithOwner);
      else if (isClonable(query)) void clone(trimmed);
    }
  };
  const change = async () => {
    const chosen = await chooseFolder({ directory: true, defaultPath: destination }).catch(() => null);
    if (typeof chosen === "string") setDestination(chosen);
  };
  const footer = (
    <>
      <span className="git-sub">Into {tildePath(destination, home)}</span>
      <button type="button" className="link-button" onClick={() => void change()}>Change</button>
    </>
  );
  return (
    <ModalFrame title="Clone a repository" width={560} onClose={closeDialog} footer={footer}>
      <input ref={field} className="text-field" value={query} placeholder={user ? "Search your repositories, or paste a URL" : "Paste a git URL or owner/repo"}
        onChange={(event) => {
          setQuery(event.target.value);
          setSelected(0);
        }}
        onKeyDown={onKeyDown} />
      <div className="clone-list" role="listbox">
        {typedRow ? (
          <div className="clone-row typed" role="option" aria-selected={false} onClick={() => void clone(trimmed)}>
            {cloning === trimmed ? <Spinner size={12} /> : <GitFork size={13} aria-hidden />} Clone {trimmed}
          </div>
        ) : null}
        {repos === undefined ? <Spinner size={14} label="Loading repositories" /> : null}
        {matches.map((repo, i) => (
          <div key={repo.nameWithOwner} role="option" aria-selected={i === selected} className={i === selected ? "clone-row active" : "clone-row"}
            onMouseMove={hover(i)} onClick={() => void clone(repo.nameWithOwner)}>
            {cloning === repo.nameWithOwner ? <Spinner size={12} /> : repo.isPrivate ? <Lock size={13} aria-hidden /> : <GitFork size={13} aria-hidden />}
            <span className="clone-name">{repo.nameWithOwner}</span>
            {repo.description ? <span className="git-sub">{repo.description}</span> : null}
            <span className="spacer" />
            <span className="git-sub">{repo.primaryLanguage?.name ?? ""}</span>
          </div>
        ))}
      </div>
    </ModalFrame>
  );
}

export function WorktreeDialog({ dialog }: { dialog: Dialog }) {
  const { projectId, folder } = dialog as Extract<Dialog, { kind: "worktree" }>;
  const project = useWorkspace((state) => state.projects.find((entry) => entry.id === projectId));
  const home = useWorkspace((state) => state.home);
  const worktreeRoot = useWorkspace((state) => state.settings.worktreeRoot || "~/.brindlex/worktrees");
  const start = project ? (folder ? safeJoin(project.path, folder) : project.path) : undefined;
  const startRoot = useWorkspace((state) => (start ? (state.git[start] as RepoStatus | undefined)?.root : undefined));
  const repoFolder = project && start && startRoot && isAtOrUnder(startRoot, project.path) ? startRoot : start;
  const status = useWorkspace((state) => (repoFolder ? (state.git[repoFolder] as RepoStatus | undefined) : undefined));
  const [task, setTask] = useState("");
  const [branch, setBranch] = useState("");
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (repoFolder) void refreshGitStatus(repoFolder);
    if (start && start !== repoFolder) void refreshGitStatus(start);
  }, [repoFolder, start]);
  if (!project || !repoFolder) return null;
  const chosenBranch = branch.trim() !== "" ? branch : proposedBranch(task);
  const path = worktreeFolder(worktreeRoot, project.name, folder, chosenBranch, home);
  const ready = !!status?.isRepo;
  const create = async () => {
    if (busy || !ready) return;
    setBusy(true);
    try {
      const base = status?.detached ? undefined : status?.branch || undefined;
      const answered = String(await native.worktreeAdd(repoFolder, path, chosenBranch, base));
      const thread = newThread(project.id, {
        folder,
        worktree: { path: answered, branch: chosenBranch },
        title: task.trim() || chosenBranch,
        titleSet: task.trim() !== "",
      });
      closeDialog();
      if (thread) toast(`Worktree ready on ${chosenBranch}`, "success");
      void refreshGitStatus(answered);
    } catch (failure) {
      toastError("Could not create the worktree", failure, true);
    } finally {
      setBusy(false);
    }
  };
  const warning = status && !status.isRepo
    ? status.root ? "Open the repository root to create a worktree." : `${folder ? baseName(folder) : project.name} isn’t a Git repository yet.`
    : undefined;
  const footer = (
    <>
      <span className="git-sub">From {status?.branch || "HEAD"} at {tildePath(path, home)}</span>
      <span className="spacer" />
      <button type="button" className="button primary" disabled={busy || !ready} onClick={() => void create()}>Create</button>
    </>
  );
  return (
    <ModalFrame title="New thread in a worktree" width={520} onClose={closeDialog} footer={footer}>
      {warning ? <div className="git-warning">{warning}</div> : null}
      <p className="git-sub">
        This thread uses a separate checkout of {baseName(status?.root || repoFolder)}. Only files in that repository are available. Shared notes stay in the main checkout.
      </p>
      <label htmlFor="worktree-task">Task</label>
      <input id="worktree-task" autoFocus className="text-field" placeholder="What's it for?" value={task} onChange={(event) => setTask(event.target.value)}
        onKeyDown={(event) => event.key === "Enter" && void create()} />
      <label htmlFor="worktree-branch">Branch</label>
      <input id="worktree-branch" className="text-field" placeholder={proposedBranch(task)} value={branch} onChange={(event) => setBranch(event.target.value)} />
    </ModalFrame>
  );
}

function safeJoin(root: string, folder: string): string | undefined {
  try {
    return joinWorkspacePath(root, folder);
  } catch {
    return undefined;
  }
}
