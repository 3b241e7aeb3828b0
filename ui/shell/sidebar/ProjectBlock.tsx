// A project in the sidebar: its row (fold, icon, name, tools, menu) and, unfolded, its root
// threads and workspace folders, each as the shortened list.

import { ChevronDown, ChevronRight, CircleAlert, Ellipsis, MessageCircleQuestion, Plus } from "lucide-react";
import { memo, useEffect, useState } from "react";
import { folderDisplayName, tildePath } from "../paths";
import { selectProject, setFolderCollapsed, updateProject } from "../actions/projectActions";
import type { Project } from "../workspace/records";
import { newThread, openFolderThread } from "../actions/threadActions";
import { IconButton, WorkingBars } from "../frame/elements";
import { InlineRename } from "../frame/InlineRename";
import { openMenuAtPointer, openMenuUnder } from "../frame/menuStore";
import { MarkIcon } from "./ProjectMark";
import { foldedState, sectionKey, shortList, type GroupSection, type Requests, type SidebarFilter, type ThreadGroup } from "./sidebarModel";
import { setListExpanded, useSidebarView } from "./sidebarView";
import { folderMenu, projectMenu } from "./sidebarMenus";
import { ThreadRow } from "./ThreadRow";
import { checkFolders, useMissing } from "./missingFolders";

export interface ProjectBlockProps {
  project: Project;
  sections: GroupSection[];
  filter: SidebarFilter;
  activeThreadId: string | undefined;
  current: boolean;
  home: string;
  requests: Requests;
  now: number;
}

function GroupList({ groups, listKey, project, activeThreadId, requests, now }: { groups: ThreadGroup[]; listKey: string; project: Project; activeThreadId?: string; requests: Requests; now: number }) {
  const expanded = useSidebarView((state) => !!state.expanded[listKey]);
  const setExpanded = (open: boolean) => setListExpanded(listKey, open);
  const { shown, hidden } = shortList(groups, activeThreadId, expanded);
  const canShorten = expanded && shortList(groups, activeThreadId, false).hidden > 0;
  return (
    <div className="thread-list">
      {shown.map((group) => (
        <div key={group.parent.id} className="thread-group">
          <ThreadRow thread={group.parent} project={project} active={group.parent.id === activeThreadId} requests={requests} now={now} />
          {group.workers.length ? (
            <div className="workers" role="group" aria-label={`Workers for ${group.parent.title}`}>
              {group.workers.map((worker) => (
                <ThreadRow key={worker.id} thread={worker} project={project} active={worker.id === activeThreadId} requests={requests} now={now} />
              ))}
            </div>
          ) : null}
        </div>
      ))}
      {hidden > 0 ? (
        <button type="button" className="more-button" onClick={() => setExpanded(true)}>
          Show {hidden} more
        </button>
      ) : canShorten ? (
        <button type="button" className="more-button" onClick={() => setExpanded(false)}>
          Show less
        </button>
      ) : null}
    </div>
  );
}

function FolderBlock({ project, section, filtered, props }: { project: Project; section: GroupSection & { folder: string }; filtered: boolean; props: ProjectBlockProps }) {
  const entry = project.folders?.find((folder) => folder.path === section.folder);
  const name = folderDisplayName(project, section.folder);
  const count = section.groups.reduce((sum, group) => sum + 1 + group.workers.length, 0);
  const folded = !filtered && !!entry?.collapsed;
  const holdsActive = section.groups.some((group) => group.parent.id === props.activeThreadId || group.workers.some((worker) => worker.id === props.activeThreadId));
  const state = folded ? foldedState(section.groups, props.requests) : undefined;
  const menu = () => folderMenu(project, section.folder);
  return (
    <div className="folder-block">
      <div className={["folder-row", holdsActive && "current"].filter(Boolean).join(" ")} title={tildePath(`${project.path.replace(/\/+$/, "")}/${section.folder}`, props.home)} onContextMenu={(event) => openMenuAtPointer(event, menu())}>
        <button
          type="button"
          className="disclosure"
          aria-label={folded ? `Expand ${name}` : `Collapse ${name}`}
          disabled={count === 0 || filtered}
          onClick={() => setFolderCollapsed(project.id, section.folder, !folded)}
        >
          {folded ? <ChevronRight size={13} aria-hidden /> : <ChevronDown size={13} aria-hidden />}
        </button>
        <button type="button" className="folder-name" onClick={() => openFolderThread(project.id, section.folder)}>
          <MarkIcon mark={entry?.mark} kind="folder" size={14} />
          <span dir="auto">{name}</span>
        </button>
        {state === "waiting" ? (
          <MessageCircleQuestion className="state waiting" size={13} aria-label="Waiting for your input" />
        ) : state === "working" ? (
          <WorkingBars />
        ) : null}
        {folded ? <span className="count">{count}</span> : null}
        <span className="row-tools">
          <IconButton icon={Ellipsis} label={`Manage ${name}`} onClick={(event) => openMenuUnder(event.currentTarget, menu())} />
          <IconButton icon={Plus} label={`New thread in ${name}`} onClick={() => void newThread(project.id, { folder: section.folder })} />
        </span>
      </div>
      {!folded && section.groups.length ? <GroupList groups={section.groups} listKey={sectionKey(project.id, section.folder)} project={project} activeThreadId={props.activeThreadId} requests={props.requests} now={props.now} /> : null}
    </div>
  );
}

