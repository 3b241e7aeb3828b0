// What message rendering, the thread view and the composer call in the browser, files and
// electrical areas of the interface. Links open in the browser panel once it is registered;
// until an area is there, each name does the least it promises: links open in the default
// browser, the right panel is shown on the area's tab, and the electrical file rule is the
// area's own rule.

import { native } from "../../shell/native";
import { currentFolder } from "../../shell/selectors";
import { getWorkspace } from "../../shell/store";
import { showRightTab } from "../../shell/layoutActions";
import { hasRightTab } from "../../shell/slots";
import { toast } from "../../shell/toasts";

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
  if (hasRightTab("browser")) return (await import("../../browser/tabs")).openInBrowser(address, external);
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

const MODEL_3D = /\.(stl|glb|obj|stp|step|igs|iges)$/i;
const FABRICATION = /\.(gbr|gtl|gbl|gts|gbs|gto|gbo|gtp|gbp|gko|gm1|drl|xln|zip)$/i;
const DESIGN = /\.(dsn|kicad_pro|kicad_pcb|kicad_sch|net|csv)$/i;
const TABLE_HINT = /bom|gerber|fabrication|fab\/|cam\/|manufactur|materials|parts/i;

/** Files the electrical panel can show. */
export function isElectricalFile(path: string): boolean {
  if (/\.(csv|zip)$/i.test(path)) return TABLE_HINT.test(path);
  return MODEL_3D.test(path) || FABRICATION.test(path) || DESIGN.test(path);
}

/** Shows the electrical panel; the design file opens there once the panel exists. */
export function openElectrical(_path?: string): void {
  const state = getWorkspace();
  if (currentFolder(state) === undefined) return;
  showRightTab("electrical");
}
