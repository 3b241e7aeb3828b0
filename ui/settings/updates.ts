// Update notices: the status of the application update and of the agent tool updates, the two
// operations the settings' buttons call, and the scheduler that runs them while the app is open.
// Nothing here is saved except the time of the last completed tool pass (local storage).

import { create } from "zustand";
import { errorText } from "../shell/native/ipc";
import { directCommands } from "../shell/native/native";
import { readHarnessCheck, writeHarnessCheck } from "../shell/workspace/localKeys";
import type { ToolProbe } from "../shell/native/nativeTypes";
import { PROVIDERS, providerInfo, providerSetting } from "../shell/providers";
import type { ProviderId } from "../shell/workspace/records";
import { tasksRunning } from "../shell/workspace/selectors";
import { getWorkspace } from "../shell/workspace/store";
import { toast } from "../shell/toasts";
import { checkTools } from "../shell/native/toolCheck";

/** One line of the last tool pass: a tool's outcome, or a note of the pass itself. */
export interface HarnessLine {
  text: string;
  /** The tool whose update command answered `outcome`; absent for skipped tools and notes. */
  provider?: ProviderId;
  outcome?: string;
}

export interface UpdateState {
  app: string;
  checking: boolean;
  version?: string;
  installed?: boolean;
  harnesses: string;
  /** The last finished pass, line by line; empty while one runs or before the first. */
  harnessLines: HarnessLine[];
  updating: boolean;
}

const initial = (): UpdateState => ({ app: "", checking: false, version: undefined, installed: false, harnesses: "", harnessLines: [], updating: false });

const NOT_INSTALLED = "Not installed";

export const useUpdates = create<UpdateState>()(initial);

const set = (patch: Partial<UpdateState>) => useUpdates.setState(patch);

export const FIRST_STEP_MS = 30_000;
export const STEP_EVERY_MS = 21_600_000;
export const HARNESS_EVERY_MS = 86_400_000;

const WAIT_FOR_TASKS = "Wait for active tasks to finish.";

const busy = () => tasksRunning(getWorkspace());

/** Checks for an application update, or installs `install` when given. */
export async function checkAppUpdate(install?: string): Promise<void> {
  const before = useUpdates.getState();
  if (before.checking || before.installed) return;
  if (install !== undefined && busy()) {
    set({ app: WAIT_FOR_TASKS });
    return;
  }
  set({ checking: true, app: install !== undefined ? "Downloading and verifying…" : "Checking…" });
  try {
    const answer = await directCommands.appUpdate(install);
    if (typeof answer === "string") {
      if (install !== undefined) {
        set({ installed: true, app: `Quit and reopen Brindlex to use ${answer}`, version: undefined });
      } else {
        set({ version: answer, app: `Version ${answer} is available.` });
        if (answer !== before.version) toast(`Brindlex ${answer} is available in Settings → General.`, "info");
      }
    } else {
      set({ app: "Brindlex is up to date.", version: undefined });
    }
  } catch (failure) {
    set({ app: errorText(failure), version: undefined });
  } finally {
    set({ checking: false });
  }
}

/** One pass over the agent tools, one after the other; `automatic` for the scheduler's passes. */
export async function updateAgentTools(automatic = false): Promise<void> {
  if (useUpdates.getState().updating) return;
  if (busy()) {
    set({ harnesses: WAIT_FOR_TASKS });
    return;
  }
  set({ updating: true, harnessLines: [] });
  const lines: HarnessLine[] = [];
  try {
    let completed = true;
    for (const tool of PROVIDERS) {
      const settings = getWorkspace().settings;
      if (busy() || (automatic && !settings.autoHarnessUpdates)) {
        lines.push({ text: "Remaining updates deferred" });
        completed = false;
        break;
      }
      if (providerSetting(settings, tool.id, "Bin").trim() !== "") {
        lines.push({ text: `${tool.label} · Custom path skipped` });
        continue;
      }
      set({ harnesses: `Checking ${tool.label}…` });
      let outcome: string;
      try {
        outcome = await directCommands.updateHarness(tool.bin);
      } catch (failure) {
        outcome = errorText(failure);
      }
      lines.push({ text: `${tool.label} · ${outcome}`, provider: tool.id, outcome });
    }
    if (completed) writeHarnessCheck(Date.now());
  } finally {
    set({ updating: false, harnesses: lines.map((line) => line.text).join(" / "), harnessLines: lines });
    void checkTools();
  }
}

/**
 * The tool-update status as the settings show it. Whether a tool is installed is the tool
 * check's to say, as the agent cards above show it: a tool installed since the pass is not
 * "Not installed" here, and one gone since reads so whatever the pass said.
 */
export function harnessStatusText(updates: Pick<UpdateState, "harnesses" | "harnessLines">, tools: readonly ToolProbe[]): string {
  if (updates.harnessLines.length === 0 || tools.length === 0) return updates.harnesses;
  const lines: string[] = [];
  for (const line of updates.harnessLines) {
    if (!line.provider) {
      lines.push(line.text);
      continue;
    }
    const info = providerInfo(line.provider);
    const found = tools.some((tool) => tool.name === info.bin && !!tool.path);
    if (!found) lines.push(`${info.label} · ${NOT_INSTALLED}`);
    else if (line.outcome !== NOT_INSTALLED) lines.push(line.text);
  }
  return lines.join(" / ");
}

/** True inside the desktop shell, whose scheme serves the page and carries its commands. */
export function insideDesktopShell(): boolean {
  return typeof location !== "undefined" && location.protocol === "brindlex:";
}

/** Whether a scheduled step runs the tool pass: automatic on, idle, and 24 hours since the last. */
export function harnessPassDue(now: number, last: number, automatic: boolean, idle: boolean): boolean {
  return automatic && idle && now - last >= HARNESS_EVERY_MS;
}

function scheduledStep(): void {
  const settings = getWorkspace().settings;
  if (settings.autoAppUpdates) void checkAppUpdate();
  if (harnessPassDue(Date.now(), readHarnessCheck(), settings.autoHarnessUpdates, !busy())) void updateAgentTools(true);
}

/** Starts the automatic checks (30 seconds after the start, then every six hours). */
export function startUpdateScheduler(inShell: () => boolean = insideDesktopShell): (() => void) | undefined {
  if (!inShell()) return undefined;
  let every: ReturnType<typeof setInterval> | undefined;
  const first = setTimeout(() => {
    scheduledStep();
    every = setInterval(scheduledStep, STEP_EVERY_MS);
  }, FIRST_STEP_MS);
  return () => {
    clearTimeout(first);
    if (every !== undefined) clearInterval(every);
  };
}

/** Forgets every status (tests). */
export function resetUpdates(): void {
  useUpdates.setState(initial(), true);
}
