// The commit, pull-request and publish dialogs.
import { useEffect, useRef, useState } from "react";
import { closeDialog } from "../shell/frame/DialogHost";
import { Spinner } from "../shell/frame/elements";
import { ModalFrame } from "../shell/frame/ModalFrame";
import { shortcutText } from "../shell/keys";
import { native } from "../shell/native/native";
import { baseName } from "../shell/paths";
import type { Dialog } from "../shell/workspace/records";
import { refreshGitStatus, refreshPullRequest } from "../shell/actions/repositoryActions";
import { setWorkspace, useWorkspace } from "../shell/workspace/store";
import { toast, toastError } from "../shell/toasts";
import { commitChanges, draftCommitMessage, draftPullRequest, useRepoStatus } from "./actions";
import { githubName } from "./rules";
import { fileLetter, isStaged } from "./status";

const useStatus = useRepoStatus;
const useUser = () => useWorkspace((state) => state.gh?.user || "");

type Then = "push" | "pr" | undefined;

export function CommitDialog({ dialog }: { dialog: Dialog }) {
  const { cwd, then } = dialog as Extract<Dialog, { kind: "commit" }>;
  const status = useStatus(cwd);
  const user = useUser();
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const [drafting, setDrafting] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => field.current?.focus(), []);
  const files = status?.files ?? [];
  const staged = files.filter(isStaged);
  const shown = staged.length > 0 ? staged : files;
  const added = staged.length > 0 ? sum(staged, (f) => f.stagedAdded) : sum(files, (f) => f.added + f.stagedAdded);
  const removed = staged.length > 0 ? sum(staged, (f) => f.stagedRemoved) : sum(files, (f) => f.removed + f.stagedRemoved);
  const onGitHub = !!githubName(status) && !!user;
  const primary: Then = then === "pr" && onGitHub ? "pr" : then === "push" && status?.remoteUrl ? "push" : undefined;
  const labels = { pr: "Commit, push & PR", push: "Commit & push", none: "Commit" };
  const disabled = busy || message.trim() === "";
  const commit = async (action: Then) => {
    if (disabled) return;
    setBusy(true);
    try {
      const outcome = await commitChanges(cwd, message.trim(), action);
      if (!outcome.committed) return;
      if (action && !outcome.pushed) return;
      if (action === "pr") setWorkspace({ dialog: { kind: "pr", cwd } });
      else closeDialog();
    } finally {
      setBusy(false);
    }
  };
  const draft = async () => {
    setDrafting(true);
    try {
      setMessage(await draftCommitMessage(cwd));
      field.current?.focus();
    } catch (failure) {
      toastError("Could not write a message", failure);
    } finally {
      setDrafting(false);
    }
  };
  const footer = (
    <>
      <span className="git-sub">
        {shown.length} {shown.length === 1 ? "file" : "files"} <span className="diff-add">+{added}</span> <span className="diff-del">−{removed}</span>
        {staged.length > 0 && staged.length < files.length ? " · staged only" : ""}
      </span>
      <span className="spacer" />
      {primary ? <button type="button" className="button" disabled={disabled} onClick={() => void commit(undefined)}>Commit only</button> : null}
      {primary !== "pr" && onGitHub ? <button type="button" className="button" disabled={disabled} onClick={() => void commit("pr")}>{labels.pr}</button> : null}
      <button type="button" className="button primary" disabled={disabled} onClick={() => void commit(primary)}>
        {labels[primary ?? "none"]} <span className="key-hint">{shortcutText("⌘↵")}</span>
      </button>
    </>
  );
  return (
    <ModalFrame title={`Commit in ${baseName(cwd)}`} width={560} onClose={closeDialog} footer={footer}>
      <div className="field-head">
        <label htmlFor="commit-message">Message</label>
        <button type="button" className="link-button" disabled={drafting} onClick={() => void draft()}>
          {drafting ? <Spinner size={10} /> : null} Draft message
        </button>
      </div>
      <textarea id="commit-message" ref={field} className="commit-message" placeholder="Describe what changed" value={message}
        onChange={(event) => setMessage(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) {
            event.preventDefault();
            void commit(primary);
          }
        }} />
      <div className="commit-files">
        {shown.slice(0, 200).map((file) => {
          const letter = fileLetter(file);
          return (
            <div key={file.path} className="commit-file">
              <span className={`st st-${letter}`}>{letter}</span> {file.path}
            </div>
          );
        })}
      </div>
    </ModalFrame>
  );
}

function sum<T>(list: T[], pick: (item: T) => number): number {
  return list.reduce((total, item) => total + (pick(item) || 0), 0);
}

