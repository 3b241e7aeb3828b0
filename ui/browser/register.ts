// Plugs the browser into the shell: the right panel's "Browser" tab (loaded the first time it
// shows), the bridge started with the interface, and "Open browser".

import { lazy } from "react";
import { provideServices, registerRightTab } from "../shell/slots";
import { startBrowserBridge } from "./bridge";
import { openInBrowser } from "./tabs";

const Panel = lazy(() => import("./Panel"));

export function provideBrowser(): () => void {
  const releaseTab = registerRightTab({ tab: "browser", label: "Browser", body: Panel });
  const releaseServices = provideServices({ browserSetup: startBrowserBridge, openBrowser: (address, external) => openInBrowser(address, external) });
  // Under WebDriver only (the end-to-end tests), the browser's store is reachable from page scripts.
  if (navigator.webdriver) void import("./store").then(({ useBrowser }) => ((window as unknown as { __brindlexBrowser?: unknown }).__brindlexBrowser = useBrowser));
  return () => {
    releaseTab();
    releaseServices();
  };
}
