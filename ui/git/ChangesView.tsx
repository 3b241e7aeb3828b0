// The changes tab: staged and unstaged files with their actions, the selected file's diff and
// the commit box.
import { ChevronDown } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { Resizer, Spinner } from "../shell/frame/elements";
import { errorText } from "../shell/native/ipc";
import { shortcutText, withShortcut } from "../shell/keys";
import { insertIntoComposer, setSettings } from "../shell/actions/layoutActions";
import { native } from "../shell/native/native";
import { openFolderInEditor } from "../shell/native/openWith";
import { confirmDialog, openMenu, openMenuAt, type MenuItem } from "../shell/overlays";
import { relativePath } from "../shell/paths";
import { platformWord } from "../shell/platformWords";
import { openFolder } from "../shell/actions/threadActions";
import { openFilePreview, refreshGitStatus, useGitErrors } from "../shell/actions/repositoryActions";
import { currentFolder } from "../shell/workspace/selectors";
import { getWorkspace, setWorkspace, useWorkspace } from "../shell/workspace/store";
import { toast, toastError } from "../shell/toasts";
import { commitChanges, copyText, draftCommitMessage, initRepository, useRepoStatus } from "./actions";
import { DiffView } from "../shell/diff/DiffView";
import {
  cleanTreeLine,
  commitPlaceholder,
  discardPlan,
  discardQuestion,
  entriesKey,
  keptSelection,
  splitPath,
  stagedFiles,
  stagedLetter,
  unstagedFiles,
  unstagedLetter,
  type FileSelection,
} from "./status";
import type { FileChange, RepoStatus } from "./types";

const useStatus = useRepoStatus;
// Before the first status: one list for every render, so the lists made from it are kept.
const NO_FILES: FileChange[] = [];

async function stage(cwd: string, paths: string[]) {
  await native.gitStage(cwd, paths).catch((failure) => toastError("Stage failed", failure, true));
  await refreshGitStatus(cwd);
}

async function unstage(cwd: string, paths: string[]) {
  await native.gitUnstage(cwd, paths).catch((failure) => toastError("Unstage failed", failure, true));
  await refreshGitStatus(cwd);
}

export async function discard(cwd: string, entries: FileChange[]): Promise<void> {
  if (entries.length === 0) return;
  const plan = discardPlan(entries);
  if (getWorkspace().settings.confirmDiscard !== false) {
    const yes = await confirmDialog(discardQuestion(plan.name), { title: "Discard changes", kind: "warning" });
    if (!yes) return;
  }
  try {
    await native.gitDiscard(cwd, plan.tracked, plan.untracked);
    toast(`Discarded ${plan.name}`, "success");
  } catch (failure) {
    toastError("Discard failed", failure, true);
  }
  await refreshGitStatus(cwd);
}

function mentionText(path: string): string {
  const root = currentFolder(getWorkspace()) ?? "";
  const rel = relativePath(root, path);
  return "@" + (/\s/.test(rel) ? JSON.stringify(rel) : rel) + " ";
}

function FileRow({ cwd, status, file, staged, active }: { cwd: string; status: RepoStatus; file: FileChange; staged: boolean; active: boolean }) {
  const letter = staged ? stagedLetter(file) : unstagedLetter(file);
  const { name, folder } = splitPath(file.path);
  const added = staged ? file.stagedAdded : file.added;
  const removed = staged ? file.stagedRemoved : file.removed;
  const full = `${status.root || cwd}/${file.path}`;
  const select = () => setWorkspace({ diff: { kind: "file", cwd, path: file.path, staged, untracked: file.x === "?" } });
  const menu = (event: React.MouseEvent) => {
    event.preventDefault();
    const root = currentFolder(getWorkspace()) ?? cwd;
    const items: MenuItem[] = [
      { label: "Edit in Brindlex", onClick: () => openFilePreview(root, { path: full }) },
      { label: "Open in external editor", onClick: () => void openFolderInEditor(full) },
      { label: platformWord("revealInFileManager"), onClick: () => void native.reveal(full).catch((failure) => toastError("Could not open", failure)) },
      { label: "Mention in composer", onClick: () => insertIntoComposer(mentionText(full)) },
      {
        label: "Copy path",
        onClick: () => void copyText(file.path),
      },
      { separator: true },
      staged ? { label: "Unstage", onClick: () => void unstage(cwd, [file.path]) } : { label: "Stage", onClick: () => void stage(cwd, [file.path]) },
      { label: "Discard changes", danger: true, onClick: () => void discard(cwd, [file]) },
    ];
    openMenu(event, items);
  };
  return (
    <div className={active ? "git-row active" : "git-row"} role="button" tabIndex={0} data-path={file.path} onClick={select} onContextMenu={menu}
      onKeyDown={(event) => event.key === "Enter" && select()}>
      <span className={`st st-${letter}`}>{letter}</span>
      <span className="git-name">{name}</span>
      <span className="git-folder">{folder}</span>
      <span className="git-counts">
        {added > 0 ? <span className="diff-add">+{added}</span> : null}
        {removed > 0 ? <span className="diff-del">−{removed}</span> : null}
      </span>
      <span className="git-row-actions" onClick={(event) => event.stopPropagation()}>
        {staged ? (
          <button type="button" className="link-button" data-action="unstage" onClick={() => void unstage(cwd, [file.path])}>Unstage</button>
        ) : (
          <>
            <button type="button" className="link-button" data-action="discard" onClick={() => void discard(cwd, [file])}>Discard</button>
            <button type="button" className="link-button" data-action="stage" onClick={() => void stage(cwd, [file.path])}>Stage</button>
          </>
        )}
      </span>
    </div>
  );
}

