// A thread without turns: the empty thread (its name, folder, workspace start and first actions)
// and, for a review thread, the second-opinion start with the way back to the reviewed thread.

import { ArrowLeft } from "lucide-react";
import { setLayout } from "../../shell/actions/layoutActions";
import { openThread } from "../../shell/actions/threadActions";
import { BrandMark } from "../../shell/frame/elements";
import { tildePath } from "../../shell/paths";
import { useSlots } from "../../shell/slots";
import { toast } from "../../shell/toasts";
import { projectById } from "../../shell/workspace/selectors";
import { setWorkspace, useWorkspace } from "../../shell/workspace/store";
import type { Thread } from "../../shell/workspace/records";
import { isHead } from "../prompt/context";
import { threadRoot } from "../../shell/workspace/threadState";

/** The heading of an empty thread: a head's title, else the working folder's name, else "New thread". */
export function emptyThreadTitle(thread: Thread, root: string | undefined): string {
  if (isHead(thread)) return thread.title;
  return root?.replace(/\/+$/, "").split("/").pop() || "New thread";
}

export function EmptyThread({ threadId }: { threadId: string }) {
  const thread = useWorkspace((state) => state.threads.find((entry) => entry.id === threadId));
  const project = useWorkspace((state) => (thread ? projectById(state, thread.projectId) : undefined));
  const home = useWorkspace((state) => state.home);
  const otherThreads = useWorkspace((state) => {
    const here = state.threads.find((entry) => entry.id === threadId);
    return !!here && !here.worktree && state.threads.some((entry) => entry.id !== threadId && entry.projectId === here.projectId && !entry.worktree);
  });
  const WorkspaceStart = useSlots((state) => state.services.WorkspaceStart);
  if (!thread) return null;
  const root = threadRoot(thread, project);
  return (
    <div className="empty-thread">
      <BrandMark size={36} />
      <h2>{emptyThreadTitle(thread, root)}</h2>
      {root && <p className="muted">{tildePath(root, home)}</p>}
      {WorkspaceStart && <WorkspaceStart threadId={threadId} />}
      <div className="empty-actions">
        <button type="button" className="button quiet" onClick={() => useWorkspace.setState({ palette: "files" })}>Find a file</button>
        {otherThreads && (
          <button type="button" className="button quiet" onClick={() => setWorkspace({ dialog: { kind: "context", threadId } })}>Attach a reply</button>
        )}
        <button type="button" className="button quiet" onClick={() => setLayout({ terminal: true })}>Terminal</button>
      </div>
    </div>
  );
}

/** A review thread before its first turn: the question waits in the composer below. */
export function ReviewStart({ origin }: { origin: NonNullable<Thread["forkedFrom"]> }) {
  const original = useWorkspace((state) => state.threads.find((entry) => entry.id === origin.id));
  return (
    <div className="empty-thread review-start">
      <BrandMark size={36} />
      <h2>Second opinion</h2>
      <p className="muted">Edit the question below. You can bring the reply back to the original thread.</p>
      <div className="empty-actions">
        <button
          type="button"
          className="button quiet"
          onClick={() => (original ? openThread(original.id) : toast("The original thread was deleted", "error"))}
        >
          <ArrowLeft size={12} aria-hidden /> {`Back to ${original?.title ?? origin.title}`}
        </button>
      </div>
    </div>
  );
}
