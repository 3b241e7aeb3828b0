// Small workspaces for the frame's component tests, written as state.json text.

import type { Project, Thread } from "../records";

export function makeThread(id: string, patch: Partial<Thread> = {}): Thread {
  return {
    id,
    projectId: "p1",
    title: id,
    createdAt: 1,
    updatedAt: 1,
    provider: "claude",
    model: "opus",
    effort: "",
    access: "auto",
    sessions: {},
    status: "idle",
    ...patch,
  };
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
