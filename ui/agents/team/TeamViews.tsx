// Heads and workers on screen: the head dialog ("Project heads" to create, "Edit project head"),
// the heads list with its Consult action, the head control in the thread header and the inbox
// view above the composer.

import { ArrowLeft, Users, X } from "lucide-react";
import { useRef, useState } from "react";
import { useDismiss } from "../../shell/frame/dismiss";
import { ModalFrame } from "../../shell/frame/ModalFrame";
import { ProviderIcon } from "../../shell/frame/ProviderIcon";
import { insertIntoComposer } from "../../shell/actions/layoutActions";
import { effortLabel, findModel, providerInfo } from "../../shell/providers";
import type { Dialog, Thread } from "../../shell/workspace/records";
import { activeThread } from "../../shell/workspace/selectors";
import { registerDialog, registerHeaderButton } from "../../shell/slots";
import { setWorkspace, useWorkspace, type WorkspaceState } from "../../shell/workspace/store";
import { newThread, openThread, updateThread } from "../../shell/actions/threadActions";
import { isHead, isWorker } from "../prompt/context";
import { currentRun } from "../run/runTable";
import { agentRuntime } from "../services";
import { inboxOf, listedSessions, visibleSessions } from "../prompt/sessions";
import { relativeTime } from "../../shell/sidebar/sidebarModel";
import { looksLikeQuestion, messagesNeedingAttention, REVIEW_NOW_PROMPT } from "./inbox";
import type { SessionMessage } from "../../shell/workspace/turnRecords";

export const ROLE_LIMIT = 80;
const close = () => setWorkspace({ dialog: null });

type State = "Waiting for you" | "Working" | "Failed" | "Done" | "Idle";

export function threadState(thread: Thread, requests: WorkspaceState["requests"], worker = false): State {
  if (thread.question || (requests[thread.id]?.length ?? 0) > 0) return "Waiting for you";
  if (thread.status === "running") return "Working";
  if (thread.status === "error") return "Failed";
  if (worker && thread.report) return "Done";
  return "Idle";
}

const RANK: Record<State, number> = { "Waiting for you": 0, Working: 1, Failed: 2, Done: 2, Idle: 2 };

function byAttention(requests: WorkspaceState["requests"]) {
  return (a: Thread, b: Thread) => RANK[threadState(a, requests)] - RANK[threadState(b, requests)] || b.updatedAt - a.updatedAt;
}

/** The heads a thread sees: its visible sessions that are heads (for a head), else the checkout's. */
export function headsFor(thread: Thread | undefined, projectId: string, threads: readonly Thread[]): Thread[] {
  if (thread && isHead(thread)) return visibleSessions(thread, threads).filter(isHead);
  const worktree = thread?.worktree?.path ?? "";
  return threads.filter((other) => other.projectId === projectId && isHead(other) && other.id !== thread?.id && (other.worktree?.path ?? "") === worktree);
}

/** Why the active head cannot draft a consultation, or undefined when it can. */
export function consultBlocked(state: WorkspaceState, thread: Thread | undefined, shellMode: boolean): string | undefined {
  if (!thread || !isHead(thread)) return "";
  if (!state.settings.shareContext) return "Enable “Hand off context” in Settings to consult other heads.";
  if (thread.skipContext) return "Include context for this turn to consult other heads.";
  if (shellMode) return "Exit shell mode to draft a consultation.";
  return undefined;
}

export function consultText(head: Pick<Thread, "id" | "title">): string {
  return `Please consult ${JSON.stringify(head.title)} (session ID ${head.id}) by sending a message about this task. Summarize what you asked and continue without waiting for a reply.`;
}

function pendingCount(thread: Thread): number {
  return inboxOf(thread).length;
}

