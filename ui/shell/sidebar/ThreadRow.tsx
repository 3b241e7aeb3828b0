// One thread in the sidebar: its state at a glance, title (renamed in place), queue count,
// worktree mark and age; opens on click, Return or Space, renames on double-click, and offers
// its menu on right-click.

import { Check, GitBranch, MessageCircleQuestion, Pin, Sparkles } from "lucide-react";
import { memo, useState } from "react";
import { findModel } from "../providers";
import type { Project, Thread } from "../workspace/records";
import { providerInfo } from "../providers";
import { useWorkspace } from "../workspace/store";
import { openThread, updateThread } from "../actions/threadActions";
import { WorkingBars } from "../frame/elements";
import { InlineRename } from "../frame/InlineRename";
import { ProviderIcon } from "../frame/ProviderIcon";
import { openMenuAtPointer } from "../frame/menuStore";
import { relativeTime, threadState, type Requests } from "./sidebarModel";
import { threadMenu } from "./sidebarMenus";

function StateIcon({ thread, requests }: { thread: Thread; requests: Requests }) {
  switch (threadState(thread, requests)) {
    case "waiting":
      return (
        <span className="state waiting" title="Waiting for your input">
          <MessageCircleQuestion size={13} aria-label="Waiting for your input" />
        </span>
      );
    case "running":
      return <WorkingBars label="Working" />;
    case "error":
      return <span className="state error-dot" title="Failed" aria-label="Failed" />;
    case "unread":
      return (
        <span className="state unread" title="Finished">
          <Check size={13} aria-label="Finished" />
        </span>
      );
    case "pinned":
      return (
        <span className="state pinned" title="Pinned">
          <Pin size={12} aria-label="Pinned" />
        </span>
      );
    default:
      return (
        <span className="state provider" title={providerInfo(thread.provider).label}>
          <ProviderIcon provider={thread.provider} size={12} />
        </span>
      );
  }
}

export const ThreadRow = memo(function ThreadRow({ thread, project, active, requests, now }: { thread: Thread; project: Project | undefined; active: boolean; requests: Requests; now: number }) {
  const [renaming, setRenaming] = useState(false);
  const persistent = useWorkspace(
    (state) => thread.effort === "persistent" && !!findModel(state, thread.provider, thread.model)?.efforts.includes("persistent"),
  );
  const queued = thread.queue?.length ?? 0;
  const rename = () => setRenaming(true);
  return (
    <div
      role="button"
      tabIndex={0}
      className={["thread-row", active && "active"].filter(Boolean).join(" ")}
      aria-current={active ? "true" : undefined}
      onClick={() => !renaming && openThread(thread.id)}
      onDoubleClick={rename}
      onKeyDown={(event) => {
        if (renaming || event.target !== event.currentTarget) return;
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          openThread(thread.id);
        }
      }}
      onContextMenu={(event) => openMenuAtPointer(event, threadMenu(thread, project, { rename }))}
    >
      <StateIcon thread={thread} requests={requests} />
      {renaming ? (
        <InlineRename
          value={thread.title}
          label="Thread title"
          onDone={(name) => {
            setRenaming(false);
            if (name !== undefined) updateThread(thread.id, { title: name, titleSet: true });
          }}
        />
      ) : (
        <span className="thread-name" dir="auto" title={thread.title}>
          {thread.title}
        </span>
      )}
      {persistent ? <Sparkles className="persistent-mark" size={11} aria-label="Persistent effort" /> : null}
      {queued > 0 ? (
        <span className="queue-count" title="Queued messages">
          {queued}
        </span>
      ) : null}
      {thread.worktree ? <GitBranch className="worktree-mark" size={11} aria-label="Worktree" /> : null}
      <span className="thread-time">{relativeTime(thread.updatedAt, now)}</span>
    </div>
  );
});
