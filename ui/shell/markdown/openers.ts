// What message rendering, the thread view and the composer call in the browser and electrical
// areas of the interface, through the services those areas register. Links open in the browser
// panel once it is registered, until then in the default browser; electrical files and the
// electrical panel are the electrical area's own.

import { native } from "../native/native";
import { currentFolder } from "../workspace/selectors";
import { getWorkspace } from "../workspace/store";
import { showRightTab } from "../actions/layoutActions";
import { hasRightTab, service } from "../slots";
import { toast } from "../toasts";

function normaliseAddress(address: string): string | undefined {
  const text = address.trim();
  try {
    const url = new URL(/^[a-z][a-z0-9+.-]*:/i.test(text) ? text : `https://${text}`);
    if (url.protocol !== "http:" && url.protocol !== "https:") return undefined;
    if (url.username || url.password) return undefined;
    return url.href;
  } catch {
    return undefined;
  }
}

/**
 * Opens a web address: in the default browser when external, without a current folder, or while
 * no browser panel is there to load it (showing an absent tab would swallow the link).
 */
export async function openBrowser(address?: string, external = false): Promise<void> {
  const inPanel = service("openBrowser");
  if (hasRightTab("browser") && inPanel) return inPanel(address, external);
  const folder = currentFolder(getWorkspace());
  if (address !== undefined && (external || folder === undefined || !hasRightTab("browser"))) {
    const url = normaliseAddress(address);
    if (url === undefined) {
      toast("Invalid link", "error");
      return;
    }
    try {
      await native.openUrl(url);
    } catch {
      toast("Couldn’t open link", "error");
    }
    return;
  }
  if (folder === undefined) return;
  showRightTab("browser");
}

/** Files the electrical panel can show (the electrical area's own rule). */
export function isElectricalFile(path: string): boolean {
  return service("isElectricalFile")?.(path) ?? false;
}

/** The electrical panel, with the design file opened in it when one is given. */
export function openElectrical(path?: string): void {
  service("openElectrical")?.(path);
}
