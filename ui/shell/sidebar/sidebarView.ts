// The sidebar's own view state that must outlive the rows drawing it (rows scrolled out of view
// are not drawn): which shortened lists are open.

import { create } from "zustand";
import type { ExpandedLists } from "./sidebarModel";

export const useSidebarView = create<{ expanded: ExpandedLists }>()(() => ({ expanded: {} }));

export function setListExpanded(key: string, open: boolean): void {
  useSidebarView.setState((state) => ({ expanded: { ...state.expanded, [key]: open } }));
}

export function resetSidebarView(): void {
  useSidebarView.setState({ expanded: {} }, true);
}