export const ProjectBlock = memo(function ProjectBlock(props: ProjectBlockProps) {
  const { project, sections, filter, current, home } = props;
  const [renaming, setRenaming] = useState(false);
  const missing = useMissing((state) => state.missing[project.path] === true);
  // Asked only for projects being drawn, once per path.
  useEffect(() => checkFolders([project.path]), [project.path]);
  const filtered = filter !== "all";
  const folded = !filtered && !!project.collapsed;
  const waiting = folded && foldedState(sections.flatMap((section) => section.groups), props.requests) === "waiting";
  const rename = () => setRenaming(true);
  const menu = () => projectMenu(project, { rename });
  const [root, ...folders] = sections;
  const shownFolders = folders.filter((section) => !filtered || section.groups.length > 0) as (GroupSection & { folder: string })[];
  const hasContent = sections.some((section) => section.groups.length > 0) || (project.folders?.length ?? 0) > 0;
  return (
    <div className="project-block">
      <div
        className={["project-row", current && "current", missing && "missing"].filter(Boolean).join(" ")}
        title={tildePath(project.path, home)}
        onClick={() => !renaming && selectProject(project.id)}
        onContextMenu={(event) => openMenuAtPointer(event, menu())}
      >
        <button
          type="button"
          className="disclosure"
          aria-label={folded ? `Expand ${project.name}` : `Collapse ${project.name}`}
          disabled={filtered}
          onClick={(event) => {
            event.stopPropagation();
            updateProject(project.id, { collapsed: !project.collapsed });
          }}
        >
          {folded ? <ChevronRight size={13} aria-hidden /> : <ChevronDown size={13} aria-hidden />}
        </button>
        <MarkIcon mark={project.mark} kind={project.folders?.length ? "workspace" : "project"} />
        {renaming ? (
          <InlineRename
            value={project.name}
            label="Project name"
            onDone={(name) => {
              setRenaming(false);
              if (name !== undefined) updateProject(project.id, { name });
            }}
          />
        ) : (
          <span className="project-name" dir="auto">
            {project.name}
          </span>
        )}
        {missing ? (
          <span className="missing-mark" title="This folder is no longer on disk">
            <CircleAlert size={13} aria-label="Folder missing" />
          </span>
        ) : null}
        {waiting ? <MessageCircleQuestion className="state waiting" size={13} aria-label="Waiting for your input" /> : null}
        <span className="row-tools" onClick={(event) => event.stopPropagation()}>
          <IconButton icon={Ellipsis} label={`Manage ${project.name}`} onClick={(event) => openMenuUnder(event.currentTarget, menu())} />
          <IconButton icon={Plus} label="New thread" onClick={() => void newThread(project.id)} />
        </span>
      </div>
      {folded ? null : (
        <div className="project-content">
          {root.groups.length ? <GroupList groups={root.groups} listKey={sectionKey(project.id)} project={project} activeThreadId={props.activeThreadId} requests={props.requests} now={props.now} /> : null}
          {shownFolders.map((section) => (
            <FolderBlock key={section.folder} project={project} section={section} filtered={filtered} props={props} />
          ))}
          {!hasContent && !filtered ? (
            <button type="button" className="start-thread" onClick={() => void newThread(project.id)}>
              Start a thread
            </button>
          ) : null}
        </div>
      )}
    </div>
  );
});
