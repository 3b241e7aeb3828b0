// Small workspaces for the frame's component tests, written as state.json text.

import type { Project, Thread } from "../records";
import { thread } from "./fixtures";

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
