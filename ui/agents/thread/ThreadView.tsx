// The main column: the active thread's turns with their replies, facts and actions, the shell
// view of local commands, the empty thread, and the composer dock. It follows new content while
// pinned to the end; scrolling up, a key that moves up or opening find unpins it. A long thread
// mounts its latest turns first and earlier ones as the list nears its top; find mounts only the
// turn of its current match, above the others; a turn renders again only when it changes. While a
// thread opens, the latest turns of its file show before the whole file is in the store; find
// opens on them and counts once the whole thread is there; the rest of the header waits for it.

import { ArrowDown, Copy, GitFork, Globe, Loader2, Pencil, RotateCcw, SquareTerminal } from "lucide-react";
import { memo, startTransition, useEffect, useLayoutEffect, useRef, useState } from "react";
import { insertIntoComposer } from "../../shell/actions/layoutActions";
import { ProviderIcon } from "../../shell/frame/ProviderIcon";
import { activeThread, projectById } from "../../shell/workspace/selectors";
import { useSlots } from "../../shell/slots";
import { useWorkspace } from "../../shell/workspace/store";
import { forkThread, openThread } from "../../shell/actions/threadActions";
import { toast } from "../../shell/toasts";
import { loadTranscript, useLatestTurns } from "../../shell/workspace/persist";
import { accessLabel, effortLabel, findModel, providerInfo } from "../../shell/providers";
import { localCommandOutput } from "../helper/helperPrompts";
import { renderActions } from "../../shell/markdown/actions";
import { openImageViewer } from "../../shell/actions/imageViewer";
import { Markdown } from "../../shell/markdown/Markdown";
import { ThinkingRow, ToolGroup } from "../render/ToolRows";
import { Composer } from "../composer/Composer";
import { threadRoot } from "../../shell/workspace/threadState";
import type { Turn } from "../../shell/workspace/turnRecords";
import { bringBack, retryTurn } from "./actions";
import { FindBar } from "./FindBar";
import { useFindTarget } from "./findTarget";
import { InboxView } from "../team/TeamViews";
import { mentionsBlock, withoutBlock } from "../team/block";
import { replyText } from "./dialogs";
import { EmptyThread, ReviewStart } from "./EmptyThread";
import { AddToNotes, inWorkspace, Receipt, TokensFact, WorkerReports } from "./TurnParts";
import { QuoteChips } from "./QuoteChips";
import { registerReplyDialogs } from "./ReplyDialogs";
import { ScreenshotChips, SuggestedReplies } from "../composer/ComposerParts";
import { suggestedReplies } from "../composer/followUps";
import { isPreparing, usePreparing } from "../composer/attachments";
import { setWorkspace } from "../../shell/workspace/store";
import {
  firstMountedTurn,
  formatCost,
  formatDuration,
  mountedFrom,
  nearEnd,
  runningStatus,
  turnChangedFiles,
  turnEntries,
  UNPIN_KEYS,
  type Capture,
} from "./transforms";

/** The captures of a turn that has none (one array, so the store selector stays stable). */
const NO_SHOTS: Capture[] = [];
const noCaptures = (): readonly Capture[] => NO_SHOTS;

const ANSI = /\u001b\[[0-9;?]*[ -/]*[@-~]|\u001b\][^\u0007]*(\u0007|\u001b\\)/g;

function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setNow(Date.now()), 1_000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

function ShellView({ turn, root }: { turn: Turn; root?: string }) {
  const [open, setOpen] = useState(true);
  const now = useNow(turn.status === "running");
  const output = (turn.items[0]?.kind === "text" ? turn.items[0].text : "").replace(ANSI, "");
  const result = turn.status === "running" ? null : turn.status === "stopped" ? "Stopped" : turn.exitCode == null ? "Failed" : `Exit ${turn.exitCode}`;
  void root;
  return (
    <section className="shell-turn" data-turn={turn.id}>
      <button type="button" className="shell-head mono" aria-expanded={open} onClick={() => setOpen(!open)}>
        <SquareTerminal size={14} aria-hidden /> {turn.prompt}
        {turn.status === "running" ? <Loader2 size={12} className="spin" aria-label="Running" /> : <span className="shell-result">{result}</span>}
      </button>
      {open && <pre className="shell-output">{turn.error && !output ? turn.error : output}</pre>}
      <footer className="shell-foot">
        <span>Local shell</span>
        <span>{formatDuration((turn.endedAt ?? now) - turn.startedAt)}</span>
        <button type="button" className="button quiet" onClick={() => insertIntoComposer(`!${turn.prompt}`)}>Edit</button>
        <button type="button" className="button quiet" onClick={() => void renderActions.copy(output).then((done) => done && toast("Output copied"))}>Copy</button>
        {turn.status !== "running" && (
          <button type="button" className="button quiet" onClick={() => insertIntoComposer(localCommandOutput(turn.prompt, output))}>Add to chat</button>
        )}
      </footer>
    </section>
  );
}

