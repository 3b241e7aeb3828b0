// The centre column's thread view frame: the header (title, crumb, badges and actions) over the
// thread's body, the welcome screen of an empty workspace, or the selected project's overview.
// The body, overview and the header's area-specific buttons are slots other areas fill.

import { CircuitBoard, GitBranch, GitFork, Globe, PanelLeft, PanelRight, Search, SquareTerminal, ExternalLink } from "lucide-react";
import { useState } from "react";
import { withShortcut } from "../keys";
import { openMenuUnder } from "./menuStore";
import type { MenuItem } from "../overlays";
import { native } from "../native/native";
import { activeThread, currentFolder, currentProject } from "../workspace/selectors";
import { service, useSlots } from "../slots";
import { useWorkspace } from "../workspace/store";
import { useLatestTurns } from "../workspace/persist";
import { openThread, updateThread } from "../actions/threadActions";
import { toggleLayout } from "../actions/layoutActions";
import { toastError } from "../toasts";
import { revealInFileManager } from "../native/openWith";
import { platformWord } from "../platformWords";
import { FIND_EVENT } from "../palette/actions";
import { MarkIcon } from "../sidebar/ProjectMark";
import { IconButton } from "./elements";
import { InlineRename } from "./InlineRename";
import { Welcome } from "./Welcome";
import { DragRegion } from "./DragRegion";

function SidebarButton() {
  const hidden = useWorkspace((state) => !state.ui.sidebar || state.ui.zen);
  return hidden ? <IconButton icon={PanelLeft} label={withShortcut("Show sidebar", "⌘B")} onClick={() => toggleLayout("sidebar")} /> : null;
}

/** Header buttons other areas registered (Superbuild, development server …). */
function SlotButtons() {
  const buttons = useSlots((state) => state.headerButtons);
  return (
    <>
      {buttons.map((button) => (
        <span key={button.id} className="header-slot">
          {button.render()}
        </span>
      ))}
    </>
  );
}

function togglePanelTab(tab: "browser" | "electrical", open: () => void): void {
  return useWorkspace.getState().ui.right && useWorkspace.getState().ui.rightTab === tab ? toggleLayout("right") : open();
}

function OpenInButton({ folder }: { folder: string }) {
  const apps = useWorkspace((state) => state.apps);
  const open = (app: string) => native.openWith(app, folder).catch((failure) => toastError("Could not open", failure));
  const items = (): MenuItem[] => [
    ...apps.editors.map((app) => ({ label: app.name, onClick: () => void open(app.id) })),
    ...(apps.editors.length ? [{ separator: true } as const] : []),
    { label: platformWord("fileManager"), onClick: () => void revealInFileManager(folder) },
    ...apps.terminals.map((app) => ({ label: app.name, onClick: () => void open(app.id) })),
  ];
  return (
    <button type="button" className="button small" onClick={(event) => openMenuUnder(event.currentTarget, items(), true)}>
      <ExternalLink size={13} aria-hidden />
      Open in…
    </button>
  );
}

