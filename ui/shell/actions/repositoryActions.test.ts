import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { GitStatus } from "../native/nativeTypes";
import type { Project, Thread } from "../workspace/records";
import { openFileLink, previewFile, refreshGitStatus, refreshPullRequest, resetRepositoryCalls, selectRepository } from "./repositoryActions";
import { currentFolder, currentRepository, currentRoot, repositoryChoiceNeeded, tasksRunning } from "../workspace/selectors";
import { getWorkspace, resetWorkspace, setWorkspace } from "../workspace/store";
import { installFakeNative, NativeFailure, settle, type FakeNative } from "../testing/fakeNative";
import { thread } from "../testing/fixtures";

let bridge: FakeNative;

const project: Project = { id: "p1", name: "mono", path: "/mono", addedAt: 1, folders: [{ path: "web" }, { path: "svc/api" }] };
const status = (root: string, files: GitStatus["files"] = [], github = true): GitStatus => ({ root, files, github: github ? "o/r" : null });

beforeEach(() => {
  resetWorkspace();
  resetRepositoryCalls();
  bridge = installFakeNative();
});
afterEach(() => bridge.restore());

describe("selectors", () => {
  it.each<[string, Partial<Thread> | undefined, string | undefined, string | undefined]>([
    ["a thread in a workspace folder", { folder: "svc/api" }, "/mono/svc/api", "/mono"],
    ["a worktree thread", { folder: "web", worktree: { path: "/wt/x", branch: "x" } }, "/wt/x", "/wt/x"],
    ["a thread at the root", {}, "/mono", "/mono"],
    ["no thread, the selected project", undefined, "/mono", "/mono"],
  ])("root and folder of %s", (_case, change, root, folder) => {
    setWorkspace({ projects: [project], threads: change ? [thread(change)] : [], activeThreadId: change ? "t1" : undefined, activeProjectId: "p1" });
    expect(currentRoot(getWorkspace())).toBe(root);
    expect(currentFolder(getWorkspace())).toBe(folder);
  });

  it("uses the git top level of the root when it lies inside the current folder", () => {
    setWorkspace({ projects: [project], threads: [thread({ folder: "svc/api" })], activeThreadId: "t1" });
    setWorkspace({ git: { "/mono/svc/api": status("/mono/svc") } });
    expect(currentRepository(getWorkspace())).toBe("/mono/svc");
    setWorkspace({ git: { "/mono/svc/api": status("/") } });
    expect(currentRepository(getWorkspace())).toBe("/mono/svc/api");
    setWorkspace({ repository: "/mono/web" });
    expect(currentRepository(getWorkspace())).toBe("/mono/web");
  });

  it("asks for a repository in a multi-folder project only without a folder or worktree", () => {
    setWorkspace({ projects: [project], threads: [thread()], activeThreadId: "t1" });
    expect(repositoryChoiceNeeded(getWorkspace())).toBe(true);
    setWorkspace({ threads: [thread({ folder: "web" })] });
    expect(repositoryChoiceNeeded(getWorkspace())).toBe(false);
    setWorkspace({ repository: "" });
    expect(repositoryChoiceNeeded(getWorkspace())).toBe(true);
    setWorkspace({ threads: [thread({ worktree: { path: "/w", branch: "b" } })] });
    expect(repositoryChoiceNeeded(getWorkspace())).toBe(false);
  });

  it("counts running threads and active Superbuild runs as running tasks", () => {
    setWorkspace({ threads: [thread()], buildRuns: { p1: { status: "Done" } } });
    expect(tasksRunning(getWorkspace())).toBe(false);
    setWorkspace({ buildRuns: { p1: { status: "Stopping" } } });
    expect(tasksRunning(getWorkspace())).toBe(true);
  });
});

describe("git status and pull requests", () => {
  it("joins a second status request while one runs and ignores failures", async () => {
    let answer: (value: GitStatus) => void = () => undefined;
    bridge.handlers.git_status = () => new Promise((resolve) => (answer = resolve));
    const first = refreshGitStatus("/mono");
    expect(refreshGitStatus("/mono")).toBe(first);
    await settle();
    answer(status("/mono"));
    await first;
    expect(bridge.callsOf("git_status")).toHaveLength(1);
    expect(getWorkspace().git["/mono"]).toEqual(status("/mono"));
    bridge.handlers.git_status = () => {
      throw new NativeFailure("not a git repository");
    };
    await expect(refreshGitStatus("/mono")).resolves.toBeUndefined();
    expect(getWorkspace().git["/mono"]).toEqual(status("/mono"));
  });

  it("asks for a pull request only when signed in and the folder may be on GitHub", async () => {
    bridge.handlers.gh_pr_view = () => ({ number: 7 });
    await refreshPullRequest("/mono");
    expect(bridge.callsOf("gh_pr_view")).toHaveLength(0);
    setWorkspace({ gh: { installed: true, user: "me" }, git: { "/local": status("/local", [], false) } });
    await refreshPullRequest("/local");
    expect(bridge.callsOf("gh_pr_view")).toHaveLength(0);
    await refreshPullRequest("/mono");
    expect(getWorkspace().prs["/mono"]).toEqual({ number: 7 });
  });
});