const TurnView = memo(function TurnView({ turn, threadId, latest }: { turn: Turn; threadId: string; latest: boolean }) {
  const thread = useWorkspace((state) => state.threads.find((entry) => entry.id === threadId));
  const project = useWorkspace((state) => (thread ? projectById(state, thread.projectId) : undefined));
  const request = useWorkspace((state) => state.requests[threadId]?.[0]);
  // The browser area keeps the screenshots; registered before the shell mounts, so the same hook runs at every draw.
  const useCaptures = useSlots((state) => state.services.useTurnCaptures) ?? noCaptures;
  const captures = useCaptures(threadId, turn.id);
  const modelLabel = useWorkspace((state) => (turn.model === "" ? "CLI default" : findModel(state, turn.provider, turn.model)?.label ?? turn.model));
  const now = useNow(turn.status === "running");
  if (!thread) return null;
  const root = threadRoot(thread, project);
  if (turn.shell) return <ShellView turn={turn} root={root} />;
  const entries = turnEntries(turn, captures);
  const running = turn.status === "running";
  const lastText = running ? turn.items.findLast((item) => item.kind === "text") : undefined;
  const coordinating = !!lastText && mentionsBlock({ items: [lastText] }, turn.id);
  const status = runningStatus(turn, request, now, coordinating);
  const info = providerInfo(turn.provider);
  const finished = turn.status === "done";
  const changed = finished && root ? turnChangedFiles(turn, root) : [];
  return (
    <section className="turn" data-turn={turn.id}>
      {turn.receivedMessages?.map((message) => <Receipt key={message.id} message={message} />)}
      {turn.autoReview ? (
        <div className="divider">Automatic inbox review</div>
      ) : turn.manualCompact ? null : (
        <div className="user-message">
          <ScreenshotChips shots={turn.screenshots?.map((shot) => ({ ...shot, preview: shot.preview ?? "" }))} />
          <QuoteChips quotes={turn.quotes} />
          <p className="prompt">{turn.prompt}</p>
          <div className="message-actions">
            <button type="button" className="button quiet" aria-label="Copy message" onClick={() => void renderActions.copy(turn.prompt)}>
              <Copy size={12} aria-hidden />
            </button>
            <button type="button" className="button quiet" aria-label="Edit in composer" onClick={() => insertIntoComposer(turn.prompt)}>
              <Pencil size={12} aria-hidden />
            </button>
          </div>
        </div>
      )}
      <header className="reply-heading">
        <span className="provider">
          <ProviderIcon provider={turn.provider} /> {info.label}
        </span>
        <span className="model" title={turn.resolvedModel}>{modelLabel}</span>
        {turn.folder && <span className="folder">{turn.folder}</span>}
        {turn.handoff && (
          <span className="handoff" title={`Shared ${turn.handoff.count} ${turn.handoff.count === 1 ? "turn" : "turns"}`}>
            {`From ${[...new Set(turn.handoff.providers)].map((p) => providerInfo(p).short).join(", ")}`}
          </span>
        )}
        <time>{new Date(turn.startedAt).toLocaleTimeString()}</time>
      </header>
      <div className="reply">
        {entries.map((entry) => {
          if (entry.kind === "group") return <ToolGroup key={entry.key} tools={entry.tools} root={root} />;
          if (entry.kind === "capture") {
            const src = `data:image/jpeg;base64,${entry.capture.image}`;
            return (
              <button key={entry.capture.id} type="button" className="capture-button" onClick={() => openImageViewer({ src, name: "Browser screenshot" })}>
                <img className="capture" alt="Enlarge browser screenshot" src={src} />
              </button>
            );
          }
          const item = entry.item;
          if (item.kind === "text") return <Markdown key={item.id} text={withoutBlock(item.text, turn.id, turn.status === "running")} root={root} />;
          if (item.kind === "thinking") return <ThinkingRow key={item.id} item={item} active={turn.status === "running" && entry.last} />;
          if (item.kind === "steer") return <p key={item.id} className="steer">{item.text}</p>;
          if (item.kind === "browserStatus") {
            return (
              <p key={item.id} className="browser-status">
                <Globe size={12} aria-hidden /> {item.text}
              </p>
            );
          }
          // Plan and to-do calls stand alone, outside any group, and start expanded.
          if (item.kind === "tool") return <ToolGroup key={item.id} tools={[item]} root={root} />;
          return null;
        })}
      </div>
      {status && (
        <p className="running-status">
          {status} <kbd>esc</kbd> to stop
        </p>
      )}
      {turn.status === "done" && turn.manualCompact && turn.items.length === 0 && <p className="note">Context compacted</p>}
      {turn.status === "error" && (
        <div className="turn-error" role="alert">
          <p>{turn.error || "Something went wrong"}</p>
          {latest && !turn.autoReview && !turn.manualCompact && (
            <>
              <button type="button" className="button quiet" onClick={() => void retryTurn(threadId)}>
                <RotateCcw size={12} aria-hidden /> Try again
              </button>
              <TryAnotherButton threadId={threadId} turn={turn} />
            </>
          )}
        </div>
      )}
      {turn.status === "stopped" && latest && !turn.manualCompact && <TryAnotherButton threadId={threadId} turn={turn} />}
      {turn.denials?.length ? <p className="denials">{`Permission denied for ${turn.denials.join(", ")}.`}</p> : null}
      {turn.sentMessages?.map((message) => <p key={message.id} className="sent">{`Sent to ${message.toTitle}`}</p>)}
      <WorkerReports reports={turn.workerReports} root={root} />
      {latest && <RepliesFor threadId={threadId} turn={turn} />}
      {changed.length > 0 && (
        <div className="changed-files">
          {changed.map((path) => (
            <button key={path} type="button" className="file-chip" onClick={() => root && void import("../../shell/actions/repositoryActions").then((m) => m.openFileLink(root, path))}>
              {path}
            </button>
          ))}
        </div>
      )}
      {finished && <DoneTurnOffer threadId={threadId} turn={turn} />}
      {turn.status !== "running" && (
        <footer className="facts">
          {turn.status === "stopped" && <span>{`Stopped · ${formatDuration((turn.endedAt ?? turn.startedAt) - turn.startedAt)}`}</span>}
          {turn.status !== "stopped" && turn.endedAt && <span>{formatDuration(turn.endedAt - turn.startedAt)}</span>}
          {turn.effort && <span>{`${effortLabel(turn.effort)} effort`}</span>}
          <span>{accessLabel(turn.access, turn.provider).label}</span>
          <TokensFact turn={turn} threadId={threadId} />
          {turn.costUsd && turn.costUsd > 0 ? <span title="CLI cost estimate">{formatCost(turn.costUsd)}</span> : null}
          <span className="turn-actions">
            {finished && thread.forkedFrom && !turn.inherited && (
              <button type="button" className="button quiet" title="Attach this reply to the original draft" onClick={() => bringBack(threadId, turn.id)}>
                Add to original
              </button>
            )}
            {finished && inWorkspace(thread, project) && <AddToNotes projectId={thread.projectId} turn={turn} />}
            {finished && (
              <button type="button" className="button quiet" onClick={() => void renderActions.copy(replyText(turn)).then((done) => done && toast("Reply copied"))}>
                Copy reply
              </button>
            )}
            {finished && (
              <button type="button" className="button quiet" onClick={() => setWorkspace({ dialog: { kind: "opinion", threadId, turnId: turn.id } })}>
                Get a second opinion
              </button>
            )}
            <button
              type="button"
              className="button quiet"
              onClick={() => {
                const fork = forkThread(thread, turn.id);
                if (fork) openThread(fork.id);
              }}
            >
              <GitFork size={12} aria-hidden /> Fork thread from here
            </button>
          </span>
        </footer>
      )}
    </section>
  );
});

