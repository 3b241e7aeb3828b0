// The sidebar: new thread and search, the filter and "Add project" menus, every project with
// its folders and threads, the account area (a slot) and the way to the settings.

import { ChevronDown, FolderPlus, PanelLeft, Plus, Search, Settings } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { withShortcut } from "../keys";
import { setLayout, openSettings, toggleLayout } from "../actions/layoutActions";
import { chooseProjectFolder, newThreadOrProject, openDialog, togglePalette } from "../palette/actions";
import { currentProject } from "../workspace/selectors";
import { useSlots } from "../slots";
import { useWorkspace } from "../workspace/store";
import { BrandMark, KeyChip, Resizer } from "../frame/elements";
import { DragRegion } from "../frame/DragRegion";
import { openMenuUnder } from "../frame/menuStore";
import { ProjectBlock } from "./ProjectBlock";
import { blockHeight, FILTER_LABELS, FILTER_MENU, projectSections, threadsByProject, visibleBlocks, type SidebarFilter } from "./sidebarModel";
import { useSidebarView } from "./sidebarView";

export const SIDEBAR_MIN = 200;
export const SIDEBAR_MAX = 420;

/** The clock the relative times read, ticking twice a minute. */
function useNow(interval = 30000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), interval);
    return () => clearInterval(timer);
  }, [interval]);
  return now;
}

export function Sidebar({ width }: { width: number }) {
  const projects = useWorkspace((state) => state.projects);
  const threads = useWorkspace((state) => state.threads);
  const requests = useWorkspace((state) => state.requests);
  const activeThreadId = useWorkspace((state) => state.activeThreadId);
  const currentId = useWorkspace((state) => (state.activeThreadId ? undefined : currentProject(state)?.id));
  const home = useWorkspace((state) => state.home);
  const canClone = useSlots((state) => state.dialogs.clone !== undefined);
  const canSettings = useSlots((state) => state.dialogs.settings !== undefined);
  const AccountMeters = useSlots((state) => state.services.AccountMeters);
  const AccountButton = useSlots((state) => state.services.AccountButton);
  const [filter, setFilter] = useState<SidebarFilter>("all");
  const now = useNow();

  const byProject = useMemo(() => threadsByProject(threads), [threads]);
  // Marks when the sidebar first stands in the document, and its first painted frame (the
  // start-up benchmark reads both).
  useLayoutEffect(() => {
    performance.mark?.("brindlex:sidebar-rendered");
    requestAnimationFrame(() => performance.mark?.("brindlex:sidebar-painted"));
  }, []);

  const expanded = useSidebarView((state) => state.expanded);
  const listed = useMemo(
    () =>
      projects
        .map((project) => ({ project, sections: projectSections(project, byProject.get(project.id) ?? EMPTY, filter) }))
        .filter((entry) => filter === "all" || entry.sections.some((section) => section.groups.length > 0)),
    [projects, byProject, filter],
  );
  const heights = useMemo(
    () => listed.map((entry) => blockHeight(entry.project, entry.sections, filter, activeThreadId, expanded)),
    [listed, filter, activeThreadId, expanded],
  );
  // Only the blocks in view are drawn; the others keep their place as empty space, so a
  // workspace of thousands of threads costs what one screen of rows costs.
  const list = useRef<HTMLElement>(null);
  const [view, setView] = useState({ top: 0, height: 0 });
  useEffect(() => {
    const element = list.current;
    if (!element) return;
    let frame = 0;
    const measure = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setView({ top: element.scrollTop, height: element.clientHeight }));
    };
    element.addEventListener("scroll", measure, { passive: true });
    window.addEventListener("resize", measure);
    measure();
    return () => {
      cancelAnimationFrame(frame);
      element.removeEventListener("scroll", measure);
      window.removeEventListener("resize", measure);
    };
  }, []);
  const band = visibleBlocks(heights, view.top, view.height || window.innerHeight);

  const filterMenu = (element: Element) =>
    openMenuUnder(
      element,
      FILTER_MENU.map((entry) => ({ label: entry.label, checked: entry.filter === filter, onClick: () => setFilter(entry.filter) })),
    );
  const addMenu = (element: Element) =>
    openMenuUnder(element, [
      { label: "Open folder…", shortcut: "⌘O", onClick: () => void chooseProjectFolder() },
      ...(canClone ? [{ label: "Clone from GitHub…", onClick: () => openDialog({ kind: "clone" }) }] : []),
    ]);

  return (
    <aside className="sidebar" style={{ width }}>
      <DragRegion className="sidebar-top">
        <button type="button" className="icon-button" title={withShortcut("Hide sidebar", "⌘B")} aria-label={withShortcut("Hide sidebar", "⌘B")} onClick={() => toggleLayout("sidebar")}>
          <PanelLeft size={15} aria-hidden />
        </button>
        <span className="brand">
          {width > 212 ? <BrandMark size={16} /> : null}
          <span className="brand-word">Brindlex</span>
        </span>
      </DragRegion>
      <div className="sidebar-actions">
        <button type="button" className="sidebar-action" onClick={newThreadOrProject}>
          <Plus size={15} aria-hidden />
          <span>New thread</span>
          <KeyChip shortcut="⌘N" />
        </button>
        <button type="button" className="sidebar-action" onClick={() => togglePalette("all")}>
          <Search size={15} aria-hidden />
          <span>Search</span>
          <KeyChip shortcut="⌘K" />
        </button>
      </div>
      <div className="section-head">
        <button type="button" className="filter-button" onClick={(event) => filterMenu(event.currentTarget)}>
          {FILTER_LABELS[filter]}
          <ChevronDown size={12} aria-hidden />
        </button>
        <button type="button" className="icon-button" title="Add project" aria-label="Add project" onClick={(event) => addMenu(event.currentTarget)}>
          <FolderPlus size={15} aria-hidden />
        </button>
      </div>
      <nav className="project-list" aria-label="Projects" ref={list}>
        {projects.length === 0 ? (
          <button type="button" className="start-thread" onClick={() => void chooseProjectFolder()}>
            Add a folder to begin
          </button>
        ) : null}
        {projects.length > 0 && filter !== "all" && listed.length === 0 ? (
          <button type="button" className="start-thread" onClick={() => setFilter("all")}>
            No {filter} threads. Show all
          </button>
        ) : null}
        {band.before > 0 ? <div style={{ height: band.before }} aria-hidden /> : null}
        {listed.slice(band.first, band.last + 1).map(({ project, sections }) => (
          <ProjectBlock
            key={project.id}
            project={project}
            sections={sections}
            filter={filter}
            activeThreadId={activeThreadId}
            current={project.id === currentId}
            home={home}
            requests={requests}
            now={now}
          />
        ))}
        {band.after > 0 ? <div style={{ height: band.after }} aria-hidden /> : null}
      </nav>
      {AccountMeters ? <AccountMeters /> : null}
      <div className="sidebar-foot">
        {AccountButton ? <AccountButton /> : null}
        {canSettings ? (
          <button type="button" className="sidebar-action" onClick={() => openSettings("general")}>
            <Settings size={15} aria-hidden />
            <span>Settings</span>
            <KeyChip shortcut="⌘," />
          </button>
        ) : null}
      </div>
      <Resizer
        axis="x"
        className="sidebar-resizer"
        label="Resize sidebar"
        onDelta={(delta) => setLayout({ sidebarWidth: Math.max(SIDEBAR_MIN, Math.min(SIDEBAR_MAX, useWorkspace.getState().ui.sidebarWidth + delta)) })}
      />
    </aside>
  );
}

const EMPTY: never[] = [];
