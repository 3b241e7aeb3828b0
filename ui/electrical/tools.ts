// The electrical tools as the interface knows them: the three tool rows, their display names, and
// the report `ee_tools` answers with. Pure data, shared by the settings section and the panel.

import { keyPlatform, type KeyPlatform } from "../shell/keys";
import type { EeTool, EeTools } from "../shell/native/nativeTypes";
import type { EeToolPaths } from "../shell/workspace/records";

export type { EeTool, EeTools };

export const EE_TOOLS: readonly EeTool[] = ["kicad", "router", "freerouting"];

/** Names in setup texts and readiness issues. */
export const EE_TOOL_NAMES: Record<EeTool, string> = {
  kicad: "KiCad",
  router: "KiCad Routing Tools",
  freerouting: "Freerouting",
};

export interface EeToolRow {
  tool: EeTool;
  label: string;
  /** Where the user can download the tool. */
  page: string;
  /** What to choose, shown when nothing is found or saved. */
  placeholder: string;
}

const KICAD_PAGES: Record<KeyPlatform, string> = {
  mac: "https://www.kicad.org/download/macos/",
  linux: "https://www.kicad.org/download/linux/",
};

/** The tool rows, in order. */
export function eeToolRows(on: KeyPlatform = keyPlatform()): readonly EeToolRow[] {
  return [
    { tool: "kicad", label: "KiCad CLI", page: KICAD_PAGES[on], placeholder: "kicad-cli" },
    { tool: "router", label: "KiCad Routing Tools", page: "https://github.com/search?q=KiCadRoutingTools&type=repositories", placeholder: "py_router/autoroute.py" },
    { tool: "freerouting", label: "Freerouting", page: "https://github.com/freerouting/freerouting/releases", placeholder: "Executable or .jar" },
  ];
}

export const EE_TOOL_ROWS: readonly EeToolRow[] = eeToolRows();

export const NO_TOOL_PATHS: EeToolPaths = { kicad: "", router: "", freerouting: "" };

/** The located path of a tool, or "" when it was not found. */
export function foundPath(tool: EeTool, tools: EeTools | undefined): string {
  return tools?.paths?.[tool] ?? "";
}

/** The user's saved path of a tool, or "". */
export function savedPath(tool: EeTool, saved: EeToolPaths | undefined): string {
  return saved?.[tool] ?? "";
}

/** Tools neither found nor saved, in tool order. */
export function missingTools(tools: EeTools, saved: EeToolPaths | undefined, among: readonly EeTool[] = EE_TOOLS): EeTool[] {
  return EE_TOOLS.filter((tool) => among.includes(tool) && !foundPath(tool, tools) && !savedPath(tool, saved));
}

export const KICAD_FROM_PACKAGES = "Install KiCad with the system's package manager, then check again.";

/** Why no setup can install this tool, if none can; else nothing. */
export function installBlocker(tool: EeTool, tools: EeTools | undefined, on: KeyPlatform = keyPlatform()): string | undefined {
  // KiCad comes from the system's packages on Linux: a private copy would need every library
  // those packages bring.
  if (tool === "kicad" && on === "linux") return KICAD_FROM_PACKAGES;
  // Without a checked size and digest for each download nothing is fetched: choose one you have.
  if (tools && !(tools.installable ?? []).includes(tool)) return `No checked download of ${EE_TOOL_NAMES[tool]} comes with this build. Choose one you have.`;
  return undefined;
}

/** Homebrew installs Python only on the Mac; elsewhere it is never used. */
export function homebrewUsable(tools: EeTools, on: KeyPlatform = keyPlatform()): boolean {
  return on === "mac" && tools.homebrew;
}

/** The version shown for a found tool: the managed router's and Freerouting's, KiCad's own. */
export function toolVersion(tool: EeTool, tools: EeTools | undefined): string | null {
  if (!tools || !foundPath(tool, tools)) return null;
  if (tool === "kicad") return tools.version;
  if (tool === "router") return tools.routerVersion;
  return tools.freeroutingVersion;
}

/** The warning under a found tool, if any. */
export function toolWarning(tool: EeTool, tools: EeTools | undefined): string | undefined {
  if (!tools || !foundPath(tool, tools)) return undefined;
  if (tool === "kicad" && !tools.version) return "Couldn’t read the KiCad version";
  if (tool === "router" && !tools.python) return "Requires Python 3.15";
  if (tool === "freerouting" && tools.paths.freerouting.endsWith(".jar") && !tools.java) return "Requires Java";
  return undefined;
}