export function ThreadHeader() {
  const thread = useWorkspace(activeThread);
  const project = useWorkspace(currentProject);
  const folder = useWorkspace(currentFolder);
  const noSidebar = useWorkspace((state) => !state.ui.sidebar || state.ui.zen);
  const terminalShown = useWorkspace((state) => state.ui.terminal && !state.ui.zen);
  // A thread that is opening shows its latest turns before the whole thread is in the store.
  const hasWhole = useWorkspace((state) => !!thread && (state.turns[thread.id]?.length ?? 0) > 0);
  const hasLatest = useLatestTurns((state) => !!thread && (state[thread.id]?.length ?? 0) > 0);
  const hasTurns = hasWhole || hasLatest;
  const rightTab = useWorkspace((state) => (state.ui.right ? state.ui.rightTab : undefined));
  const services = useSlots((state) => state.services);
  const [renaming, setRenaming] = useState(false);
  const source = useWorkspace((state) => (thread?.forkedFrom ? state.threads.find((entry) => entry.id === thread.forkedFrom?.id) : undefined));
  const folderEntry = thread?.folder ? project?.folders?.find((entry) => entry.path === thread.folder) : undefined;

  return (
    <DragRegion className={["thread-header", noSidebar && "no-sidebar"].filter(Boolean).join(" ")}>
      <SidebarButton />
      <div className="thread-title-line">
        {thread ? (
          renaming ? (
            <InlineRename
              value={thread.title}
              label="Thread title"
              onDone={(name) => {
                setRenaming(false);
                if (name !== undefined) updateThread(thread.id, { title: name, titleSet: true });
              }}
            />
          ) : (
            <h2
              className="thread-title"
              dir="auto"
              title={thread.title}
              onDoubleClick={(event) => {
                // Renames the thread; the header's own double-click would maximise the window too.
                event.stopPropagation();
                setRenaming(true);
              }}
            >
              {thread.title}
            </h2>
          )
        ) : project ? (
          <h2 className="thread-title muted">Project overview</h2>
        ) : null}
        {project && thread ? (
          <span className="crumb" title={project.path}>
            <MarkIcon mark={folderEntry?.mark ?? project.mark} kind={folderEntry ? "folder" : project.folders?.length ? "workspace" : "project"} size={13} />
            <span dir="auto">{thread.folder ? `${project.name} / ${thread.folder}` : project.name}</span>
          </span>
        ) : null}
        {thread?.forkedFrom ? (
          <button
            type="button"
            className="badge"
            aria-label="Back to original thread"
            title={thread.forkedFrom.title}
            disabled={!source}
            onClick={() => source && openThread(source.id)}
          >
            <GitFork size={12} aria-hidden />
            Fork
          </button>
        ) : null}
        {thread?.worktree ? (
          <span className="badge" title={thread.worktree.path}>
            <GitBranch size={12} aria-hidden /> worktree
          </span>
        ) : null}
      </div>
      <div className="header-actions">
        {project ? <SlotButtons /> : null}
        {project && services.openElectrical ? (
          <IconButton
            icon={CircuitBoard}
            label={withShortcut("Electrical engineering", "⌘⇧I")}
            active={rightTab === "electrical"}
            onClick={() => togglePanelTab("electrical", () => service("openElectrical")?.())}
          />
        ) : null}
        {project && services.openBrowser ? (
          <IconButton
            icon={Globe}
            label={withShortcut("Browser", "⌘⇧B")}
            active={rightTab === "browser"}
            onClick={() => togglePanelTab("browser", () => service("openBrowser")?.())}
          />
        ) : null}
        {hasTurns ? <IconButton icon={Search} label={withShortcut("Find in thread", "⌘F")} onClick={() => window.dispatchEvent(new CustomEvent(FIND_EVENT))} /> : null}
        {folder ? <OpenInButton folder={folder} /> : null}
        {services.TerminalPanel ? (
          <IconButton icon={SquareTerminal} label={withShortcut("Terminal", "⌘J")} active={terminalShown} onClick={() => toggleLayout("terminal")} />
        ) : null}
        <IconButton icon={PanelRight} label={withShortcut("Toggle panel", "⌘D")} active={rightTab !== undefined} onClick={() => toggleLayout("right")} />
      </div>
    </DragRegion>
  );
}

/** The centre column: header and body, or the welcome screen. */
export function ThreadArea() {
  const empty = useWorkspace((state) => state.projects.length === 0);
  const threadId = useWorkspace((state) => activeThread(state)?.id);
  const projectId = useWorkspace((state) => currentProject(state)?.id);
  const Body = useSlots((state) => state.services.ThreadBody);
  const Overview = useSlots((state) => state.services.ProjectOverview);
  if (empty) {
    return (
      <section className="thread-view">
        <DragRegion className="thread-header welcome-header">
          <SidebarButton />
          <div className="header-actions">
            <SlotButtons />
          </div>
        </DragRegion>
        <Welcome />
      </section>
    );
  }
  return (
    <section className="thread-view">
      <ThreadHeader />
      <div className="thread-body">
        {threadId && Body ? <Body threadId={threadId} /> : null}
        {!threadId && projectId && Overview ? <Overview projectId={projectId} /> : null}
      </div>
    </section>
  );
}
