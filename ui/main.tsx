// Entry of the interface: the page's own rules (the web view's context menu, the platform's
// look), the shell's own dialogs, then the root component.
import { createRoot } from "react-dom/client";
import { agentRuntime, provideRuntimeServices } from "./agents/services";
import { provideMeterServices } from "./agents/meters/services";
import { registerTeamViews } from "./agents/team/TeamViews";
import { registerImageViewer } from "./agents/render/imageViewer";
import { registerGit } from "./git/register";
import { App } from "./shell/App";
import { keyPlatform } from "./shell/keys";
import { registerSettingsArea } from "./settings/register";
import { provideAccount } from "./account/register";
import { registerSidebarDialogs } from "./shell/sidebar/dialogs";
import { provideServices } from "./shell/slots";
import { lazyView } from "./shell/frame/lazyView";
import { loadedAfterFirstFrame } from "./shell/frame/afterFirstFrame";
import { prefetchWorkspace } from "./shell/workspace/persist";
import { useWorkspace } from "./shell/workspace/store";
import { provideTerminals } from "./terminals/register";
import { provideFiles } from "./files/register";
import { provideProjectParts } from "./project/register";
import { provideBrowser } from "./browser/register";
import { provideElectrical } from "./electrical/register";

// The workspace's first two reads go out before anything else runs; the root's load takes them.
prefetchWorkspace();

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

// Under WebDriver only (the end-to-end tests), the store is reachable from page scripts, and
// the find engine too once the thread view has loaded, so a benchmark can time one search
// against a bare scan of the same page; a test can wait for the code loaded after the first frame.
if (navigator.webdriver) Object.assign(window, { __brindlexStore: useWorkspace, __brindlexLoadedAfterFirstFrame: loadedAfterFirstFrame });
// The electrical views on their own, for the window tests: their chunk loads when a test asks.
if (navigator.webdriver)
  Object.assign(window, { __brindlexElectricalHooks: () => import("./electrical/testHooks").then((hooks) => hooks.exposeElectricalForTests()) });

// The thread view (Markdown, code highlighting, the composer) is most of the interface's code and
// none of it is needed to paint the window: it loads as a chunk of its own when a thread is first
// shown (not after every first frame: a start that shows no thread never parses it), with the
// electrical skills its composer offers. It registers its dialogs and services when it mounts, so
// nothing waits for it before. The runtime comes with it: a prompt sent from it finds the agent
// events subscribed.
const ThreadBody = lazyView(async () => {
  const [{ ThreadView }, { FindEngine }, { unmountedOrder }] = await Promise.all([
    import("./agents/thread/ThreadView"),
    import("./agents/thread/find"),
    import("./agents/thread/FindBar"),
    import("./agents/neighbours").then((neighbours) => neighbours.loadNeighbours()),
    agentRuntime.now(),
  ]);
  if (navigator.webdriver) Object.assign(window, { __brindlexFind: FindEngine, __brindlexFindUnmounted: unmountedOrder });
  return ThreadView;
});

registerSidebarDialogs();
registerSettingsArea();
// The account client, the sidebar's account button and the usage view's activity.
provideAccount();
registerGit();
// The agent area: its runtime (agent events, stop, titles; heads and workers plug into it as it
// loads) and the thread body with the composer. Both must be in place before the root mounts,
// since mounting subscribes to agent events.
provideRuntimeServices();
registerTeamViews();
// The image viewer: enlarged images of replies, captures, screenshots and the files tab.
registerImageViewer();
provideMeterServices();
provideServices({ ThreadBody });
// The terminal drawer and "Open terminal here".
provideTerminals();
// The files tab with its editor, and the file list other areas search.
provideFiles();
// The workspace dialog and the context tab.
provideProjectParts();
// The browser panel, its bridge to the native tabs and the agents' browser tools.
provideBrowser();
// The electrical tools: the settings' Electrical section and the close guard's busy check.
provideElectrical();

createRoot(document.getElementById("root")!).render(<App />);
