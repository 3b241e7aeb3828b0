// Entry of the interface: the page's own rules (the web view's context menu, the platform's
// look), the shell's own dialogs, then the root component.
import { lazy, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { provideRuntimeServices } from "./agents/services";
import { App } from "./shell/App";
import { keyPlatform } from "./shell/keys";
import { registerSidebarDialogs } from "./shell/sidebar/dialogs";
import { provideServices } from "./shell/slots";
import { useWorkspace } from "./shell/store";

function editable(target: EventTarget | null): boolean {
  const element = target instanceof Element ? target : null;
  return !!element?.closest("input, textarea, [contenteditable=''], [contenteditable='true']");
}

function insideSelection(x: number, y: number): boolean {
  const selection = window.getSelection();
  if (!selection || selection.isCollapsed) return false;
  for (let i = 0; i < selection.rangeCount; i++) {
    for (const box of selection.getRangeAt(i).getClientRects()) {
      if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) return true;
    }
  }
  return false;
}

// The web view's own menu (reload, inspect …) is no part of the application; text fields and
// selected text keep theirs for copy and paste.
document.addEventListener("contextmenu", (event) => {
  if (!editable(event.target) && !insideSelection(event.clientX, event.clientY)) event.preventDefault();
});

document.documentElement.classList.add(`platform-${keyPlatform()}`);

// Under WebDriver only (the end-to-end tests), the store is reachable from page scripts.
if (navigator.webdriver) (window as unknown as { __brindlexStore?: unknown }).__brindlexStore = useWorkspace;

// The thread view (Markdown, code highlighting, the composer) is most of the interface's code and
// none of it is needed to paint the window: it loads as a chunk of its own when a thread is first
// shown. It registers its dialogs and services when it mounts, so nothing waits for it before.
const LazyThreadView = lazy(() => import("./agents/thread/ThreadView").then((module) => ({ default: module.ThreadView })));

function ThreadBody() {
  return (
    <Suspense fallback={null}>
      <LazyThreadView />
    </Suspense>
  );
}

registerSidebarDialogs();
// The agent area: its runtime (agent events, stop, titles) and the thread body with the composer.
// Both must be in place before the root mounts, since mounting subscribes to agent events.
provideRuntimeServices();
provideServices({ ThreadBody });

createRoot(document.getElementById("root")!).render(<App />);