function HeadsList({ projectId, exclude }: { projectId: string; exclude?: string }) {
  const state = useWorkspace((s) => s);
  const active = activeThread(state);
  const heads = headsFor(active, projectId, state.threads).filter((head) => head.id !== exclude).sort(byAttention(state.requests));
  if (heads.length === 0) return null;
  const shellMode = (active?.draft ?? "").startsWith("!");
  const blocked = consultBlocked(state, active, shellMode);
  const allowed = active ? new Set(listedSessions(active, state.threads).map((t) => t.id)) : new Set<string>();
  return (
    <div className="heads-list">
      <ul>
        {heads.map((head) => {
          const pending = pendingCount(head);
          const reason = blocked ?? (allowed.has(head.id) ? undefined : "Outside this turn’s recipient list");
          return (
            <li key={head.id} className="head-row">
              <button type="button" className="link" onClick={() => (close(), openThread(head.id))}>{head.title}</button>
              <span className="muted">{threadState(head, state.requests)}</span>
              {pending > 0 && <span className="muted">{`${pending} ${pending === 1 ? "pending message" : "pending messages"}`}</span>}
              {blocked !== "" && (
                <button type="button" disabled={reason !== undefined} title={reason} onClick={() => (close(), insertIntoComposer(consultText(head)))}>
                  Consult
                </button>
              )}
            </li>
          );
        })}
      </ul>
      {blocked !== "" && <p className="muted">Consult adds to your draft. Messages arrive on the recipient’s next turn.</p>}
    </div>
  );
}

export function HeadDialog({ dialog }: { dialog: Dialog }) {
  const { projectId, threadId } = dialog as Extract<Dialog, { kind: "heads" }>;
  const editing = useWorkspace((state) => (threadId ? state.threads.find((t) => t.id === threadId) : undefined));
  const [role, setRole] = useState(() => (editing ? editing.title : "Head of "));
  const [duties, setDuties] = useState(() => editing?.headInstructions ?? "");
  const running = editing?.status === "running";
  const blank = role.trim() === "" || duties.trim() === "";
  const submit = () => {
    if (blank || running) return;
    if (editing) {
      updateThread(editing.id, { title: role.trim(), titleSet: true, headInstructions: duties.trim() });
    } else {
      newThread(projectId, { title: role.trim(), titleSet: true, headInstructions: duties.trim() });
    }
    close();
  };
  return (
    <ModalFrame
      title={editing ? "Edit project head" : "Project heads"}
      onClose={close}
      footer={
        <>
          {editing && (
            <button type="button" className="button" disabled={running} onClick={() => (updateThread(editing.id, { headInstructions: undefined }), close())}>
              Convert to regular thread
            </button>
          )}
          <button type="button" className="button primary" disabled={blank || running} onClick={submit}>
            {editing ? "Save" : "Create head"}
          </button>
        </>
      }
    >
      <label className="field">
        <span>Role</span>
        <input value={role} maxLength={ROLE_LIMIT} onChange={(event) => setRole(event.target.value.slice(0, ROLE_LIMIT))} autoFocus />
      </label>
      <label className="field">
        <span>Responsibilities</span>
        <textarea
          rows={4}
          value={duties}
          placeholder="Own release quality. Delegate independent reviews and summarize their findings."
          onChange={(event) => setDuties(event.target.value)}
        />
      </label>
      <p className="muted">
        A head can launch up to three workers per reply. Brindlex picks a model and effort for each task using the same provider, permissions and project files.
      </p>
      {!editing && <HeadsList projectId={projectId} />}
    </ModalFrame>
  );
}

function WorkerRow({ worker }: { worker: Thread }) {
  const requests = useWorkspace((state) => state.requests);
  const label = useWorkspace((state) => findModel(state, worker.provider, worker.model)?.label) ?? (worker.model || "CLI default");
  return (
    <li className="worker-row">
      <ProviderIcon provider={worker.provider} />
      <button type="button" className="link" onClick={() => openThread(worker.id)}>{worker.title}</button>
      <span className="muted">{threadState(worker, requests, true)}</span>
      <span className="muted" title={worker.workerReason}>{worker.effort ? `${label} · ${effortLabel(worker.effort)}` : label}</span>
    </li>
  );
}

/** Whether the active thread has anything for the head control to show. */
function hasTeam(state: WorkspaceState): boolean {
  const thread = activeThread(state);
  if (!thread) return false;
  return isWorker(thread) || isHead(thread) || state.threads.some((other) => other.delegatedBy === thread.id || (other.projectId === thread.projectId && isHead(other)));
}

