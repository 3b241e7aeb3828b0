// Saved Superbuilds: the checks as a table, starting and stopping a run through the faked wire
// with its events delivered through the real channel, and drafting with bad model answers.

import { afterEach, describe, expect, it } from "vitest";
import { getWorkspace, setWorkspace } from "../../shell/workspace/store";
import { NativeFailure } from "../../shell/testing/fakeNative";
import type { Project, Superbuild, Thread } from "../../shell/workspace/records";
import { emitExit, emitLine, project, settle, startWorld, stopWorld, thread, type World } from "../../agents/run/runtimeCases";
import { draftInstruction, draftSuperbuild, projectRun, runFolder, startSuperbuild, stopSuperbuild, TEXTS, validateSuperbuild } from "./superbuilds";
import { provideRuntimeServices } from "../../agents/services";

// The helper model is the agent area's, registered as the entry registers it.
provideRuntimeServices();

const build = (fields: Partial<Superbuild> = {}): Superbuild => ({ id: "b1", name: "Deploy", script: "npm run deploy", ...fields });

describe("validateSuperbuild", () => {
  const list = [build({ id: "other", name: "deploy", folder: "web" }), build({ id: "root", name: "Ship" })];
  it.each<[string, Partial<Superbuild>, string | undefined]>([
    ["a plain build", {}, undefined],
    ["a name of 52 characters after trimming", { name: `  ${"n".repeat(52)}  ` }, undefined],
    ["a name of 53 characters", { name: "n".repeat(53) }, TEXTS.name],
    ["a blank name", { name: "   " }, TEXTS.name],
    ["Deploy beside deploy in the same folder", { folder: "web" }, TEXTS.nameTaken],
    ["the same name in another folder", { name: "Deploy", folder: "api" }, undefined],
    ["a name taken at the root, any case", { name: " SHIP " }, TEXTS.nameTaken],
    ["its own saved name", { id: "root", name: "Ship" }, undefined],
    ["a blank script", { script: " \n\t" }, TEXTS.noScript],
    ["20,000 characters", { script: "x".repeat(20_000) }, undefined],
    ["20,001 characters", { script: "x".repeat(20_001) }, TEXTS.plainScript],
    ["CR LF line ends", { script: "npm ci\r\nnpm test" }, TEXTS.plainScript],
    ["a tab and a line feed", { script: "npm ci\n\tnpm test" }, undefined],
    ["an escape character", { script: "echo \u001b[31m" }, TEXTS.plainScript],
    ["DEL", { script: "echo \u007f" }, TEXTS.plainScript],
    ["a right-to-left override", { script: "echo \u202e" }, TEXTS.plainScript],
    ["a first-strong isolate", { script: "echo \u2068x" }, TEXTS.plainScript],
    ["the name fails before the script", { name: "n".repeat(53), script: "a\tb\u202e" }, TEXTS.name],
  ])("%s", (_name, fields, text) => expect(validateSuperbuild(build(fields), list)).toBe(text));
});

describe("runFolder", () => {
  const p = project({ path: "/work/app", folders: [{ path: "web" }] });
  it.each<[string, Thread | undefined, Partial<Superbuild>, string | undefined, string | undefined]>([
    ["a thread in a folder", thread({ folder: "web" }), {}, undefined, "/work/app/web"],
    ["a workspace-wide build from a thread in a folder", thread({ folder: "web" }), { workspace: true }, undefined, "/work/app"],
    ["a worktree thread", thread({ folder: "web", worktree: { path: "/wt/app-x", branch: "x" } }), {}, undefined, "/wt/app-x"],
    ["no thread, a folder", undefined, {}, "web", "/work/app/web"],
    ["no thread, a workspace-wide build", undefined, { workspace: true }, "web", "/work/app"],
    ["no thread, an invalid folder", undefined, {}, "../x", undefined],
  ])("%s", (_name, t, fields, folder, out) => expect(runFolder(p, t, build(fields), folder)).toBe(out));
});

