// The right panel: the tabs other areas registered (files, context, browser, electrical, and
// the git changes and history under one menu), its expand and close tools, and its width.

import { ChevronDown, Maximize2, Minimize2, PanelRightClose, PanelsTopLeft } from "lucide-react";
import { Suspense, useEffect, useRef, type RefObject } from "react";
import { withShortcut } from "../keys";
import { setLayout, showRightTab, toggleLayout } from "../actions/layoutActions";
import type { RightTab } from "../workspace/records";
import { currentFolder, currentProject } from "../workspace/selectors";
import { useSlots, type RightTabSlot } from "../slots";
import { setWorkspace, useWorkspace } from "../workspace/store";
import { DragRegion } from "./DragRegion";
import { EmptyState, IconButton, Resizer, Spinner } from "./elements";
import { openMenuUnder } from "./menuStore";

const GIT_TABS: RightTab[] = ["changes", "history"];
const TAB_ORDER: RightTab[] = ["files", "context", "browser", "electrical"];

export const RIGHT_MIN = 320;

/** Width while not expanded: the stored width, limited by what the window leaves for it. */
export function rightPanelWidth(stored: number, windowWidth: number, sidebarWidth: number | undefined): number {
  return Math.min(stored, Math.max(315, windowWidth - (sidebarWidth ?? 0) - 410));
}

export function clampRightWidth(width: number, windowWidth: number): number {
  return Math.max(RIGHT_MIN, Math.min(windowWidth - 480, width));
}

function GitMenu({ tabs, current }: { tabs: RightTabSlot[]; current: RightTab }) {
  const shown = GIT_TABS.includes(current) ? current : undefined;
  const label = shown === "changes" ? "Changes" : shown === "history" ? "History" : "Git";
  const items = tabs.map((slot) => ({
    label: slot.tab === "changes" ? "Git changes" : "Commit history",
    shortcut: slot.tab === "history" ? "⌘⇧H" : undefined,
    checked: slot.tab === shown,
    onClick: () => showRightTab(slot.tab),
  }));
  return (
    <button
      type="button"
      className={["panel-tab", shown && "current"].filter(Boolean).join(" ")}
      title="Git changes and history"
      onClick={(event) => openMenuUnder(event.currentTarget, items)}
    >
      {label}
      <ChevronDown size={12} aria-hidden />
    </button>
  );
}

/** Which ends of a scrolled strip hide more of it: "start", "end", "both" or nothing. */
function hiddenEnds(scrollLeft: number, clientWidth: number, scrollWidth: number): "start" | "end" | "both" | undefined {
  const before = scrollLeft > 1;
  const after = scrollLeft + clientWidth < scrollWidth - 1;
  return before && after ? "both" : before ? "start" : after ? "end" : undefined;
}

/** Where a strip scrolled to `at` goes for one step of the wheel: the start of the next tab
 * after it, or of the last one before it. */
function nextTabStart(starts: readonly number[], at: number, forward: boolean): number | undefined {
  return forward ? starts.find((start) => start > at + 1) : [...starts].reverse().find((start) => start < at - 1);
}

const keepCurrentInView = (element: HTMLElement) =>
  element.querySelector<HTMLElement>(".panel-tab.current")?.scrollIntoView?.({ block: "nearest", inline: "nearest" });

/** The tab strip where it is too short for its tabs: the wheel scrolls it sideways, the current
 * tab is kept in view (when chosen, when tabs come or go, and when the strip narrows, as when
 * the expanded panel goes back beside the chat), and the strip says which of its ends hide more. */
