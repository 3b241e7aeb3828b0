// Parts of a turn around its reply: the session messages it received (with a way to the sender),
// the reports of the workers it delegated to, the token count that leads to the thread's usage,
// and the action that puts a finished reply into the workspace's shared notes.

import { Bot } from "lucide-react";
import { useState } from "react";
import { openSettings, openWorkspaceDialog } from "../../shell/actions/layoutActions";
import { openThread } from "../../shell/actions/threadActions";
import { useWorkspace } from "../../shell/workspace/store";
import type { Project, Thread } from "../../shell/workspace/records";
import { tokenBreakdown } from "../meters/SessionMeter";
import { Markdown } from "../../shell/markdown/Markdown";
import type { SessionMessage, Turn, WorkerReport } from "../../shell/workspace/turnRecords";
import { replyText } from "./dialogs";
import { compactNumber } from "./transforms";

/** The time a message was sent, or nothing for a stored time that is not one. */
function SentAt({ ms }: { ms: number }) {
  const at = new Date(ms);
  if (!Number.isFinite(at.getTime())) return null;
  return (
    <time dateTime={at.toISOString()} title={at.toLocaleString()}>
      {at.toLocaleTimeString()}
    </time>
  );
}

/** A received session message: who sent it, what and when, and the way back to the sender. */
export function Receipt({ message }: { message: SessionMessage }) {
  const sender = useWorkspace((state) => state.threads.find((entry) => entry.id === message.from));
  const title = sender?.title ?? message.fromTitle;
  return (
    <details className="receipt">
      <summary>{`Received from ${title}`}</summary>
      <p>{message.text}</p>
      <div className="receipt-foot">
        <SentAt ms={message.sentAt} />
        {sender ? (
          <button type="button" className="button quiet" onClick={() => openThread(sender.id)}>{`Open thread ${sender.title}`}</button>
        ) : (
          <span className="receipt-gone">{`${message.fromTitle} · Thread unavailable`}</span>
        )}
      </div>
    </details>
  );
}

/**
 * One worker's report, folded: the task when the title does not say it, the result as Markdown.
 * Like a tool row's, the body is drawn only while open, so a folded report holds no hidden text.
 */
function Report({ report, root }: { report: WorkerReport; root?: string }) {
  const [open, setOpen] = useState(false);
  return (
    <details className="worker-report" data-outcome={report.outcome} onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary>
        <Bot size={13} aria-hidden />
        {"Subagent "}
        <strong>{report.title}</strong>
        {" "}
        <span className="worker-outcome">{report.outcome}</span>
      </summary>
      {open && (
        <div className="worker-report-body">
          {report.task !== report.title && <p className="worker-task">{report.task}</p>}
          <Markdown text={report.result} root={root} />
        </div>
      )}
    </details>
  );
}

export function WorkerReports({ reports, root }: { reports: readonly WorkerReport[] | undefined; root?: string }) {
  if (!reports?.length) return null;
  return (
    <div className="worker-reports">
      {/* A worker reports again after each of its runs, so reports are kept in order, not by worker. */}
      {reports.map((report, i) => (
        <Report key={i} report={report} root={root} />
      ))}
    </div>
  );
}

/** "<n> tokens": the breakdown as its tooltip; a click opens the thread's usage. */
export function TokensFact({ turn, threadId }: { turn: Pick<Turn, "tokens" | "usage">; threadId: string }) {
  if (!turn.tokens) return null;
  const breakdown = tokenBreakdown(turn.usage);
  return (
    <button type="button" className="button quiet fact" title={breakdown || undefined} onClick={() => openSettings("usage", undefined, threadId)}>
      {`${compactNumber(turn.tokens)} tokens`}
    </button>
  );
}

/** A thread of a workspace: its project has folders and the thread works in the main checkout. */
export function inWorkspace(thread: Pick<Thread, "worktree">, project: Pick<Project, "folders"> | undefined): boolean {
  return !thread.worktree && (project?.folders?.length ?? 0) > 0;
}

export function AddToNotes({ projectId, turn }: { projectId: string; turn: Turn }) {
  const text = replyText(turn);
  if (text === "") return null;
  return (
    <button type="button" className="button quiet" onClick={() => openWorkspaceDialog(projectId, true, text)}>
      Add to shared notes
    </button>
  );
}