function DiffPane({ cwd, selection, status }: { cwd: string; selection: FileSelection; status: RepoStatus }) {
  const [text, setText] = useState<string | undefined>(undefined);
  const wrap = useWorkspace((state) => state.settings.wrapDiffs !== false);
  const request = useRef(0);
  const { path, staged, untracked } = selection;
  useEffect(() => {
    const token = ++request.current;
    native.gitDiff(cwd, path, staged, untracked).then(
      (answer) => token === request.current && setText(String(answer)),
      (failure) => token === request.current && setText("error: " + errorText(failure)),
    );
  }, [cwd, path, staged, untracked, status]);
  useEffect(() => setText(undefined), [cwd, path, staged, untracked]);
  const root = currentFolder(getWorkspace()) ?? cwd;
  const full = `${status.root || cwd}/${path}`;
  const openAt = (line?: number) => openFilePreview(root, { path: full, line });
  return (
    <div className="git-diff-pane">
      <div className="git-diff-title">
        <span className="git-diff-path" title={path}>{path}</span>
        <span className="git-diff-kind">{untracked ? "new file" : staged ? "staged" : "unstaged"}</span>
        <label className="git-wrap">
          <input type="checkbox" checked={wrap} onChange={() => setSettings({ wrapDiffs: !wrap })} /> Wrap diff lines
        </label>
        <button type="button" className="link-button" onClick={() => openAt()}>Edit in Brindlex</button>
      </div>
      <div className="git-diff-body">
        {text === undefined ? null : text.startsWith("error: ") ? (
          <div className="git-note">{text.slice(7)}</div>
        ) : (
          <DiffView text={text} showHeaders={false} onLine={(line) => openAt(line)} />
        )}
      </div>
    </div>
  );
}

function CommitBox({ cwd, status }: { cwd: string; status: RepoStatus }) {
  const [message, setMessage] = useState("");
  const [committing, setCommitting] = useState(false);
  const [drafting, setDrafting] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const signed = useWorkspace((state) => !!state.gh?.user);
  const onGitHub = !!status.github && signed;
  const commit = async (then?: "push" | "pr") => {
    const text = message.trim();
    if (text === "") {
      field.current?.focus();
      return;
    }
    setCommitting(true);
    try {
      const outcome = await commitChanges(cwd, text, then);
      if (outcome.committed) setMessage("");
      if (then === "pr" && outcome.pushed) setWorkspace({ dialog: { kind: "pr", cwd } });
    } finally {
      setCommitting(false);
    }
  };
  const write = async () => {
    setDrafting(true);
    try {
      setMessage(await draftCommitMessage(cwd));
    } catch (failure) {
      toastError("Could not write a message", failure);
    } finally {
      setDrafting(false);
    }
  };
  const more = (event: React.MouseEvent<HTMLButtonElement>) =>
    openMenuAt(event.currentTarget, [
      { label: "Commit & push", shortcut: shortcutText("⌘⇧↵"), disabled: !status.remoteUrl, onClick: () => void commit("push") },
      { label: "Commit, push & open PR", disabled: !onGitHub, onClick: () => void commit("pr") },
      { label: "Commit with options…", onClick: () => setWorkspace({ dialog: { kind: "commit", cwd } }) },
    ], true);
  return (
    <div className="git-commit">
      <textarea
        ref={field}
        className="git-commit-text"
        placeholder={commitPlaceholder(status.files)}
        value={message}
        onChange={(event) => setMessage(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== "Enter" || !(event.metaKey || event.ctrlKey)) return;
          event.preventDefault();
          if (committing) return;
          void commit(event.shiftKey && status.remoteUrl ? "push" : undefined);
        }}
      />
      <div className="git-commit-bar">
        <button type="button" className="link-button" disabled={drafting} onClick={() => void write()}>
          {drafting ? <Spinner size={10} /> : null} Write message
        </button>
        <span className="spacer" />
        <button type="button" className="button" onClick={() => void refreshGitStatus(cwd)}>Refresh</button>
        <button type="button" className="button primary" disabled={committing} title={withShortcut("Commit", "⌘↵")} onClick={() => void commit()}>
          Commit <span className="key-hint">{shortcutText("⌘↵")}</span>
        </button>
        <button type="button" className="button" aria-label="More commit actions" disabled={committing} onClick={more}>
          <ChevronDown size={12} aria-hidden />
        </button>
      </div>
    </div>
  );
}