/** The head control in the thread header; it reads the whole store only while it shows. */
export function HeadControl() {
  return useWorkspace(hasTeam) ? <TeamControl /> : null;
}

function TeamControl() {
  const state = useWorkspace((s) => s);
  const thread = activeThread(state);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  useDismiss(open, setOpen, box);
  if (!thread) return null;
  if (isWorker(thread)) {
    const parent = state.threads.find((t) => t.id === thread.delegatedBy);
    return (
      <button type="button" className="button small" disabled={!parent} onClick={() => parent && openThread(parent.id)}>
        <ArrowLeft size={13} aria-hidden />
        {parent ? `Back to ${parent.title}` : "Parent thread removed"}
      </button>
    );
  }
  const heads = headsFor(thread, thread.projectId, state.threads);
  const workers = state.threads.filter((t) => t.delegatedBy === thread.id).sort(byAttention(state.requests));
  if (heads.length === 0 && workers.length === 0 && !isHead(thread)) return null;
  const label = heads.length > 0 ? "Team" : workers.length > 0 ? "Subagents" : "Edit head";
  const all = [...heads, ...workers];
  const waiting = all.some((t) => threadState(t, state.requests) === "Waiting for you");
  const working = all.some((t) => t.status === "running");
  const count = all.length;
  if (label === "Edit head") {
    return (
      <button type="button" className="button small" onClick={() => setWorkspace({ dialog: { kind: "heads", projectId: thread.projectId, threadId: thread.id } })}>
        <Users size={13} aria-hidden /> Edit head
      </button>
    );
  }
  return (
    <span className="head-control" ref={box}>
      <button type="button" className="button small" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Users size={13} aria-hidden /> {label} <span className="count">{count}</span>
        {waiting ? <span className="head-state waiting">Waiting for you</span> : working ? <span className="head-state">Working</span> : null}
      </button>
      {open && (
        <div className="popover head-panel">
          {heads.length > 0 && (
            <>
              <h4>Heads</h4>
              <ul>
                {[...heads].sort(byAttention(state.requests)).map((head) => (
                  <li key={head.id} className="worker-row">
                    <ProviderIcon provider={head.provider} />
                    <button type="button" className="link" onClick={() => (setOpen(false), openThread(head.id))}>{head.title}</button>
                    <span className="muted">{threadState(head, state.requests)}</span>
                  </li>
                ))}
              </ul>
            </>
          )}
          {workers.length > 0 && (
            <>
              <h4>Workers</h4>
              <ul>
                {workers.map((worker) => <WorkerRow key={worker.id} worker={worker} />)}
              </ul>
            </>
          )}
          {isHead(thread) && (
            <button type="button" className="link" onClick={() => (setOpen(false), setWorkspace({ dialog: { kind: "heads", projectId: thread.projectId, threadId: thread.id } }))}>
              Edit head
            </button>
          )}
        </div>
      )}
    </span>
  );
}

/** Why "Review now" cannot run, checked in order, or undefined. */
export function reviewBlocked(state: WorkspaceState, thread: Thread, running: readonly string[]): string | undefined {
  const bin = providerInfo(thread.provider).bin;
  if (state.tools.length > 0 && !state.tools.some((tool) => tool.name === bin && !!tool.path)) return "Set up the selected agent in Settings first.";
  if (!state.settings.shareContext) return "Turn on “Hand off context” in Settings to review messages.";
  if (thread.skipContext) return "Context is skipped for this turn.";
  if (thread.status === "running" || currentRun(thread.id)) return "Review available after this run.";
  if ((state.requests[thread.id]?.length ?? 0) > 0 || thread.question) return "Answer the pending request first.";
  if ((thread.queue?.length ?? 0) > 0) return "Finish or clear the queue first.";
  if (!state.turns[thread.id]) return "Loading conversation…";
  const visible = new Set(visibleSessions(thread, state.threads).map((t) => t.id));
  if (!running.some((from) => visible.has(from))) return "No senders available in this checkout.";
  return undefined;
}

function inboxStatus(state: WorkspaceState, thread: Thread, first: SessionMessage | undefined, visible: Set<string>): string {
  const shared = state.settings.shareContext && !thread.skipContext;
  if (shared && thread.autoReviewInbox && messagesNeedingAttention(thread, visible).length > 0 && first && visible.has(first.from)) return "Auto-review when idle";
  if (shared && first && visible.has(first.from)) return "Included next turn";
  return "On hold";
}

