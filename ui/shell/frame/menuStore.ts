// The context menu's own small store: at most one menu is open, and other areas ask whether one
// is (Escape and shortcuts leave it alone while it is).

import { create } from "zustand";
import type { MenuItem } from "../overlays";
import type { MenuAnchor } from "./menuPlacement";

export interface OpenMenu extends MenuAnchor {
  items: MenuItem[];
}

export const useMenu = create<{ open?: OpenMenu }>()(() => ({}));

export function showMenu(menu: OpenMenu): void {
  useMenu.setState({ open: menu });
}

export function closeMenu(): void {
  if (useMenu.getState().open) useMenu.setState({ open: undefined });
}

export const menuIsOpen = () => useMenu.getState().open !== undefined;

/** At the pointer; the web view's own menu is suppressed. */
export function openMenuAtPointer(event: { clientX: number; clientY: number; preventDefault(): void }, items: MenuItem[]): void {
  event.preventDefault();
  showMenu({ x: event.clientX, y: event.clientY, items });
}

/** Under an element: left edge (or right edge when aligned right), 4 px below it. */
export function openMenuUnder(element: Element, items: MenuItem[], alignRight = false): void {
  const box = element.getBoundingClientRect();
  showMenu({ x: alignRight ? box.right : box.left, y: box.bottom + 4, above: box.top - 4, minWidth: box.width, alignRight, items });
}