export function PullRequestDialog({ dialog }: { dialog: Dialog }) {
  const { cwd } = dialog as Extract<Dialog, { kind: "pr" }>;
  const status = useStatus(cwd);
  const [title, setTitle] = useState("");
  const [body, setBody] = useState("");
  const [base, setBase] = useState("");
  const [isDraft, setDraft] = useState(true);
  const [drafting, setDrafting] = useState(false);
  const [creating, setCreating] = useState(false);
  const titleField = useRef<HTMLInputElement>(null);
  const rewrite = async () => {
    setDrafting(true);
    try {
      const drafted = await draftPullRequest(cwd);
      setTitle(drafted.title);
      setBody(drafted.body);
      if (drafted.base) setBase(drafted.base);
    } catch (failure) {
      toastError("Could not draft the PR", failure);
    } finally {
      setDrafting(false);
    }
  };
  useEffect(() => {
    titleField.current?.focus();
    void rewrite();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- drafts once as the dialog opens; the Rewrite button drafts again
  }, []);
  const create = async () => {
    setCreating(true);
    try {
      const current = status;
      if (!current?.upstream || current.ahead > 0) await native.gitPush(cwd);
      const answer = String(await native.ghPrCreate(cwd, title.trim(), body, isDraft, base.trim() || undefined));
      const url = answer.trim().split("\n").pop()?.trim() ?? "";
      toast("Pull request opened", "success", { label: "Open", run: () => void native.openUrl(url) });
      closeDialog();
    } catch (failure) {
      toastError("Could not create the PR", failure, true);
    } finally {
      setCreating(false);
      await refreshGitStatus(cwd);
      await refreshPullRequest(cwd);
    }
  };
  const footer = (
    <>
      <label className="check">
        <input type="checkbox" checked={isDraft} onChange={(event) => setDraft(event.target.checked)} /> Draft
      </label>
      <span className="git-sub">{status?.branch ?? ""} → {base.trim() || "default branch"}</span>
      <span className="spacer" />
      <button type="button" className="button primary" disabled={creating || drafting || title.trim() === ""} onClick={() => void create()}>
        Create pull request
      </button>
    </>
  );
  return (
    <ModalFrame title="Pull request" width={640} onClose={closeDialog} footer={footer}>
      <div className="field-head">
        <label htmlFor="pr-title">Title</label>
        <button type="button" className="link-button" disabled={drafting} onClick={() => void rewrite()}>
          {drafting ? <><Spinner size={10} /> Writing…</> : "Rewrite"}
        </button>
      </div>
      <input id="pr-title" ref={titleField} className="text-field" placeholder={drafting ? "Writing a title…" : "Title"} value={title} onChange={(event) => setTitle(event.target.value)} />
      <label htmlFor="pr-body">Description</label>
      <textarea id="pr-body" className="pr-body" placeholder={drafting ? "Reading the branch…" : "What and why"} value={body} onChange={(event) => setBody(event.target.value)} />
      <label htmlFor="pr-base">Base</label>
      <input id="pr-base" className="text-field" placeholder="default branch" value={base} onChange={(event) => setBase(event.target.value)} />
    </ModalFrame>
  );
}

export function PublishDialog({ dialog }: { dialog: Dialog }) {
  const { cwd } = dialog as Extract<Dialog, { kind: "publish" }>;
  const user = useUser();
  const [name, setName] = useState(baseName(cwd));
  const [isPrivate, setPrivate] = useState(true);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const publish = async () => {
    const trimmed = name.trim();
    if (busy || trimmed === "") return;
    setBusy(true);
    try {
      await native.ghRepoCreate(cwd, trimmed, isPrivate);
      toast(`Published ${user}/${trimmed}`, "success");
      closeDialog();
    } catch (failure) {
      toastError("Could not publish", failure, true);
    } finally {
      setBusy(false);
      await refreshGitStatus(cwd);
      await refreshPullRequest(cwd);
    }
  };
  const footer = (
    <>
      <span className="spacer" />
      <button type="button" className="button primary" disabled={busy || name.trim() === ""} onClick={() => void publish()}>Publish</button>
    </>
  );
  return (
    <ModalFrame title="Publish to GitHub" width={460} onClose={closeDialog} footer={footer}>
      <label htmlFor="publish-name">Repository</label>
      <div className="prefixed-field">
        <span className="field-prefix">{user}/</span>
        <input id="publish-name" ref={field} className="text-field" value={name} onChange={(event) => setName(event.target.value)}
          onKeyDown={(event) => event.key === "Enter" && void publish()} />
      </div>
      <div className="segmented" role="radiogroup">
        <label><input type="radio" name="visibility" checked={isPrivate} onChange={() => setPrivate(true)} /> Private</label>
        <label><input type="radio" name="visibility" checked={!isPrivate} onChange={() => setPrivate(false)} /> Public</label>
      </div>
      <p className="git-sub">Creates the repository, adds it as origin and pushes the current branch.</p>
    </ModalFrame>
  );
}
