// The window's tooltips. The desktop draws them, with the text this module names for the titled
// element under the pointer (its `title`), so that:
// - a press or key takes the tooltip away until the pointer reaches another control (the press
//   mostly opened a menu or changed the control; the desktop ends the tooltip itself at once);
// - while a menu or popover is open, only what lies inside it has a tooltip: the controls beside
//   or under it (the one that opened it, a right-clicked row) stay quiet;
// - a tooltip follows its control's title as it changes, and ends when the control goes away.

import { shellWindow } from "../native/shellBuiltins";
import { menuIsOpen } from "./menuStore";

const MENUS = '[role="menu"], .popover';

let pointer: Element | null = null;
let at: { x: number; y: number } | undefined;
// The titled element the tooltip stands for, and its text, as last read.
let candidate: Element | null = null;
let candidateTitle = "";
// After a press or key: the titled element that was under the pointer then (null for none) and
// its box, which a control drawn anew in its place (its title changed with what it does) keeps.
let held: { over: Element | null; box?: DOMRect } | undefined;
let told = "";

const observer = typeof MutationObserver === "undefined" ? undefined : new MutationObserver(() => update());

function titledUnder(target: Element | null): Element | null {
  return target?.isConnected ? target.closest("[title]") : null;
}

const inside = (box: DOMRect, point: { x: number; y: number }) =>
  point.x >= box.left && point.x < box.right && point.y >= box.top && point.y < box.bottom;

/** An open menu or popover that the element is not part of. */
function coveredByMenu(element: Element): boolean {
  if (element.closest(MENUS)) return false;
  return menuIsOpen() || document.querySelector(MENUS) !== null;
}

function tell(text: string): void {
  if (text === told) return;
  told = text;
  void shellWindow.setTooltip(text).catch(() => undefined);
}

// Called when the pointer moves on or the page changes under it; nothing is read again while
// neither the titled element nor its title changed.
function update(): void {
  // What the pointer was over went away: whatever now lies there, such as the same control
  // drawn anew.
  if (pointer && !pointer.isConnected && at && typeof document.elementFromPoint === "function") pointer = document.elementFromPoint(at.x, at.y);
  const element = titledUnder(pointer);
  const title = element?.getAttribute("title") ?? "";
  const moved = element !== candidate;
  if (!moved && title === candidateTitle) return;
  candidate = element;
  candidateTitle = title;
  if (moved) {
    observer?.disconnect();
    // Watched only while the pointer rests on something with a tooltip.
    if (element) observer?.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["title"] });
    if (held && held.over !== element && !(held.box && at && inside(held.box, at))) held = undefined;
  }
  tell(!element || held || title === "" || coveredByMenu(element) ? "" : title);
}

function onOver(event: MouseEvent): void {
  pointer = event.target instanceof Element ? event.target : null;
  at = { x: event.clientX, y: event.clientY };
  update();
}

function onMove(event: MouseEvent): void {
  at = { x: event.clientX, y: event.clientY };
}

function onOut(event: MouseEvent): void {
  if (event.relatedTarget !== null) return;
  // Out of the window.
  pointer = null;
  at = undefined;
  update();
}

function onPressOrKey(event: Event): void {
  const over = titledUnder(pointer);
  // Typing under a resting pointer measures nothing; a press remembers where its control was.
  if (event.type === "mousedown") held = { over, box: over?.getBoundingClientRect() };
  else if (held?.over !== over) held = { over };
  tell("");
}

export function installTooltips(): () => void {
  window.addEventListener("mouseover", onOver, true);
  window.addEventListener("mouseout", onOut, true);
  window.addEventListener("mousemove", onMove, true);
  window.addEventListener("mousedown", onPressOrKey, true);
  window.addEventListener("keydown", onPressOrKey, true);
  return () => {
    window.removeEventListener("mouseover", onOver, true);
    window.removeEventListener("mouseout", onOut, true);
    window.removeEventListener("mousemove", onMove, true);
    window.removeEventListener("mousedown", onPressOrKey, true);
    window.removeEventListener("keydown", onPressOrKey, true);
    observer?.disconnect();
    pointer = candidate = null;
    at = undefined;
    candidateTitle = told = "";
    held = undefined;
  };
}
