// The dialogs that start from a reply: "Try another model", "Get a second opinion" and
// "Attach a reply". Each reads its thread again when the user chooses, so a thread that changed
// or went away meanwhile is never acted on from stale state.

import { useEffect, useMemo, useState } from "react";
import { ModalFrame } from "../../shell/frame/ModalFrame";
import { ProviderIcon } from "../../shell/frame/ProviderIcon";
import { fuzzyFilter } from "../../shell/fuzzy";
import { loadTranscript } from "../../shell/workspace/persist";
import { providerInfo } from "../../shell/providers";
import type { Dialog } from "../../shell/workspace/records";
import { registerDialog } from "../../shell/slots";
import { getWorkspace, setWorkspace, useWorkspace } from "../../shell/workspace/store";
import { openThread } from "../../shell/actions/threadActions";
import { ModelMenu } from "../composer/menus/ModelMenu";
import { attachReply, modelLabelOf, secondOpinion, tryAnotherModel } from "./actions";
import { attachCandidates, finishedReplies, includeQuotesLabel, replyQuote, tryAnotherNote } from "./dialogs";
import { KeyChip } from "../../shell/frame/elements";

const close = () => setWorkspace({ dialog: null });
const NO_TURNS: never[] = [];

export function TryAnotherModelDialog({ dialog }: { dialog: Dialog }) {
  const { threadId, turnId } = dialog as Extract<Dialog, { kind: "recover" }>;
  const thread = useWorkspace((state) => state.threads.find((entry) => entry.id === threadId));
  const turn = useWorkspace((state) => state.turns[threadId]?.find((entry) => entry.id === turnId));
  const [include, setInclude] = useState(true);
  if (!thread || !turn) return null;
  const quotes = turn.quotes?.length ?? 0;
  return (
    <ModalFrame title="Try another model" onClose={close}>
      <p>{tryAnotherNote(thread)}</p>
      {quotes > 0 && (
        <label className="checkbox">
          <input type="checkbox" checked={include} onChange={(event) => setInclude(event.target.checked)} /> {includeQuotesLabel(quotes)}
        </label>
      )}
      <ModelMenu
        inline
        current={{ provider: thread.provider, model: thread.model }}
        onClose={close}
        onChoose={(provider, model) => {
          close();
          tryAnotherModel(threadId, turnId, provider, model.id, include);
        }}
      />
    </ModalFrame>
  );
}

export function SecondOpinionDialog({ dialog }: { dialog: Dialog }) {
  const { threadId, turnId } = dialog as Extract<Dialog, { kind: "opinion" }>;
  const turn = useWorkspace((state) => state.turns[threadId]?.find((entry) => entry.id === turnId));
  const shareContext = useWorkspace((state) => state.settings.shareContext);
  const [include, setInclude] = useState(shareContext);
  if (!turn) return null;
  return (
    <ModalFrame title="Get a second opinion" onClose={close}>
      <p>Pick a model to open a draft in a separate thread. It starts in Plan mode and uses the same files.</p>
      <label className="checkbox">
        <input type="checkbox" checked={include} onChange={(event) => setInclude(event.target.checked)} />
        {` Include the request and reply from `}
        <span className="provider" role="img" aria-label={providerInfo(turn.provider).label} title={providerInfo(turn.provider).label}>
          <ProviderIcon provider={turn.provider} size={12} />
        </span>
        {` ${modelLabelOf(turn)}`}
      </label>
      <ModelMenu
        inline
        review
        current={{ provider: turn.provider, model: turn.model }}
        onClose={close}
        onChoose={(provider, model) => {
          close();
          const review = secondOpinion(threadId, turnId, provider, model.id, include);
          if (review) openThread(review.id);
        }}
      />
    </ModalFrame>
  );
}

