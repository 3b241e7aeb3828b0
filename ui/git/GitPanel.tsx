// The right panel's git tabs: the repositories of a multi-folder project, then the chosen
// repository's toolbar and its changes or history. Keeps the status fresh while the window has
// focus (5 s) and the pull request (60 s).
import { useEffect, useState } from "react";
import { Spinner } from "../shell/frame/elements";
import { openWorkspaceDialog } from "../shell/actions/layoutActions";
import { joinWorkspacePath, relativePath } from "../shell/paths";
import { refreshGitStatus, refreshPullRequest, selectRepository } from "../shell/actions/repositoryActions";
import { activeThread, currentProject, currentRepository, repositoryChoiceNeeded } from "../shell/workspace/selectors";
import { useWorkspace } from "../shell/workspace/store";
import { refreshGitHubAuth } from "../shell/native/toolCheck";
import type { Project } from "../shell/workspace/records";
import { ChangesView } from "./ChangesView";
import { HistoryView } from "./HistoryView";
import { BranchChip, GitActions, PrChip } from "./Toolbar";
import type { PullRequestView, RepoStatus } from "./types";

export const STATUS_POLL_MS = 5000;
export const PR_POLL_MS = 60000;

function projectFolders(project: Project): string[] {
  const folders = [project.path];
  for (const folder of project.folders ?? []) {
    try {
      folders.push(joinWorkspacePath(project.path, folder.path));
    } catch {
      // A folder that breaks the relative-path rule is not offered.
    }
  }
  return folders;
}

const insideProject = (path: string, project: string) => path === project || path.startsWith(project + "/");

/** Status of every folder, two at a time, and of each folder's repository root inside the project. */
async function scanRepositories(project: string, folders: string[]): Promise<void> {
  const queue = [...folders];
  const worker = async () => {
    for (let folder = queue.shift(); folder !== undefined; folder = queue.shift()) {
      const status = (await refreshGitStatus(folder)) as RepoStatus | undefined;
      const root = status?.root;
      if (root && root !== folder && insideProject(root, project) && !folders.includes(root)) await refreshGitStatus(root);
    }
  };
  await Promise.all([worker(), worker()]);
}

export function RepositoryList({ project }: { project: Project }) {
  const folders = projectFolders(project);
  const key = folders.join("\n");
  const lastEnd = useWorkspace((state) => {
    const thread = activeThread(state);
    const turns = thread ? state.turns[thread.id] : undefined;
    return turns?.[turns.length - 1]?.endedAt;
  });
  const [counter, setCounter] = useState(0);
  const [loading, setLoading] = useState(true);
  const git = useWorkspace((state) => state.git) as Record<string, RepoStatus>;
  useEffect(() => {
    const focus = () => setCounter((value) => value + 1);
    window.addEventListener("focus", focus);
    return () => window.removeEventListener("focus", focus);
  }, []);
  useEffect(() => {
    let current = true;
    setLoading(true);
    void scanRepositories(project.path, folders).then(() => current && setLoading(false));
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- key holds project.path and the folders, which are a new array each render
  }, [key, lastEnd, counter]);
  const roots = [...new Set(folders.map((folder) => git[folder]?.root).filter((root): root is string => !!root && insideProject(root, project.path)))];
  const changed = roots.reduce((sum, root) => sum + (git[root]?.files.length ?? 0), 0);
  return (
    <div className="repo-list">
      <div className="repo-list-head">
        <span>Repositories</span>
        <span className="git-sub">{changed} changed {changed === 1 ? "file" : "files"}</span>
        <span className="spacer" />
        {loading ? <Spinner size={12} label="Checking repositories" /> : (
          <button type="button" className="link-button" onClick={() => setCounter((value) => value + 1)}>Refresh repositories</button>
        )}
      </div>
      {roots.map((root) => {
        const status = git[root];
        const name = root === project.path ? project.name : relativePath(project.path, root);
        return (
          <button key={root} type="button" className="repo-row" title={root} aria-label={`View repository ${name}`} onClick={() => selectRepository(root)}>
            <span className="repo-name">{name}</span>
            <span className="repo-branch">{!status ? "Checking…" : status.branch || "Detached HEAD"}</span>
            <span className="repo-count">{!status ? <Spinner size={10} /> : status.files.length > 0 ? status.files.length : "Clean"}</span>
          </button>
        );
      })}
      {roots.length === 0 && !loading ? <div className="git-note">No Git repositories found. Choose a folder in the workspace to initialize one.</div> : null}
      <button type="button" className="link-button" onClick={() => openWorkspaceDialog(project.id)}>Manage subprojects</button>
    </div>
  );
}

export function RepositoryBar({ project, cwd }: { project: Project; cwd: string }) {
  const branch = useWorkspace((state) => (state.git[cwd] as RepoStatus | undefined)?.branch);
  return (
    <div className="repo-bar">
      <button type="button" className="link-button" onClick={() => selectRepository("")}>All repositories</button>
      <span className="repo-bar-name">{cwd === project.path ? project.name : relativePath(project.path, cwd)}</span>
      {branch ? <span className="git-sub">{branch}</span> : null}
    </div>
  );
}

/** The polling of one folder while the panel shows it. */
function usePolling(cwd: string | undefined, active: boolean) {
  useEffect(() => {
    if (!cwd || !active) return;
    let live = true;
    void Promise.all([refreshGitStatus(cwd), refreshGitHubAuth()]).then(() => {
      if (live) void refreshPullRequest(cwd);
    });
    const focus = () => void refreshGitStatus(cwd);
    window.addEventListener("focus", focus);
    const status = window.setInterval(() => document.hasFocus() && void refreshGitStatus(cwd), STATUS_POLL_MS);
    const pr = window.setInterval(() => document.hasFocus() && void refreshPullRequest(cwd), PR_POLL_MS);
    return () => {
      live = false;
      window.removeEventListener("focus", focus);
      window.clearInterval(status);
      window.clearInterval(pr);
    };
  }, [cwd, active]);
}

export function GitPanel() {
  const cwd = useWorkspace(currentRepository);
  const listMode = useWorkspace(repositoryChoiceNeeded);
  const project = useWorkspace(currentProject);
  const tab = useWorkspace((state) => state.ui.rightTab);
  const isRepo = useWorkspace((state) => (cwd ? !!(state.git[cwd] as RepoStatus | undefined)?.isRepo : false));
  const pr = useWorkspace((state) => (cwd ? (state.prs[cwd] as PullRequestView | null | undefined) : undefined));
  const multi = !!project?.folders?.length;
  usePolling(cwd, !(multi && listMode));
  if (!cwd) return null;
  if (project && multi && listMode) return <RepositoryList project={project} />;
  return (
    <div className="git-panel" key={cwd}>
      {project && multi ? <RepositoryBar project={project} cwd={cwd} /> : null}
      {isRepo ? (
        <div className="git-toolbar">
          <BranchChip cwd={cwd} />
          {pr ? <PrChip view={pr} /> : null}
          <span className="spacer" />
          <GitActions cwd={cwd} />
        </div>
      ) : null}
      {tab === "history" ? <HistoryView key={`h:${cwd}`} cwd={cwd} /> : <ChangesView key={`c:${cwd}`} cwd={cwd} />}
    </div>
  );
}