/** The messages waiting in a thread's inbox, above its composer (nothing while it is empty). */
export function InboxView({ threadId }: { threadId: string }) {
  const waiting = useWorkspace((state) => (state.threads.find((t) => t.id === threadId)?.inbox?.length ?? 0) > 0);
  return waiting ? <Inbox threadId={threadId} /> : null;
}

function Inbox({ threadId }: { threadId: string }) {
  const state = useWorkspace((s) => s);
  const [open, setOpen] = useState(false);
  const thread = state.threads.find((t) => t.id === threadId);
  if (!thread) return null;
  const runningTurn = state.turns[threadId]?.findLast((turn) => turn.status === "running");
  const included = new Set((runningTurn?.receivedMessages ?? []).map((m) => m.id));
  const messages = inboxOf(thread).filter((m) => !included.has(m.id));
  if (messages.length === 0) return null;
  const questions = messages.filter((m) => looksLikeQuestion(m.text));
  const updates = messages.filter((m) => !looksLikeQuestion(m.text));
  const ordered = [...questions, ...updates];
  const visible = new Set(visibleSessions(thread, state.threads).map((t) => t.id));
  const parts = [
    questions.length > 0 ? `${questions.length}${questions.length === 1 ? " question" : " questions"}` : undefined,
    updates.length > 0 ? `${updates.length}${updates.length === 1 ? " update" : " updates"}` : undefined,
  ].filter(Boolean);
  const first = ordered[0];
  const titleOf = (id: string, stored: string) => state.threads.find((t) => t.id === id)?.title ?? (stored || "Unknown session");
  const blocked = reviewBlocked(state, thread, ordered.map((m) => m.from));
  const dismiss = (id: string) => updateThread(threadId, { inbox: (thread.inbox ?? []).filter((m) => m.id !== id) });
  return (
    <section className="inbox-view" aria-label="Session messages">
      <button type="button" className="inbox-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <strong>{parts.join(" · ")}</strong>
        <span className="inbox-first">{questions.length > 0 ? first.text : titleOf(first.from, first.fromTitle)}</span>
        <span className="muted">{inboxStatus(state, thread, first, visible)}</span>
      </button>
      {open && (
        <>
          <ul className="inbox-list">
            {ordered.map((message) => {
              const sender = titleOf(message.from, message.fromTitle);
              return (
                <li key={message.id}>
                  <strong>{sender}</strong>
                  <p>{message.text}</p>
                  {!visible.has(message.from) && <span className="muted">Unavailable</span>}
                  <time className="muted">{relativeTime(message.sentAt)}</time>
                  <button type="button" className="link" disabled={!state.threads.some((t) => t.id === message.from)} onClick={() => openThread(message.from)}>
                    {`Open ${sender}`}
                  </button>
                  <button type="button" aria-label="Dismiss message" title="Dismiss message" onClick={() => dismiss(message.id)}>
                    <X size={12} aria-hidden />
                  </button>
                </li>
              );
            })}
          </ul>
          <footer className="inbox-foot">
            {!isWorker(thread) && (
              <label className="checkbox">
                <input type="checkbox" checked={thread.autoReviewInbox === true} onChange={(event) => updateThread(threadId, { autoReviewInbox: event.target.checked })} /> Auto-review questions
              </label>
            )}
            {/* The runtime's chunk has come with the thread view this inbox is drawn in; the header's team control, in the first script, does not need it. */}
            <button type="button" className="button small" disabled={blocked !== undefined} title={blocked} onClick={() => void agentRuntime.now().then((runtime) => runtime.queueOrSend(threadId, REVIEW_NOW_PROMPT))}>
              Review now
            </button>
          </footer>
        </>
      )}
    </section>
  );
}

/** Registers the head dialog and the head control; answers the release. */
export function registerTeamViews(): () => void {
  const releases = [registerDialog("heads", HeadDialog), registerHeaderButton({ id: "head-control", order: 10, render: () => <HeadControl /> })];
  return () => releases.forEach((release) => release());
}