export function AttachReplyDialog({ dialog }: { dialog: Dialog }) {
  const { threadId } = dialog as Extract<Dialog, { kind: "context" }>;
  const threads = useWorkspace((state) => state.threads);
  const target = threads.find((entry) => entry.id === threadId);
  const [query, setQuery] = useState("");
  const [chosen, setChosen] = useState<string | undefined>();
  const [index, setIndex] = useState(0);
  const [withRequest, setWithRequest] = useState(false);
  const [failed, setFailed] = useState<string | undefined>();
  const [attempt, setAttempt] = useState(0);
  const loadError = useWorkspace((state) => (chosen ? state.threadErrors[chosen] : undefined));
  const sourceTurns = useWorkspace((state) => (chosen ? state.turns[chosen] : undefined));
  const candidates = useMemo(() => (target ? attachCandidates(threads, target) : []), [threads, target]);
  const shown = fuzzyFilter(query, candidates, (thread) => `${thread.title} ${thread.folder ?? ""}`, candidates.length);
  const replies = useMemo(() => finishedReplies(sourceTurns ?? NO_TURNS), [sourceTurns]);

  useEffect(() => {
    if (!chosen || getWorkspace().turns[chosen]) return;
    let live = true;
    loadTranscript(chosen).catch((failure: unknown) => live && setFailed(String(failure)));
    return () => {
      live = false;
    };
  }, [chosen, attempt]);

  if (!target) return null;
  const reply = replies[index];
  const quote = reply && chosen ? replyQuote(chosen, reply, modelLabelOf(reply), withRequest) : undefined;
  const already = !!reply && !!target.quotes?.some((entry) => entry.turnId === reply.id);
  const attach = () => {
    if (!reply || !chosen || already) return;
    if (attachReply(threadId, chosen, reply.id, withRequest)) close();
  };

  let body;
  if (!chosen) body = <p className="muted">Choose a thread from this workspace.</p>;
  else if (loadError || failed) {
    body = (
      <div>
        <p>Couldn’t load this thread.</p>
        <button type="button" className="button quiet" onClick={() => { setFailed(undefined); setAttempt((n) => n + 1); }}>Try again</button>
      </div>
    );
  } else if (!sourceTurns) body = <p className="muted">Opening thread…</p>;
  else if (!reply) body = <p className="muted">This thread has no finished replies.</p>;
  else {
    body = (
      <div className="attach-preview">
        <div className="attach-steps">
          <button type="button" className="button quiet" disabled={index >= replies.length - 1} onClick={() => setIndex(index + 1)}>Older reply</button>
          <span>{`${index + 1} / ${replies.length}`}</span>
          <button type="button" className="button quiet" disabled={index === 0} onClick={() => setIndex(index - 1)}>Newer reply</button>
        </div>
        {quote?.truncated && <p className="muted">This excerpt includes the beginning and end of a long reply.</p>}
        {/* Plain text on purpose: the quoted reply is shown as data, never as live markup. */}
        <pre className="quote-text">{quote?.text}</pre>
        <label className="checkbox">
          <input type="checkbox" checked={withRequest} onChange={(event) => setWithRequest(event.target.checked)} /> Include the request
        </label>
      </div>
    );
  }

  return (
    <ModalFrame
      title="Attach a reply"
      onClose={close}
      width={720}
      footer={
        <button type="button" className="button primary" disabled={!reply || already} onClick={attach}>
          {already ? "Already attached" : "Add to draft"} <KeyChip shortcut="⌘↵" />
        </button>
      }
    >
      <div
        className="attach-dialog"
        onKeyDown={(event) => {
          if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) {
            event.preventDefault();
            attach();
          }
        }}
      >
        <div className="attach-threads">
          <input aria-label="Find a thread or folder" placeholder="Find a thread or folder" value={query} onChange={(event) => setQuery(event.target.value)} />
          {candidates.length === 0 ? (
            <p className="muted">No other threads here yet.</p>
          ) : shown.length === 0 ? (
            <p className="muted">No matches</p>
          ) : (
            <div role="listbox" aria-label="Threads">
              {shown.map((thread) => (
                <div
                  key={thread.id}
                  role="option"
                  aria-selected={thread.id === chosen}
                  className={thread.id === chosen ? "thread-option chosen" : "thread-option"}
                  onClick={() => {
                    setChosen(thread.id);
                    setIndex(0);
                    setFailed(undefined);
                  }}
                >
                  <span>{thread.title}</span>
                  {thread.folder && <span className="muted">{thread.folder}</span>}
                </div>
              ))}
            </div>
          )}
        </div>
        {body}
      </div>
    </ModalFrame>
  );
}

/** Registers the reply dialogs with the dialog host; answers the function that takes them back. */
export function registerReplyDialogs(): () => void {
  const releases = [
    registerDialog("recover", TryAnotherModelDialog),
    registerDialog("opinion", SecondOpinionDialog),
    registerDialog("context", AttachReplyDialog),
  ];
  return () => releases.forEach((release) => release());
}
