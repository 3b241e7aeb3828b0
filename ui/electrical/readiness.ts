// Whether the tools are ready for an electrical task, and the download size text of the tools a
// setup would install. Pure functions over the `ee_tools` answer and the saved paths; the setup
// box, the prompt check and the panel's job start all read them.

import { keyPlatform, type KeyPlatform } from "../shell/keys";
import { platformWord } from "../shell/platformWords";
import type { EeTask } from "../shell/native/nativeTypes";
import type { EeToolPaths } from "../shell/workspace/records";
import { EE_TOOL_NAMES, EE_TOOLS, foundPath, homebrewUsable, installBlocker, KICAD_FROM_PACKAGES, missingTools, savedPath, type EeTool, type EeTools } from "./tools";

export { KICAD_FROM_PACKAGES };
export type { EeTask };

/** What a task of this kind runs. */
export function neededTools(task: EeTask): EeTool[] {
  if (task === "build" || task === "beacon") return ["kicad", "router"];
  if (task === "freerouting") return ["freerouting"];
  if (task === "router") return ["router"];
  return ["kicad"];
}

export interface Readiness {
  /** Why the task cannot go ahead now; nothing when it can (perhaps after a setup). */
  issue?: string;
  /** The needed tools neither found nor saved: a setup installs them. */
  missing: EeTool[];
}

function joinNames(tools: readonly EeTool[]): string {
  return tools.map((tool) => EE_TOOL_NAMES[tool]).join(" and ");
}

/** The major version number of a KiCad version text ("9.0.8" → 9). */
export function kicadMajor(version: string | null | undefined): number | undefined {
  const major = /^(\d+)(\.|$)/.exec(version ?? "");
  return major ? Number(major[1]) : undefined;
}

/** The first thing that keeps the task from running, checked in order. */
export function readiness(task: EeTask, tools: EeTools, saved: EeToolPaths | undefined, autoInstall: boolean, on: KeyPlatform = keyPlatform()): Readiness {
  const needed = neededTools(task);
  const missing = missingTools(tools, saved, needed);
  const result = (issue?: string): Readiness => (issue ? { issue, missing } : { missing });
  for (const tool of EE_TOOLS)
    if (needed.includes(tool) && savedPath(tool, saved) && !foundPath(tool, tools)) return result(`Check the saved path for ${EE_TOOL_NAMES[tool]}.`);
  if (needed.includes("router") && foundPath("router", tools) && !tools.python) return result("Python 3.15 is missing. Check the router installation.");
  if (needed.includes("freerouting") && foundPath("freerouting", tools).endsWith(".jar") && !tools.java)
    return result("Choose the native Freerouting CLI or install Java.");
  if ((task === "build" || task === "beacon") && foundPath("kicad", tools) && (kicadMajor(tools.version) ?? 0) < 10) return result("Choose KiCad 10 or later for this build.");
  // Nothing starts a setup that must fail: KiCad comes from the system's packages here, and a
  // tool without a checked download in this build is chosen by hand.
  const stuck = missing.filter((tool) => installBlocker(tool, tools, on) !== undefined);
  if (stuck.includes("kicad") && on === "linux") return result(KICAD_FROM_PACKAGES);
  if (stuck.length > 0) return result(`Choose ${joinNames(stuck)} in Local tools: no checked download comes with this build.`);
  if (!autoInstall && missing.length > 0) return result(`Install ${joinNames(missing)} in Local tools.`);
  if (missing.includes("router") && !tools.systemPython)
    return result(homebrewUsable(tools, on) ? "Install the router and Python 3.15 in Local tools." : `Install ${platformWord("routerPython", on)} to use the router.`);
  return result();
}

/** Megabytes each tool's downloads take. */
const DOWNLOAD_MB: Record<EeTool, number> = { kicad: 1406, router: 64, freerouting: 23 };

/** "87 MB download", "1.47 GB download"; with a missing Python for the router, what it needs after " · ". */
export function downloadSizeText(tools: readonly EeTool[], report: EeTools | undefined, on: KeyPlatform = keyPlatform()): string {
  const megabytes = tools.reduce((sum, tool) => sum + DOWNLOAD_MB[tool], 0);
  const size = megabytes >= 1000 ? `${(megabytes / 1000).toFixed(2)} GB` : `${megabytes} MB`;
  const parts = [`${size} download`];
  if (tools.includes("router") && report && !report.systemPython) parts.push(platformWord("routerPythonNeeded", on));
  return parts.join(" · ");
}

/** Bytes of a download in progress: gigabytes with two decimals from 10^9, else megabytes with one. */
export function byteSize(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(2)} GB`;
  return `${(bytes / 1e6).toFixed(1)} MB`;
}