describe("selectRepository", () => {
  beforeEach(() => {
    setWorkspace({ projects: [project], threads: [thread()], activeThreadId: "t1", diff: { kind: "preview", cwd: "/mono", path: "/mono/a" } });
  });
  it.each<[string, string, boolean]>([
    ["none", "", true],
    ["the current folder", "/mono", true],
    ["a workspace folder", "/mono/web", true],
    ["the git top level of a folder below it", "/mono/svc", true],
    ["a folder that is neither", "/mono/other", false],
    ["a folder outside", "/elsewhere", false],
  ])("accepts or refuses %s", (_case, folder, accepted) => {
    setWorkspace({ git: { "/mono/svc/api": status("/mono/svc") } });
    selectRepository(folder);
    expect(getWorkspace().repository).toBe(accepted ? folder : undefined);
    expect(getWorkspace().diff === undefined).toBe(accepted);
  });
});

describe("previewing a file", () => {
  beforeEach(() => {
    setWorkspace({ projects: [project], threads: [thread()], activeThreadId: "t1" });
  });

  it("shows an existing file in the files tab", async () => {
    bridge.handlers.fs_exists = () => [true, false];
    await previewFile("/mono", { path: "web/src/a.ts", line: 3 });
    expect(getWorkspace().diff).toEqual({ kind: "preview", cwd: "/mono", path: "/mono/web/src/a.ts", line: 3, column: undefined });
    expect(getWorkspace().ui).toMatchObject({ right: true, rightTab: "files" });
  });

  it.each<[string, string, () => unknown, string]>([
    ["outside the root", "../etc/passwd", () => [true, false], "This file is outside the open project"],
    ["missing", "gone.ts", () => [false, false], "gone.ts is no longer available. It may have been moved or deleted."],
    ["a folder", "web", () => [true, true], "web is a folder. Open it in Files."],
    ["failing to check", "a.ts", () => {
      throw new NativeFailure("permission denied");
    }, "Couldn’t check a.ts: permission denied"],
  ])("toasts a file %s", async (_case, path, answer, text) => {
    bridge.handlers.fs_exists = answer;
    await previewFile("/mono", { path });
    expect(getWorkspace().toasts.map((entry) => entry.text)).toEqual([text]);
    expect(getWorkspace().diff).toBeUndefined();
  });

  it("ignores an answer that arrives after another preview request", async () => {
    const answers: ((value: [boolean, boolean]) => void)[] = [];
    bridge.handlers.fs_exists = () => new Promise((resolve) => answers.push(resolve));
    const first = previewFile("/mono", { path: "a.ts" });
    const second = previewFile("/mono", { path: "b.ts" });
    await settle();
    answers[1]([true, false]);
    await second;
    answers[0]([true, false]);
    await first;
    expect(getWorkspace().diff).toMatchObject({ path: "/mono/b.ts" });
  });

  it("opens a changed file linked from a message as a diff while the git panel shows", async () => {
    setWorkspace({ ui: { ...getWorkspace().ui, right: true, rightTab: "changes" } });
    bridge.handlers.git_status = () => status("/mono", [{ path: "web/a.ts", x: " ", y: "M" }, { path: "new.ts", x: "?", y: "?" }]);
    bridge.handlers.fs_exists = () => [true, false];
    await openFileLink("/mono", "web/a.ts");
    expect(getWorkspace().diff).toEqual({ kind: "file", cwd: "/mono", path: "web/a.ts", staged: false, untracked: false });
    await openFileLink("/mono", "new.ts");
    expect(getWorkspace().diff).toMatchObject({ path: "new.ts", untracked: true });
    await openFileLink("/mono", "web/clean.ts");
    expect(getWorkspace().diff).toMatchObject({ kind: "preview", path: "/mono/web/clean.ts" });
  });
});
