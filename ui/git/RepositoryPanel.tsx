// The "Repository" panel of a project's overview: the main folder's branch, changed, ahead and
// behind figures and one state line, read straight from `git_status` (not through the store).
import { useEffect, useState } from "react";
import { showRightTab } from "../shell/actions/layoutActions";
import { native } from "../shell/native/native";
import type { RepoStatus } from "./types";

/** The one state line: the first that applies. */
export function repositoryStateLine(status: Pick<RepoStatus, "behind" | "ahead" | "upstream" | "files">): string {
  if (status.behind > 0) return "Upstream has newer commits";
  if (status.files.length > 0) return "Uncommitted changes";
  if (status.ahead > 0) return "Commits ready to push";
  if (status.upstream) return "Up to date";
  return "No upstream configured";
}

export function repositoryFigures(status: Pick<RepoStatus, "behind" | "ahead" | "upstream" | "files">): string[] {
  const tracked = (count: number) => (status.upstream ? String(count) : "—");
  return [`${status.files.length} changed`, `${tracked(status.ahead)} ahead`, `${tracked(status.behind)} behind`];
}

/** `refresh` changes whenever the overview's refresh button is pressed. */
export function RepositoryPanel({ folder, multiFolder, refresh = 0 }: { folder: string; multiFolder: boolean; refresh?: number }) {
  const [state, setState] = useState<RepoStatus | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    setState(undefined);
    native.gitStatus(folder).then(
      (status) => live && setState(status ?? null),
      () => live && setState(null),
    );
    return () => {
      live = false;
    };
  }, [folder, refresh]);
  const body = () => {
    if (state && state.isRepo) {
      return (
        <>
          <div className="overview-branch">{state.branch || "Detached HEAD"}</div>
          <div className="overview-figures">
            {repositoryFigures(state).map((figure) => (
              <span key={figure}>{figure}</span>
            ))}
          </div>
          <div className="overview-state">{repositoryStateLine(state)}</div>
          <button type="button" className="link-button" onClick={() => showRightTab("history")}>Commit history</button>
        </>
      );
    }
    if (state === undefined) return <div className="git-note">Reading Git status…</div>;
    if (state === null) return <div className="git-note">Git status unavailable</div>;
    return <div className="git-note">{multiFolder ? "View changes across workspace repositories." : "No Git repository at this project root."}</div>;
  };
  return (
    <section className="overview-panel repository-panel">
      <h3>
        Repository
        <button type="button" className="link-button" onClick={() => showRightTab("changes")}>Changes</button>
      </h3>
      {body()}
    </section>
  );
}
