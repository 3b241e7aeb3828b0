// What the setup box and the install buttons offer, from the `ee_tools` answer, the saved paths
// and the last setup's failure. Pure, so the settings section and the panel's Tools view agree.

import { keyPlatform, type KeyPlatform } from "../shell/keys";
import { platformWord } from "../shell/platformWords";
import type { EeToolPaths } from "../shell/workspace/records";
import { downloadSizeText } from "./readiness";
import { EE_TOOL_NAMES, foundPath, homebrewUsable, installBlocker, missingTools, type EeTool, type EeTools } from "./tools";

export interface SetupOffer {
  /** Tools neither found nor saved. */
  missing: EeTool[];
  /** The router is missing and no Python 3.15 for it was found. */
  needsPython: boolean;
  /** What the box's button installs. */
  installable: EeTool[];
  /** Homebrew may install Python for the router. */
  allowBrew: boolean;
  warning?: string;
  /** The box's button; nothing when there is nothing to install. */
  button?: string;
  /** The size beside the button ("87 MB download"). */
  size?: string;
}

export function setupOffer(tools: EeTools, saved: EeToolPaths | undefined, setupError: string | undefined, on: KeyPlatform = keyPlatform()): SetupOffer {
  const missing = missingTools(tools, saved);
  const needsPython = missing.includes("router") && !tools.systemPython;
  const brew = homebrewUsable(tools, on);
  const installable = missing.filter((tool) => !installBlocker(tool, tools, on) && !(tool === "router" && needsPython && !brew));
  const offer: SetupOffer = { missing, needsPython, installable, allowBrew: needsPython && brew };
  if (needsPython)
    offer.warning = brew ? "Router setup also installs Python 3.15 with Homebrew." : `Install ${platformWord("routerPython", on)} to use KiCad Routing Tools.`;
  if (installable.length > 0) {
    offer.button = setupError ? "Retry setup" : installable.length === 1 ? `Install ${EE_TOOL_NAMES[installable[0]]}` : "Install missing tools";
    offer.size = downloadSizeText(installable, tools, on).split(" · ")[0];
  }
  return offer;
}

export interface InstallButton {
  label: string;
  /** Accessible name: the label, " · " and the tool's name. */
  name: string;
  disabled: boolean;
  tooltip: string;
  allowBrew: boolean;
}

/** The install button of one tool row. */
export function installButton(tool: EeTool, tools: EeTools | undefined, setupRunning: boolean, on: KeyPlatform = keyPlatform()): InstallButton {
  const brew = !!tools && homebrewUsable(tools, on);
  const withPython = tool === "router" && !!tools && !tools.systemPython && brew;
  const label = withPython ? "Install with Python" : "Install";
  const button = { label, name: `${label} · ${EE_TOOL_NAMES[tool]}`, allowBrew: withPython };
  const blocker = installBlocker(tool, tools, on);
  if (blocker) return { ...button, disabled: true, tooltip: blocker };
  if (tool === "router" && tools && !tools.systemPython && !brew) return { ...button, disabled: true, tooltip: `Install ${platformWord("routerPython", on)} first` };
  return { ...button, disabled: setupRunning || !tools, tooltip: downloadSizeText([tool], tools, on) };
}

/** The full box's all-clear: every tool found and able to run. */
export function allToolsReady(tools: EeTools): boolean {
  const found = (["kicad", "router", "freerouting"] as const).every((tool) => !!foundPath(tool, tools));
  return found && !!tools.version && tools.python && !(tools.paths.freerouting.endsWith(".jar") && !tools.java);
}
