// The runtime's functions that the later stages of a run call back: run end sends the
// stop-and-send prompt or starts the next queued one, and event intake answers a request from a
// remembered allowance. The runtime sets them when it loads (`setRuntimeCalls`), so the life
// cycle imports in one direction (runtime → intake → run end) and the end never imports the start.

import type { Control } from "../../shell/native/nativeTypes";
import type { ScreenshotAttachment } from "../../shell/workspace/records";
import type { Quote } from "../../shell/workspace/turnRecords";
import type { RunOptions } from "./runTable";

export interface RuntimeCalls {
  sendTurn(threadId: string, text: string, options: RunOptions, shell: boolean, extras: { quotes?: Quote[]; screenshots?: ScreenshotAttachment[] }): Promise<void>;
  startNextQueued(threadId: string): Promise<void>;
  answerControl(threadId: string, control: Control, runId?: string): Promise<boolean>;
}

let calls: RuntimeCalls | undefined;

export function setRuntimeCalls(next: RuntimeCalls): void {
  calls = next;
}

export function runtimeCalls(): RuntimeCalls {
  if (!calls) throw new Error("The agent runtime is not loaded");
  return calls;
}
