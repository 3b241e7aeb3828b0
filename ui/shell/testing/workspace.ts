// Small workspaces for the frame's component tests, written as state.json text.

import type { Project, Thread } from "../workspace/records";
import { thread } from "./fixtures";
import { resetCloseGuard } from "../closeGuard";
import { resetEventChannel } from "../native/events";
import { resetSaveScheduler } from "../workspace/persist";
import { resetSlots } from "../slots";
import { resetWorkspace } from "../workspace/store";
import { resetToolCheck } from "../native/toolCheck";

export function makeThread(id: string, patch: Partial<Thread> = {}): Thread {
  return thread({ id, title: id, ...patch });
}

export function makeProject(id: string, patch: Partial<Project> = {}): Project {
  return { id, name: id, path: `/work/${id}`, addedAt: 1, ...patch };
}

export function stateText(projects: Project[], threads: Thread[], extra: Record<string, unknown> = {}): string {
  return JSON.stringify({ v: 5, projects, threads, ...extra });
}

import { installFakeNative, type FakeNative } from "./fakeNative";

/** The fake native side with what the frame asks for at start: tools, applications, folders. */
export function installFrameNative(files: Record<string, string> = {}): FakeNative {
  const bridge = installFakeNative(files);
  bridge.handlers.env_check = () => [];
  bridge.handlers.list_apps = () => [[], []];
  bridge.handlers.fs_exists = () => [true, true];
  return bridge;
}

/** Puts back everything a mounted frame changed: the save scheduler, the store, the slots, the
 * event channel, the close guard and the tool check. */
export function resetFrame(): void {
  resetSaveScheduler();
  resetWorkspace();
  resetSlots();
  resetEventChannel();
  resetCloseGuard();
  resetToolCheck();
}
