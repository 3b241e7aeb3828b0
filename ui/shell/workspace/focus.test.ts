import { describe, expect, it } from "vitest";
import { focusHeader, focusMenuItems } from "./focus";

describe("focusHeader", () => {
  it.each<[Parameters<typeof focusHeader>[0], string]>([
    [{ thread: { status: "idle" }, shellMode: false }, "Start in"],
    [{ thread: { status: "idle" }, shellMode: true }, "Clear the shell draft to change focus"],
    [{ thread: { status: "running" }, shellMode: false }, "Finish this run and queue to change focus"],
    [{ thread: { status: "idle", queue: [{} as never] }, shellMode: false }, "Finish this run and queue to change focus"],
  ])("%j", (input, header) => expect(focusHeader(input)).toBe(header));
});

describe("focusMenuItems", () => {
  const project = { name: "shop", folders: [{ path: "web", kind: "Next.js" }, { path: "apps/web" }, { path: "api", kind: "Node.js" }] };
  const labels = (items: ReturnType<typeof focusMenuItems>) =>
    items.map((item) => ("header" in item ? `# ${item.header}` : "separator" in item ? "--" : `${item.checked ? "* " : ""}${item.label}${item.hint ? ` (${item.hint})` : ""}${item.disabled ? " [off]" : ""}`));

  it("offers the whole workspace under the project's name, then each folder by display name", () => {
    const items = focusMenuItems({ project, thread: { folder: "api", status: "idle" }, shellMode: false, choose: () => {}, openWorkspace: () => {} });
    expect(labels(items)).toEqual([
      "# Start in",
      "shop (Whole workspace)",
      "web (Next.js)",
      "apps/web (apps/web)",
      "* api (Node.js)",
      "--",
      "Shared notes…",
      "Manage subprojects…",
    ]);
  });

  it.each([
    ["running", { folder: undefined, status: "running" as const }, false],
    ["shell draft", { folder: undefined, status: "idle" as const }, true],
  ])("a %s thread sees the folders disabled and choosing does nothing", (_, thread, shellMode) => {
    const chosen: (string | undefined)[] = [];
    const items = focusMenuItems({ project, thread, shellMode, choose: (folder) => chosen.push(folder), openWorkspace: () => {} });
    const folders = items.filter((item) => "label" in item && !item.label.endsWith("…"));
    expect(folders.every((item) => "disabled" in item && item.disabled)).toBe(true);
    for (const item of folders) if ("onClick" in item) item.onClick?.();
    expect(chosen).toEqual([]);
  });

  it("without a thread nothing is checked and choosing passes the folder, or none for the workspace", () => {
    const chosen: (string | undefined)[] = [];
    const opened: boolean[] = [];
    const items = focusMenuItems({ project, shellMode: false, choose: (folder) => chosen.push(folder), openWorkspace: (notes) => opened.push(notes) });
    expect(items.some((item) => "checked" in item && item.checked)).toBe(false);
    for (const item of items) if ("onClick" in item) item.onClick?.();
    expect(chosen).toEqual([undefined, "web", "apps/web", "api"]);
    expect(opened).toEqual([true, false]);
  });
});
