// Looking up and installing the electrical tools from the interface: refreshing the `ee_tools`
// answer (only the newest one counts), one setup at a time with live progress from ee://install,
// stopping it, the check before an electrical prompt is sent, and choosing a tool by hand.

import { subscribe } from "../shell/native/events";
import { errorText } from "../shell/native/ipc";
import { openSettings, setSettings, showRightTab } from "../shell/actions/layoutActions";
import { directCommands } from "../shell/native/native";
import { chooseFolder } from "../shell/overlays";
import type { EeToolPaths } from "../shell/workspace/records";
import { currentFolder } from "../shell/workspace/selectors";
import { hasRightTab } from "../shell/slots";
import { getWorkspace } from "../shell/workspace/store";
import { keyPlatform, type KeyPlatform } from "../shell/keys";
import { dismissToast, toast, toastError } from "../shell/toasts";
import { updateSession } from "./panel/store";
import { readiness, type EeTask } from "./readiness";
import { eeToolsState, setEeToolsState } from "./toolsStore";
import { EE_TOOL_NAMES, EE_TOOLS, eeToolRows, foundPath, missingTools, NO_TOOL_PATHS, type EeTool, type EeTools } from "./tools";

export const CHECK_FAILED = "Couldn’t check electrical tools.";
export const SETUP_STOPPED = "Setup stopped.";
export const SETUP_RUNNING = "Setup is running. Send your draft when it finishes.";
export const DRAFT_KEPT = "Setup stopped. Your draft is still here.";
export const ELECTRICAL_SETTINGS = "Settings → Electrical";

/** What the build tasks need that a distribution may not carry, per platform. */
const NOT_PACKAGED: Record<KeyPlatform, string | undefined> = {
  mac: undefined,
  linux: "Debian 12 packages neither KiCad 10 nor Python 3.15.",
};

/**
 * Why an electrical prompt was not sent, with where to act: the tools are chosen in
 * Settings → Electrical (KiCad 10's kicad-cli for a build), and on Linux what the distribution
 * does not package.
 */
export function refusalText(issue: string, task: EeTask, on: KeyPlatform = keyPlatform()): string {
  const build = task === "build" || task === "beacon";
  const where = build && issue.includes("KiCad 10") ? `Choose KiCad 10’s kicad-cli in ${ELECTRICAL_SETTINGS}.` : `Choose the tools in ${ELECTRICAL_SETTINGS}.`;
  const packaged = build ? NOT_PACKAGED[on] : undefined;
  return [issue, where, packaged].filter(Boolean).join(" ");
}

// The refusal on screen: it stays until the person acts on it, dismisses it or sends again.
let refusal: string | undefined;

function refuse(issue: string, task: EeTask): void {
  if (refusal) dismissToast(refusal);
  refusal = toast(refusalText(issue, task), "error", { label: "Open Electrical settings", run: () => openSettings("electrical") }, { stay: true });
}

function withdrawRefusal(): void {
  if (refusal) dismissToast(refusal);
  refusal = undefined;
}

/** The saved tool paths, as the native commands take them. */
export function savedToolPaths(): EeToolPaths {
  return getWorkspace().settings.eeTools ?? NO_TOOL_PATHS;
}

let refreshes = 0;

/** Looks the tools up again; a newer refresh started meanwhile wins the store. */
export async function refreshEeTools(): Promise<EeTools | undefined> {
  const mine = ++refreshes;
  try {
    const tools = await directCommands.eeTools(savedToolPaths());
    if (mine === refreshes) setEeToolsState({ tools, toolsError: undefined });
    return tools;
  } catch (failure) {
    if (mine === refreshes) setEeToolsState({ toolsError: errorText(failure), tools: undefined });
    return undefined;
  }
}

/**
 * Installs the requested tools that are neither found nor saved; true when they are all there
 * afterwards. A second setup, or one before the tools were looked up, answers false at once.
 */