function DoneTurnOffer({ threadId, turn }: { threadId: string; turn: Turn }) {
  const Offer = useSlots((state) => state.services.DoneTurnOffer);
  return Offer ? <Offer threadId={threadId} turn={turn} /> : null;
}

function TryAnotherButton({ threadId, turn }: { threadId: string; turn: Turn }) {
  const idle = useWorkspace((state) => state.threads.find((entry) => entry.id === threadId)?.status !== "running");
  if (!idle || turn.shell || turn.inherited || turn.prompt.trim() === "") return null;
  return (
    <button type="button" className="button quiet" onClick={() => setWorkspace({ dialog: { kind: "recover", threadId, turnId: turn.id } })}>
      Try another model
    </button>
  );
}

function RepliesFor({ threadId, turn }: { threadId: string; turn: Turn }) {
  const thread = useWorkspace((state) => state.threads.find((entry) => entry.id === threadId));
  const promptSuggestions = useWorkspace((state) => state.settings.promptSuggestions);
  const pending = useWorkspace((state) => (state.requests[threadId]?.length ?? 0) > 0);
  const preparing = usePreparing((state) => state.threads.has(threadId));
  const active = useWorkspace((state) => state.activeThreadId === threadId);
  if (!thread || !active) return null;
  if (!suggestedReplies({ promptSuggestions, thread, pendingRequest: pending, busy: preparing || isPreparing(threadId) }, turn)) return null;
  return <SuggestedReplies threadId={threadId} turn={turn} />;
}