function useScrollingTabs(strip: RefObject<HTMLDivElement | null>, current: string, count: number) {
  useEffect(() => {
    const element = strip.current;
    if (!element) return;
    let width = element.clientWidth;
    const resize = () => {
      if (element.clientWidth < width) keepCurrentInView(element);
      width = element.clientWidth;
      mark();
    };
    const mark = () => {
      const more = hiddenEnds(element.scrollLeft, element.clientWidth, element.scrollWidth);
      if (more) element.dataset.more = more;
      else delete element.dataset.more;
    };
    // A notch of the wheel moves the strip by one tab, so a tab always comes to rest whole at
    // its start; a touchpad's small steps add up to a notch.
    let pending = 0;
    const wheel = (event: WheelEvent) => {
      if (element.scrollWidth <= element.clientWidth || Math.abs(event.deltaY) <= Math.abs(event.deltaX)) return;
      event.preventDefault();
      pending += event.deltaMode === WheelEvent.DOM_DELTA_LINE ? event.deltaY * 16 : event.deltaY;
      if (Math.abs(pending) < 24) return;
      const forward = pending > 0;
      pending = 0;
      const origin = element.getBoundingClientRect().left - element.scrollLeft;
      const starts = [...element.children].map((tab) => tab.getBoundingClientRect().left - origin);
      element.scrollLeft = nextTabStart(starts, element.scrollLeft, forward) ?? (forward ? element.scrollWidth : 0);
    };
    const resized = typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(resize);
    resized?.observe(element);
    element.addEventListener("scroll", mark, { passive: true });
    element.addEventListener("wheel", wheel, { passive: false });
    mark();
    return () => {
      resized?.disconnect();
      element.removeEventListener("scroll", mark);
      element.removeEventListener("wheel", wheel);
    };
    // A tab added or removed changes what the strip holds, not its size.
  }, [strip, count]);
  useEffect(() => {
    if (strip.current) keepCurrentInView(strip.current);
  }, [strip, current, count]);
}

export function RightPanel({ width }: { width?: number }) {
  const tab = useWorkspace((state) => state.ui.rightTab);
  const expanded = useWorkspace((state) => !!state.panelExpanded);
  const stored = useWorkspace((state) => state.ui.rightWidth);
  const root = useWorkspace(currentFolder);
  const hasProject = useWorkspace((state) => currentProject(state) !== undefined);
  const registered = useSlots((state) => state.rightTabs);
  const tabs = TAB_ORDER.flatMap((id) => registered.filter((slot) => slot.tab === id));
  const gitTabs = GIT_TABS.flatMap((id) => registered.filter((slot) => slot.tab === id));
  const current = registered.find((slot) => slot.tab === tab);
  const Body = current?.body;
  const strip = useRef<HTMLDivElement>(null);
  useScrollingTabs(strip, tab, tabs.length + gitTabs.length);

  return (
    <aside className={["right", expanded && "expanded"].filter(Boolean).join(" ")} style={expanded ? undefined : { width }}>
      {!expanded ? (
        <Resizer
          axis="x"
          className="right-resizer"
          label="Resize panel"
          onDelta={(delta) => setLayout({ rightWidth: clampRightWidth((width ?? stored) - delta, window.innerWidth) })}
        />
      ) : null}
      <DragRegion className="panel-head">
        <div className="panel-tabs" role="tablist" ref={strip}>
          {tabs.map((slot) => (
            <button
              key={slot.tab}
              type="button"
              role="tab"
              aria-selected={slot.tab === tab}
              className={["panel-tab", slot.tab === tab && "current"].filter(Boolean).join(" ")}
              title={slot.title ?? slot.label}
              onClick={() => showRightTab(slot.tab)}
            >
              {slot.label}
            </button>
          ))}
          {gitTabs.length ? <GitMenu tabs={gitTabs} current={tab} /> : null}
        </div>
        <div className="panel-tools">
          <IconButton
            icon={expanded ? Minimize2 : Maximize2}
            label={expanded ? "Show chat" : "Expand panel"}
            onClick={() => setWorkspace({ panelExpanded: expanded ? undefined : true })}
          />
          <IconButton icon={PanelRightClose} label={withShortcut("Close", "⌘D")} onClick={() => toggleLayout("right")} />
        </div>
      </DragRegion>
      <div className="panel-body">
        {!root && !hasProject ? (
          <EmptyState icon={PanelsTopLeft} title="No project selected" />
        ) : Body ? (
          <Suspense fallback={<Spinner size={16} label="Loading" />}>
            <Body root={root} />
          </Suspense>
        ) : null}
      </div>
    </aside>
  );
}
