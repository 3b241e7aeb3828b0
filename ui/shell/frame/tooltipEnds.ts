// Tooltips are the web view's own, drawn by the desktop from the `title` under the pointer. A
// click or key inside the view ends one natively; this ends the one whose control goes away (or
// loses its title) while the pointer rests on it with nothing pressed, which the view would
// otherwise leave standing until the pointer moves.

import { shellWindow } from "../native/shellBuiltins";

let hovered: Element | null = null;

const observer = typeof MutationObserver === "undefined" ? undefined : new MutationObserver(check);

function check(): void {
  if (!hovered || (hovered.isConnected && hovered.hasAttribute("title"))) return;
  hovered = null;
  observer?.disconnect();
  void shellWindow.hideTooltip().catch(() => undefined);
}

function onOver(event: MouseEvent): void {
  const titled = event.target instanceof Element ? event.target.closest("[title]") : null;
  if (titled === hovered) return;
  hovered = titled;
  observer?.disconnect();
  // Watched only while the pointer rests on a control with a tooltip.
  if (titled) observer?.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["title"] });
}

export function installTooltipEnds(): () => void {
  window.addEventListener("mouseover", onOver, true);
  return () => {
    window.removeEventListener("mouseover", onOver, true);
    observer?.disconnect();
    hovered = null;
  };
}
