// The history tab: the last 150 commits with their "Not pushed" marks, and one commit with its
// message and patch.
import { ArrowLeft, CloudOff } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Spinner } from "../shell/frame/elements";
import { errorText } from "../shell/native/ipc";
import { native } from "../shell/native/native";
import { openMenu } from "../shell/overlays";
import { setWorkspace, useWorkspace } from "../shell/workspace/store";
import { toastError } from "../shell/toasts";
import { copyText, useRepoStatus } from "./actions";
import { DiffView } from "../shell/diff/DiffView";
import { commitPageUrl, githubName } from "./rules";
import { parseShow, refNames } from "./status";
import type { Commit } from "./types";

const copy = copyText;

const openCommit = (github: string, sha: string) =>
  native.openUrl(commitPageUrl(github, sha)).catch((failure) => toastError("Could not open", failure));

function CommitView({ cwd, sha, subject, github }: { cwd: string; sha: string; subject?: string; github?: string }) {
  const [answer, setAnswer] = useState<{ text?: string; error?: string } | undefined>(undefined);
  const request = useRef(0);
  useEffect(() => {
    const token = ++request.current;
    setAnswer(undefined);
    native.gitShow(cwd, sha).then(
      (text) => token === request.current && setAnswer({ text: String(text) }),
      (failure) => token === request.current && setAnswer({ error: errorText(failure) }),
    );
  }, [cwd, sha]);
  const shown = answer?.text !== undefined ? parseShow(answer.text) : undefined;
  return (
    <div className="git-commit-view">
      <div className="git-commit-head">
        <button type="button" className="button" onClick={() => setWorkspace({ diff: undefined })}>
          <ArrowLeft size={12} aria-hidden /> Back
        </button>
        <span className="git-commit-subject">{subject}</span>
        {github ? <button type="button" className="link-button" onClick={() => void openCommit(github, sha)}>Open on GitHub</button> : null}
      </div>
      {!answer ? (
        <Spinner size={14} label="Loading" />
      ) : answer.error !== undefined ? (
        <div className="git-note">{answer.error}</div>
      ) : shown ? (
        <>
          <div className="git-commit-meta">{[shown.hash, shown.author, shown.date].join(" · ")}</div>
          <pre className="git-commit-message">{shown.message}</pre>
          <DiffView text={shown.patch} />
        </>
      ) : null}
    </div>
  );
}

export function HistoryView({ cwd }: { cwd: string }) {
  const status = useRepoStatus(cwd);
  const selection = useWorkspace((state) => (state.diff?.kind === "commit" && state.diff.cwd === cwd ? state.diff : undefined));
  const [commits, setCommits] = useState<Commit[] | undefined>(undefined);
  const request = useRef(0);
  const key = status ? `${status.branch}|${status.ahead}|${status.behind}|${status.noCommits}` : "";
  const isRepo = !!status?.isRepo;
  useEffect(() => {
    if (!isRepo) return;
    const token = ++request.current;
    native.gitLog(cwd, 150).then(
      (list) => token === request.current && setCommits(Array.isArray(list) ? list : []),
      () => token === request.current && setCommits([]),
    );
  }, [cwd, key, isRepo]);
  if (!status) return <div className="git-note">Reading the repository…</div>;
  if (!status.isRepo) return <div className="git-note">{status.root ? "Open the parent repository to see its history" : "No Git repository here"}</div>;
  const github = githubName(status);
  if (selection) return <CommitView cwd={cwd} sha={selection.sha} subject={selection.subject} github={github} />;
  if (!commits) return <Spinner size={14} label="Loading history" />;
  if (commits.length === 0) return <div className="git-note">No commits yet</div>;
  return (
    <div className="git-history">
      {commits.map((commit) => (
        <div
          key={commit.sha}
          className="git-log-row"
          role="button"
          tabIndex={0}
          data-sha={commit.sha}
          onClick={() => setWorkspace({ diff: { kind: "commit", cwd, sha: commit.sha, subject: commit.subject } })}
          onContextMenu={(event) => {
            event.preventDefault();
            openMenu(event, [
              { label: "Copy SHA", onClick: () => void copy(commit.sha) },
              { label: "Copy message", onClick: () => void copy(commit.subject) },
              ...(github ? [{ label: "Open on GitHub", onClick: () => void openCommit(github, commit.sha) }] : []),
            ]);
          }}
        >
          <span className={commit.pushed ? "git-dot" : "git-dot local"} />
          <span className="git-log-main">
            <span className="git-log-subject">{commit.subject}</span>
            <span className="git-log-meta">
              {[commit.short, commit.author, commit.date].join(" · ")}
              {refNames(commit.refs ?? "").map((ref) => (
                <span key={ref} className="git-ref">{ref}</span>
              ))}
            </span>
          </span>
          {!commit.pushed && status.remoteUrl ? (
            <span className="git-unpushed" title="Not pushed" aria-label="Not pushed">
              <CloudOff size={12} aria-hidden />
            </span>
          ) : null}
        </div>
      ))}
    </div>
  );
}