/** Where the turn with this id is in the list, searched from the end (where mounted turns are). */
function turnIndex(turns: Turn[] | undefined, id: string | undefined): number | undefined {
  if (!turns || id === undefined) return undefined;
  for (let i = turns.length - 1; i >= 0; i--) if (turns[i].id === id) return i;
  return undefined;
}

/** The thread area: mount it where the frame places the active thread. */
export function ThreadView() {
  const thread = useWorkspace(activeThread);
  const threadId = thread?.id;
  const whole = useWorkspace((state) => (threadId ? state.turns[threadId] : undefined));
  const latest = useLatestTurns((state) => (threadId && !whole ? state[threadId] : undefined));
  const turns = whole ?? latest;
  const error = useWorkspace((state) => (threadId ? state.threadErrors[threadId] : undefined));
  const list = useRef<HTMLDivElement>(null);
  const pinned = useRef(true);
  const [atEnd, setAtEnd] = useState(true);
  const count = turns?.length ?? 0;
  const lastId = turns?.at(-1)?.id;
  // The first mounted turn, per thread, decided once its turns are there. It is kept by id: the
  // whole file's turns join above the latest ones it opened with, which moves every index.
  const [mounted, setMounted] = useState<{ threadId: string; firstId?: string } | undefined>(undefined);
  if (turns && threadId && mounted?.threadId !== threadId) setMounted({ threadId, firstId: turns[firstMountedTurn(count)]?.id });
  const current = mounted?.threadId === threadId ? mounted : undefined;
  const from = Math.min(turnIndex(turns, current?.firstId) ?? count, firstMountedTurn(count));
  // While earlier turns join: the mounted turn they join above, where it sat in the list's view,
  // and the turn that is the first mounted once they are in.
  const anchor = useRef<{ id: string; top?: number; firstId: string } | undefined>(undefined);
  // Earlier turns join once the latest ones have painted: an opened thread shows its end first.
  const [painted, setPainted] = useState<string | undefined>(undefined);
  const hasTurns = !!turns;
  useEffect(() => {
    if (!hasTurns || !threadId || typeof requestAnimationFrame !== "function") return;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setPainted(threadId));
    });
    return () => cancelAnimationFrame(frame);
  }, [threadId, hasTurns]);
  // The turn find asked for, when it lies above the mounted ones.
  const target = useFindTarget((state) => (state.target && state.target.threadId === threadId ? state.target.turnId : undefined));
  const islandAt = target !== undefined && turns ? turns.findIndex((turn) => turn.id === target) : -1;
  const island = islandAt >= 0 && islandAt < from ? turns?.[islandAt] : undefined;
  const steers = turns?.at(-1)?.items.filter((item) => item.kind === "steer").length ?? 0;
  const queued = thread?.queue?.length ?? 0;

  const toEnd = (smooth = false) => {
    const el = list.current;
    if (el) el.scrollTo({ top: el.scrollHeight, behavior: smooth ? "smooth" : "auto" });
  };

  useLayoutEffect(() => {
    pinned.current = true;
    anchor.current = undefined;
    setAtEnd(true);
    toEnd();
    // A turn find mounted in another thread is not kept for when that thread opens again.
    if (useFindTarget.getState().target?.threadId !== threadId) useFindTarget.setState({ target: undefined });
  }, [threadId]);

  useLayoutEffect(() => {
    pinned.current = true;
    toEnd();
  }, [lastId, steers, queued]);

  useEffect(() => {
    const el = list.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => pinned.current && toEnd());
    for (const child of Array.from(el.children)) observer.observe(child);
    observer.observe(el);
    return () => observer.disconnect();
  });

  useEffect(() => registerReplyDialogs(), []);

  useEffect(() => {
    const unpin = () => {
      pinned.current = false;
    };
    window.addEventListener("brindlex:find", unpin);
    return () => window.removeEventListener("brindlex:find", unpin);
  }, []);

  const anchorTop = (id: string): number | undefined => {
    const el = list.current;
    const turn = el && Array.from(el.children).find((child) => (child as HTMLElement).dataset.turn === id);
    return el && turn ? turn.getBoundingClientRect().top - el.getBoundingClientRect().top : undefined;
  };

  // Where earlier turns join, as a scroll position: the list's top, or, below find's turn, the
  // top of the first mounted turn after it. Turns join there only while the view is below that
  // place (nearing it from below); with find's turn in view they would join under it without end.
  const joinPlace = (el: HTMLDivElement): { scrollTop: number; clientHeight: number } => {
    const id = turns?.[from]?.id;
    const top = island && id !== undefined ? anchorTop(id) : undefined;
    if (top === undefined) return { scrollTop: el.scrollTop, clientHeight: el.clientHeight };
    return { scrollTop: top > 0 ? Infinity : -top, clientHeight: el.clientHeight };
  };

  // Earlier turns join in the background, keeping the turn in view where it was.
  const mountEarlier = (next: number) => {
    if (!turns || !threadId || next >= from || anchor.current) return;
    const id = turns[from]?.id;
    const firstId = turns[next]?.id;
    if (id === undefined || firstId === undefined) return;
    anchor.current = { id, top: anchorTop(id), firstId };
    startTransition(() => setMounted((state) => (state?.threadId === threadId ? { ...state, firstId } : state)));
  };

  useLayoutEffect(() => {
    const el = list.current;
    const held = anchor.current;
    // Other renders may commit first; the anchor waits for the one that mounted the turns.
    const target = held && turnIndex(turns, held.firstId);
    if (el && held && (target === undefined || from <= target)) {
      anchor.current = undefined;
      const top = anchorTop(held.id);
      if (pinned.current) toEnd();
      else if (top !== undefined && held.top !== undefined) el.scrollTop += top - held.top;
    }
    if (!el || from <= 0) return;
    // Too little above the view: mount more, once the latest turns have painted (with find's
    // turn above, only a scroll towards the place where turns join does).
    const waiting = painted !== threadId && typeof requestAnimationFrame === "function";
    const next = island || waiting ? from : mountedFrom(from, el);
    if (next < from) mountEarlier(next);
  });

  if (!thread) return null;
  if (error) {
    return (
      <div className="thread-error">
        <h2>Couldn’t open this thread</h2>
        <p>{error}</p>
        <button type="button" className="button quiet" onClick={() => void loadTranscript(thread.id, true)}>Try again</button>
      </div>
    );
  }
  if (!turns) return <div className="thread-loading">Opening thread…</div>;

  const unpin = () => {
    pinned.current = false;
  };
  return (
    <div className="thread-view">
      {turns.length > 0 && <FindBar threadId={thread.id} list={list} />}
      <div
        ref={list}
        className="message-list"
        tabIndex={-1}
        onWheel={(event) => event.deltaY < 0 && unpin()}
        onPointerDown={unpin}
        onTouchMove={unpin}
        onKeyDown={(event) => UNPIN_KEYS.has(event.key) && unpin()}
        onScroll={(event) => {
          const el = event.currentTarget;
          const end = nearEnd(el);
          if (end) pinned.current = true;
          setAtEnd(end);
          // The user may scroll on while earlier turns render: keep the anchor's place current.
          const held = anchor.current;
          const top = held && anchorTop(held.id);
          if (held && top !== undefined) held.top = top;
          mountEarlier(mountedFrom(from, joinPlace(el)));
        }}
      >
        {turns.length === 0 ? (
          thread.forkedFrom?.review ? <ReviewStart origin={thread.forkedFrom} /> : <EmptyThread threadId={thread.id} />
        ) : (
          <>
            {island && <TurnView key={island.id} turn={island} threadId={thread.id} latest={false} />}
            {turns.slice(from).map((turn, i) => (
              <TurnView key={turn.id} turn={turn} threadId={thread.id} latest={from + i === turns.length - 1} />
            ))}
          </>
        )}
      </div>
      {!atEnd && (
        <button type="button" className="jump-latest" onClick={() => toEnd(true)}>
          <ArrowDown size={12} aria-hidden /> Jump to latest message
        </button>
      )}
      <InboxView threadId={thread.id} />
      <Composer threadId={thread.id} projectId={thread.projectId} />
    </div>
  );
}