export function ChangesView({ cwd }: { cwd: string }) {
  const status = useStatus(cwd);
  const failure = useGitErrors((errors) => errors[cwd]);
  const selectionRaw = useWorkspace((state) => state.diff);
  const selection = selectionRaw?.kind === "file" && selectionRaw.cwd === cwd ? (selectionRaw as FileSelection) : undefined;
  const [share, setShare] = useState(0.4);
  const body = useRef<HTMLDivElement>(null);
  useEffect(() => void refreshGitStatus(cwd), [cwd]);
  const files = status?.files ?? NO_FILES;
  const key = entriesKey(files);
  useEffect(() => {
    if (!status?.isRepo) return;
    const current = getWorkspace().diff;
    const mine = current?.kind === "file" && current.cwd === cwd ? (current as FileSelection) : undefined;
    const next = keptSelection(cwd, status.files, mine);
    if (next !== mine && (next || mine)) setWorkspace({ diff: next });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key holds every field keptSelection reads; a refresh with the same entries must not take back a selection moved elsewhere
  }, [key, cwd, !!status?.isRepo]);
  const staged = useMemo(() => stagedFiles(files), [files]);
  const unstaged = useMemo(() => unstagedFiles(files), [files]);

  if (!status) return <div className="git-note">{failure ?? "Reading the repository…"}</div>;
  if (!status.isRepo) {
    const parent = status.root;
    if (parent) {
      return (
        <div className="git-empty">
          <p>This folder belongs to a parent repository</p>
          <button type="button" className="button" title={parent} onClick={() => openFolder(parent)}>Open repository root</button>
        </div>
      );
    }
    return (
      <div className="git-empty">
        <p>Not a git repository</p>
        <button type="button" className="button" onClick={() => void initRepository(cwd)}>Initialize repository</button>
      </div>
    );
  }
  if (files.length === 0) {
    return (
      <div className="git-empty">
        <p>Working tree clean</p>
        <p className="git-sub">{cleanTreeLine(status)}</p>
      </div>
    );
  }
  const isActive = (file: FileChange, inStaged: boolean) => selection?.path === file.path && selection.staged === inStaged;
  return (
    <div className="git-changes" ref={body}>
      <div className="git-list" style={{ height: `${share * 100}%` }}>
        {staged.length > 0 ? (
          <div className="git-group" data-group="staged">
            <div className="git-group-head">
              <span>Staged</span> <span className="git-count">{staged.length}</span>
              <span className="spacer" />
              <button type="button" className="link-button" onClick={() => void unstage(cwd, [])}>Unstage all</button>
            </div>
            {staged.map((file) => (
              <FileRow key={`s:${file.path}`} cwd={cwd} status={status} file={file} staged active={isActive(file, true)} />
            ))}
          </div>
        ) : null}
        {unstaged.length > 0 ? (
          <div className="git-group" data-group="changes">
            <div className="git-group-head">
              <span>Changes</span> <span className="git-count">{unstaged.length}</span>
              <span className="spacer" />
              <button type="button" className="link-button" onClick={() => void discard(cwd, unstaged)}>Discard all</button>
              <button type="button" className="link-button" onClick={() => void stage(cwd, [])}>Stage all</button>
            </div>
            {unstaged.map((file) => (
              <FileRow key={`u:${file.path}`} cwd={cwd} status={status} file={file} staged={false} active={isActive(file, false)} />
            ))}
          </div>
        ) : null}
      </div>
      <Resizer
        axis="y"
        className="git-split"
        label="Resize change list"
        onDelta={(delta) => {
          const height = body.current?.clientHeight ?? 0;
          if (height > 0) setShare((value) => Math.min(0.8, Math.max(0.15, value + delta / height)));
        }}
      />
      {selection ? <DiffPane cwd={cwd} selection={selection} status={status} /> : <div className="git-diff-pane" />}
      <CommitBox cwd={cwd} status={status} />
    </div>
  );
}