describe("starting and stopping", () => {
  let world: World;
  afterEach(() => stopWorld(world));

  const start = (fields: { project?: Partial<Project>; thread?: Partial<Thread> } = {}) => {
    const p = project({ folders: [{ path: "web" }], superbuilds: [build({ folder: "web", targets: ["api"] }), build({ id: "b2", name: "All", workspace: true })], ...fields.project });
    const t = thread({ folder: "web", ...fields.thread });
    world = startWorld({ projects: [p], threads: [t] });
    return { p, t };
  };

  it("records the run and sends the request the runner expects", () => {
    const { p, t } = start();
    expect(startSuperbuild(p, t, p.superbuilds![0])).toBeUndefined();
    const run = projectRun("p1")!;
    expect(run).toMatchObject({ cwd: "/work/app/web", name: "Deploy", output: "", status: "Running" });
    expect(world.sent()).toEqual([
      { threadId: "build:p1", runId: run.id, provider: "superbuild", cwd: "/work/app/web", prompt: "npm run deploy", access: "auto", deploymentTargets: ["api"], workspace: { root: "/work/app", folder: "web" } },
    ]);
  });

  it("a workspace-wide build and a worktree thread send no workspace focus", () => {
    const { p, t } = start({ thread: { worktree: { path: "/wt/x", branch: "x" } } });
    expect(startSuperbuild(p, t, p.superbuilds![1])).toBeUndefined();
    expect(world.sent()[0]).toMatchObject({ cwd: "/wt/x", deploymentTargets: [] });
    expect(world.sent()[0].workspace).toBeUndefined();
  });

  it.each<[string, (p: Project, t: Thread) => [Project, Thread | undefined, Superbuild, string?], string]>([
    ["an invalid build", (p, t) => [p, t, build({ name: "" })], TEXTS.name],
    ["another project is current", (p, t) => [{ ...p, path: "/elsewhere" }, t, p.superbuilds![0]], TEXTS.targetChanged],
    ["the active thread changed", (p) => [p, undefined, p.superbuilds![0]], TEXTS.targetChanged],
    ["a folder with a thread", (p, t) => [p, t, p.superbuilds![0], "web"], TEXTS.checkFolder],
    ["a build of another folder", (p, t) => [p, t, build({ id: "b9", name: "Api", folder: "api" })], TEXTS.checkFolder],
  ])("refuses %s", (_name, args, text) => {
    const { p, t } = start();
    expect(startSuperbuild(...args(p, t))).toBe(text);
    expect(world.sent()).toEqual([]);
    expect(projectRun("p1")).toBeUndefined();
  });

  it("refuses when the thread moved to another folder since the view drew it", () => {
    const { p, t } = start();
    setWorkspace({ threads: [{ ...t, folder: undefined }] });
    expect(startSuperbuild(p, t, p.superbuilds![0])).toBe(TEXTS.folderChanged);
  });

  it("without a thread: only a folder of the project", () => {
    const { p } = start();
    setWorkspace({ activeThreadId: undefined, activeProjectId: "p1" });
    expect(startSuperbuild(p, undefined, p.superbuilds![0], "docs")).toBe(TEXTS.checkFolder);
    expect(startSuperbuild(p, undefined, p.superbuilds![0], "web")).toBeUndefined();
    expect(world.sent()[0].cwd).toBe("/work/app/web");
  });

  it("a second start is refused while the first runs; output and exit reach only the current run", async () => {
    const { p, t } = start();
    expect(startSuperbuild(p, t, p.superbuilds![0])).toBeUndefined();
    expect(startSuperbuild(p, t, p.superbuilds![1])).toBe(TEXTS.running);
    const id = projectRun("p1")!.id;
    emitLine("build:p1", id, "step 1\n");
    emitLine("build:p1", "old-run", "stale\n");
    emitLine("build:p1", id, "step 2\n");
    await settle();
    emitExit("build:p1", "old-run", 0);
    emitExit("build:p1", id, 0);
    await settle();
    expect(projectRun("p1")).toMatchObject({ status: "Succeeded", code: 0, output: "step 1\nstep 2\n" });
    // Ended: a new run may start.
    expect(startSuperbuild(p, t, p.superbuilds![0])).toBeUndefined();
  });

  it.each([
    ["no output", [], "boom"],
    ["output ending in a line break", ["step 1\n"], "step 1\nboom"],
    ["output ending mid-line", ["step 1\n", "50%"], "step 1\n50%\nboom"],
  ])("a failed run keeps its code and error output on a line of its own: %s", async (_, chunks, output) => {
    const { p, t } = start();
    startSuperbuild(p, t, p.superbuilds![0]);
    const id = projectRun("p1")!.id;
    for (const chunk of chunks) emitLine("build:p1", id, chunk);
    await settle();
    emitExit("build:p1", id, 2, "boom");
    await settle();
    expect(projectRun("p1")).toMatchObject({ status: "Failed", code: 2, output });
  });

  it("agent_send failing ends the run as failed with its text", async () => {
    const { p, t } = start();
    world.bridge.handlers.agent_send = () => {
      throw new NativeFailure("Cannot deploy api. Choose a folder inside this workspace");
    };
    expect(startSuperbuild(p, t, p.superbuilds![0])).toBeUndefined();
    await settle();
    expect(projectRun("p1")).toMatchObject({ status: "Failed", code: 1, output: "Cannot deploy api. Choose a folder inside this workspace" });
  });

  it("stop: Running → Stopping → Stopped when the exit arrives", async () => {
    const { p, t } = start();
    startSuperbuild(p, t, p.superbuilds![0]);
    const id = projectRun("p1")!.id;
    const stopping = stopSuperbuild("p1");
    expect(projectRun("p1")!.status).toBe("Stopping");
    await stopping;
    expect(world.bridge.callsOf("agent_stop").map((call) => call.args)).toEqual([{ threadId: "build:p1", runId: id }]);
    expect(projectRun("p1")!.status).toBe("Stopping");
    emitExit("build:p1", id, null);
    await settle();
    expect(projectRun("p1")).toMatchObject({ status: "Stopped", code: null });
  });

  it("a stop the native side does not find, or that fails, returns the run to Running", async () => {
    const { p, t } = start();
    startSuperbuild(p, t, p.superbuilds![0]);
    world.bridge.handlers.agent_stop = () => false;
    await stopSuperbuild("p1");
    expect(projectRun("p1")!.status).toBe("Running");
    world.bridge.handlers.agent_stop = () => {
      throw new NativeFailure("registry gone");
    };
    await stopSuperbuild("p1");
    expect(projectRun("p1")!.status).toBe("Running");
    expect(getWorkspace().toasts.map((entry) => entry.text)).toEqual(["Couldn't stop Superbuild: registry gone"]);
  });

  it("only a running run is stopped", async () => {
    const { p, t } = start();
    startSuperbuild(p, t, p.superbuilds![0]);
    const first = stopSuperbuild("p1");
    await stopSuperbuild("p1");
    await first;
    expect(world.bridge.callsOf("agent_stop")).toHaveLength(1);
  });
});

