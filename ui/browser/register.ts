// Plugs the browser into the shell: the right panel's "Browser" tab (loaded the first time it
// shows), the bridge started with the interface, "Open browser", and for the other areas the
// tab a user shares with an agent's run, the preview addresses agents' shell runs print, what
// the terminals hand to the panel, and the screenshots of a running turn. The bridge is a chunk
// of its own, loaded right after the window's first frame (or with the panel); the mount's setup
// runs the moment it has loaded. The tabs and the store stay in the first script: other areas
// call into them as they draw.

import { lazy } from "react";
import { afterFirstFrame } from "../shell/frame/afterFirstFrame";
import { provideServices, registerRightTab } from "../shell/slots";
import type { PreviewLinks } from "../shell/serviceTypes";
import { claimSharedTab, releaseSharedTab, useTurnCaptures } from "./store";
import { forgetPreviewOrigin, notePreviewOrigins, openInBrowser, scopeOfFolder } from "./tabs";

const previewLinks: PreviewLinks = {
  notePreviewOrigins: (text, root) => notePreviewOrigins(scopeOfFolder(root), text),
  forgetPreviewOrigin: (port, root) => forgetPreviewOrigin(scopeOfFolder(root), port),
  openInBrowser: (url, outside) => void openInBrowser(url, outside),
};

const bridge = afterFirstFrame(() => import("./bridge"));
const Panel = lazy(() => Promise.all([import("./Panel"), bridge.now()]).then(([panel]) => panel));

export function provideBrowser(): () => void {
  const releaseTab = registerRightTab({ tab: "browser", label: "Browser", body: Panel });
  const releaseServices = provideServices({
    browserSetup: async () => (await bridge.ready).startBrowserBridge(),
    openBrowser: (address, external) => openInBrowser(address, external),
    claimSharedTab,
    releaseSharedTab,
    notePreviewAddresses: (scope, output) => notePreviewOrigins(scope, output),
    previewLinks,
    useTurnCaptures,
  });
  // Under WebDriver only (the end-to-end tests), the browser's store is reachable from page scripts.
  if (navigator.webdriver) void import("./store").then(({ useBrowser }) => ((window as unknown as { __brindlexBrowser?: unknown }).__brindlexBrowser = useBrowser));
  return () => {
    releaseTab();
    releaseServices();
  };
}
