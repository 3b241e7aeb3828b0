// Keeping the native page view laid exactly over the panel's box: measured on every change of
// the box, the window or the document body, hidden while anything would have to draw over it.

import { useEffect, useRef, useState, type RefObject } from "react";
import { useMenu } from "../shell/frame/menuStore";
import { getWorkspace, useWorkspace } from "../shell/workspace/store";
import { fireBrowserAction } from "./calls";

/** Something the page view must not cover: a resize in progress, a popover, menu, dialog or palette. */
export function overlayShown(): boolean {
  const body = document.body;
  if (body.classList.contains("resizing-x") || body.classList.contains("resizing-y")) return true;
  if (document.querySelector(".popover, .modal-backdrop")) return true;
  if (useMenu.getState().open !== undefined) return true;
  const state = getWorkspace();
  return state.dialog != null || state.palette != null;
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The layout message for a box, or undefined when the view is to be hidden. */
export function placement(box: Box | undefined, covered: boolean): Box | undefined {
  if (covered || !box || box.width < 1 || box.height < 1) return undefined;
  return { x: Math.round(box.x), y: Math.round(box.y), width: Math.round(box.width), height: Math.round(box.height) };
}

/** Lays the tab's native view over the element; answers whether it is hidden behind something. */
export function useNativePlacement(ref: RefObject<HTMLElement | null>, tabId: string, scope: string, shown: boolean): boolean {
  const last = useRef<string>("");
  const [covered, setCovered] = useState(false);
  useEffect(() => {
    const send = () => {
      const element = ref.current;
      const hidden = overlayShown();
      setCovered(hidden);
      const rect = shown && element ? element.getBoundingClientRect() : undefined;
      const box = placement(rect && { x: rect.left, y: rect.top, width: rect.width, height: rect.height }, hidden);
      const key = box ? JSON.stringify(box) : "hide";
      if (key === last.current) return;
      last.current = key;
      if (box) fireBrowserAction(tabId, "layout", { ...box, scope });
      else fireBrowserAction(tabId, "hide");
    };
    send();
    const resize = typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(send);
    if (ref.current) resize?.observe(ref.current);
    const mutations = new MutationObserver(send);
    mutations.observe(document.body, { attributes: true, attributeFilter: ["class"], childList: true, subtree: false });
    window.addEventListener("resize", send);
    const stopMenu = useMenu.subscribe(send);
    const stopWorkspace = useWorkspace.subscribe((state, previous) => {
      if (state.dialog !== previous.dialog || state.palette !== previous.palette || state.ui !== previous.ui || state.panelExpanded !== previous.panelExpanded) send();
    });
    // Layout changes elsewhere in the window move the box without resizing it.
    const frame = setInterval(send, 500);
    return () => {
      resize?.disconnect();
      mutations.disconnect();
      window.removeEventListener("resize", send);
      stopMenu();
      stopWorkspace();
      clearInterval(frame);
      if (last.current !== "hide") fireBrowserAction(tabId, "hide");
      last.current = "";
    };
  }, [ref, tabId, scope, shown]);
  return covered;
}