describe("draftSuperbuild", () => {
  let world: World;
  afterEach(() => stopWorld(world));

  const listing = [
    { name: "package.json", isDir: false, ignored: false },
    { name: "pnpm-lock.yaml", isDir: false, ignored: false },
    { name: "Cargo.lock", isDir: false, ignored: false },
    { name: "WRANGLER.TOML", isDir: false, ignored: false },
    { name: "secret.lock", isDir: false, ignored: true },
    { name: "Makefile", isDir: true, ignored: false },
    { name: "README.md", isDir: false, ignored: false },
  ];

  it.each<[string, string, { script: string } | { error: string }]>([
    ["a plain answer", '{"script": "npm ci\\r\\nnpx wrangler deploy\\n"}', { script: "npm ci\nnpx wrangler deploy" }],
    ["a fenced answer", '```json\n{"script": "vercel --prod"}\n```', { script: "vercel --prod" }],
    ["an answer that is a list", '["npm ci"]', { error: TEXTS.noDraft }],
    ["an answer that is a text", '"npm ci"', { error: TEXTS.noDraft }],
    ["a script in a fence of its own", '{"script": "```bash\\nnpm ci\\n```"}', { error: TEXTS.noDraft }],
    ["a blank script", '{"script": "  "}', { error: TEXTS.noDraft }],
    ["no JSON at all", "Sure! Run npm ci.", { error: "The agent didn’t return valid JSON. Try again or choose another model." }],
  ])("%s", async (_name, answer, result) => {
    world = startWorld({}, false);
    world.bridge.handlers.fs_list = () => listing;
    world.bridge.handlers.agent_oneshot = () => answer;
    const drafted = draftSuperbuild("/work/app", "Deploy the worker", "Deploy");
    if ("script" in result) await expect(drafted).resolves.toBe(result.script);
    else await expect(drafted).rejects.toThrow(result.error);
  });

  it("sends the goal, the name and the configuration file names, never their contents", async () => {
    world = startWorld({}, false);
    world.bridge.handlers.fs_list = () => listing;
    world.bridge.handlers.agent_oneshot = () => '{"script":"make deploy"}';
    await draftSuperbuild("/work/app", "Ship <it>", "Deploy");
    const call = world.bridge.callsOf("agent_oneshot")[0].args as { prompt: string; input: string };
    expect(call.prompt.startsWith(draftInstruction())).toBe(true);
    expect(call.prompt).toContain("a short Bash 5 script for Linux with GNU tools using one step per line");
    expect(JSON.parse(call.input)).toEqual({ name: "Deploy", goal: "Ship <it>", configs: ["package.json", "pnpm-lock.yaml", "Cargo.lock", "WRANGLER.TOML"] });
    expect(world.bridge.callsOf("fs_list")[0].args).toEqual({ root: "/work/app", dir: "/work/app", showIgnored: false, folders: null });
  });

  it("a failed listing sends no names", async () => {
    world = startWorld({}, false);
    world.bridge.handlers.fs_list = () => {
      throw new NativeFailure("No such file or directory (os error 2)");
    };
    world.bridge.handlers.agent_oneshot = () => '{"script":"make deploy"}';
    await expect(draftSuperbuild("/gone", "x", "y")).resolves.toBe("make deploy");
    expect(JSON.parse((world.bridge.callsOf("agent_oneshot")[0].args as { input: string }).input).configs).toEqual([]);
  });
});
