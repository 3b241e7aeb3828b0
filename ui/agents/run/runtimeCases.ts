// Shared scaffolding of the runtime tests and benchmark: a workspace with one project and
// thread, the native side faked at the fetch level (so every command goes over the same wire
// the window uses), and the agent events delivered through the real event channel.

import { vi } from "vitest";
import { deliverEvent, resetEventChannel } from "../../shell/native/events";
import { resetSaveScheduler } from "../../shell/workspace/persist";
import type { Project, Thread } from "../../shell/workspace/records";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { FAKE_TIMERS, installFakeNative, settle, type FakeNative } from "../../shell/testing/fakeNative";
import { thread } from "../../shell/testing/fixtures";
import type { TurnRequest } from "../../shell/native/nativeTypes";
import { resetTitleCalls } from "../helper/helper";
import { listenAgentEvents, resetIntake } from "./intake";
import { clearRuns } from "./runTable";
import { setTeamHooks } from "./team";
import type { Turn } from "../../shell/workspace/turnRecords";

export { settle, thread };

export function project(overrides: Partial<Project> = {}): Project {
  return { id: "p1", name: "app", path: "/work/app", addedAt: 1, ...overrides };
}

export interface World {
  bridge: FakeNative;
  release: () => void;
  /** The `req` of every `agent_send`, as the native side received it. */
  sent(): TurnRequest[];
}

/**
 * A fresh workspace with the given projects, threads and loaded turns. `agent_send`,
 * `agent_stop` and `agent_control` succeed unless a test replaces their handlers; one-shot
 * prompts fail (no helper) unless a test answers them.
 */
export function startWorld(fields: { projects?: Project[]; threads?: Thread[]; turns?: Record<string, Turn[]> } = {}, fakeTimers = true): World {
  if (fakeTimers) vi.useFakeTimers(FAKE_TIMERS);
  resetWorkspace();
  resetSaveScheduler();
  resetIntake();
  resetEventChannel();
  resetTitleCalls();
  clearRuns();
  setTeamHooks(undefined);
  const bridge = installFakeNative();
  bridge.handlers.agent_send = () => null;
  bridge.handlers.agent_stop = () => true;
  bridge.handlers.agent_control = () => null;
  const threads = fields.threads ?? [thread()];
  setWorkspace({
    loaded: true,
    projects: fields.projects ?? [project()],
    threads,
    turns: fields.turns ?? Object.fromEntries(threads.map((t) => [t.id, []])),
    activeThreadId: threads[0]?.id,
    activeProjectId: threads[0]?.projectId,
  });
  const release = listenAgentEvents();
  return {
    bridge,
    release,
    sent: () => bridge.callsOf("agent_send").map((call) => (call.args as { req: TurnRequest }).req),
  };
}

export function stopWorld(world: World): void {
  world.release();
  world.bridge.restore();
  resetIntake();
  resetSaveScheduler();
  clearRuns();
  resetEventChannel();
  vi.useRealTimers();
}

/** One `agent://line` as the native side emits it: the message as compact JSON text. */
export function emitLine(threadId: string, runId: string, message: unknown): void {
  const line = typeof message === "string" ? message : JSON.stringify(message);
  deliverEvent("agent://line", JSON.stringify({ threadId, runId, line }));
}

export function emitExit(threadId: string, runId: string, code: number | null = 0, stderr = ""): void {
  deliverEvent("agent://exit", JSON.stringify({ threadId, runId, code, stderr }));
}

export function turnsOf(threadId = "t1"): Turn[] {
  return getWorkspace().turns[threadId] ?? [];
}

export function lastTurn(threadId = "t1"): Turn {
  const turns = turnsOf(threadId);
  return turns[turns.length - 1];
}

export function threadOf(threadId = "t1"): Thread {
  return getWorkspace().threads.find((t) => t.id === threadId)!;
}
