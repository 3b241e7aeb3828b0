// The electrical tool state: the last `ee_tools` answer or its failure, the running setup and the
// last setup's failure. Not persisted. The settings section and the electrical panel read it.

import { create } from "zustand";
import type { EeTool, EeTools } from "./tools";

export interface RunningSetup {
  /** The job that started it; nothing for a setup the user or a prompt started. */
  owner?: string;
  tool: EeTool;
  stage: string;
  bytes: number;
  total: number;
  /** A stop was asked for. */
  stopping: boolean;
}

export interface ToolsState {
  tools?: EeTools;
  toolsError?: string;
  setup?: RunningSetup;
  setupError?: string;
  /** Jobs whose start was stopped while their setup ran. */
  stoppedStarts: ReadonlySet<string>;
}

export const useEeTools = create<ToolsState>()(() => ({ stoppedStarts: new Set<string>() }));

export const eeToolsState = () => useEeTools.getState();

export function setEeToolsState(patch: Partial<ToolsState>): void {
  useEeTools.setState(patch);
}

/** Tests start from nothing. */
export function resetEeToolsState(): void {
  useEeTools.setState({ tools: undefined, toolsError: undefined, setup: undefined, setupError: undefined, stoppedStarts: new Set() }, true);
}