export async function runEeSetup(requested: readonly EeTool[] = EE_TOOLS, allowBrew = false, owner?: string): Promise<boolean> {
  const { setup, tools } = eeToolsState();
  if (setup || !tools) return false;
  const missing = missingTools(tools, getWorkspace().settings.eeTools, requested);
  if (missing.length === 0) return true;

  const begin = (tool: EeTool) => setEeToolsState({ setup: { owner, tool, stage: "Preparing", bytes: 0, total: 0, stopping: false } });
  begin(missing[0]);
  setEeToolsState({ setupError: undefined });
  const stopping = () => eeToolsState().setup?.stopping === true;
  let result: string | undefined;
  let release: (() => void) | undefined;
  try {
    release = await subscribe("ee://install", ({ payload }) => {
      const running = eeToolsState().setup;
      if (!running || running.stopping) return;
      setEeToolsState({ setup: { owner, tool: payload.tool as EeTool, stage: payload.stage, bytes: payload.bytes, total: payload.total, stopping: false } });
    });
    const config = savedToolPaths();
    // Every tool at once: the native side installs whatever is missing, in order.
    const calls: (EeTool | null)[] = EE_TOOLS.every((tool) => requested.includes(tool)) ? [null] : missing;
    for (const only of calls) {
      if (stopping()) throw new Error(SETUP_STOPPED);
      begin(only ?? missing[0]);
      await directCommands.eeInstall(config, only, allowBrew);
    }
  } catch (failure) {
    result = errorText(failure);
  } finally {
    release?.();
  }
  const after = await refreshEeTools();
  if (stopping()) result = SETUP_STOPPED;
  else if (!after) result ??= eeToolsState().toolsError || "Couldn’t verify the installed tools.";
  else {
    const absent = missing.filter((tool) => !foundPath(tool, after));
    if (absent.length > 0) result ??= `Couldn’t find ${absent.map((tool) => EE_TOOL_NAMES[tool]).join(" and ")} after setup.`;
  }
  setEeToolsState({ setup: undefined, setupError: result });
  if (!owner && result === undefined) toast(`${missing.map((tool) => EE_TOOL_NAMES[tool]).join(", ")} installed`, "success");
  return result === undefined;
}

/** Asks the running setup to stop; its owner's job start is marked stopped too. */
export function stopEeSetup(): void {
  const { setup, stoppedStarts } = eeToolsState();
  if (!setup || setup.stopping) return;
  if (setup.owner) setEeToolsState({ stoppedStarts: new Set([...stoppedStarts, setup.owner]) });
  setEeToolsState({ setup: { ...setup, stopping: true } });
  void directCommands.eeStop("ee-setup").catch(() => undefined);
}

/** True while a setup runs (electrical work the close guard counts). */
export function setupRunning(): boolean {
  return eeToolsState().setup !== undefined;
}

/**
 * Before an electrical prompt is sent from the thread of `root`: true when it may go. With
 * automatic setup on, the tools are looked up again, a task that cannot run says why, and missing
 * tools are installed first; the draft stays whenever the answer is false.
 */
export async function ensureEeTools(root: string, task: EeTask): Promise<boolean> {
  // Looked up also without automatic setup: the prompt's electrical context names what was found.
  const tools = await refreshEeTools();
  if (currentFolder(getWorkspace()) !== root) return false;
  if (getWorkspace().settings.eeAutoInstall !== true) return true;
  if (!tools) {
    toast(eeToolsState().toolsError || CHECK_FAILED, "error");
    return false;
  }
  const ready = readiness(task, tools, getWorkspace().settings.eeTools, true);
  if (ready.issue || ready.missing.length > 0) {
    // The panel's Tools view shows them; without the panel, the settings' Electrical section.
    updateSession(root, { view: "tools" });
    if (hasRightTab("electrical")) showRightTab("electrical");
    else openSettings("electrical");
    if (ready.issue) {
      refuse(ready.issue, task);
      return false;
    }
    if (eeToolsState().setup) {
      toast(SETUP_RUNNING);
      return false;
    }
    if (!(await runEeSetup(ready.missing, false))) {
      toast(DRAFT_KEPT, "error");
      return false;
    }
  }
  withdrawRefusal();
  return currentFolder(getWorkspace()) === root;
}

/** Lets the user pick a tool's file, or with `detect` forgets the saved one; then looks again. */
export async function chooseEeTool(tool: EeTool, detect: boolean): Promise<void> {
  try {
    let value = "";
    if (!detect) {
      const row = eeToolRows().find((entry) => entry.tool === tool)!;
      const title = tool === "freerouting" ? "Select Freerouting or its JAR" : `Select ${row.placeholder}`;
      const chosen = await chooseFolder({ directory: false, multiple: false, title });
      if (typeof chosen !== "string") return;
      value = chosen;
    }
    setSettings({ eeTools: { ...savedToolPaths(), [tool]: value } });
    await refreshEeTools();
  } catch (failure) {
    toastError("Choose tool", failure);
  }
}
