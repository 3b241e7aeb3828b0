// The changes tab against a fake native side: the two lists and their letters, the discard
// question and what it sends, and the notes for folders that are not (readable) repositories.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { registerFrameServices } from "../shell/overlays";
import { resetRepositoryCalls } from "../shell/actions/repositoryActions";
import { getWorkspace, resetWorkspace, setWorkspace } from "../shell/workspace/store";
import { installFakeNative, NativeFailure, type FakeNative } from "../shell/testing/fakeNative";
import { ChangesView } from "./ChangesView";
import type { FileChange, RepoStatus } from "./types";

let bridge: FakeNative;
let questions: string[];
let answer: boolean;
let release: () => void;
const file = (path: string, x: string, y: string, added = 0): FileChange => ({ path, x, y, added, removed: 0, stagedAdded: 0, stagedRemoved: 0 });
const repo = (files: FileChange[]): RepoStatus => ({
  isRepo: true, root: "/r", branch: "main", upstream: null, ahead: 0, behind: 0, detached: false, noCommits: false,
  stashCount: 0, remoteUrl: null, github: null, files,
});

beforeEach(() => {
  resetWorkspace();
  resetRepositoryCalls();
  bridge = installFakeNative();
  bridge.handlers.git_diff = () => "";
  bridge.handlers.git_discard = () => null;
  questions = [];
  answer = true;
  release = registerFrameServices({
    confirmDialog: async (message) => {
      questions.push(message);
      return answer;
    },
  });
});
afterEach(() => {
  cleanup();
  release();
  bridge.restore();
});

function show(status: unknown) {
  bridge.handlers.git_status = () => status;
  if (status && typeof status === "object") setWorkspace({ git: { "/r": status as RepoStatus } });
  return render(<ChangesView cwd="/r" />);
}

const rows = (group: string) =>
  [...document.querySelectorAll(`.git-group[data-group="${group}"] .git-row`)].map((row) => `${row.querySelector(".st")?.textContent} ${row.getAttribute("data-path")}`);

describe("ChangesView", () => {
  it("lists a file changed in both places twice, an untracked file as U with its lines, a conflict as C", async () => {
    show(repo([file("both.ts", "M", "M"), file("notes.txt", "?", "?", 3), file("merge.ts", "U", "U")]));
    await waitFor(() => expect(rows("changes")).toHaveLength(3));
    expect(rows("staged")).toEqual(["M both.ts"]);
    expect(rows("changes")).toEqual(["M both.ts", "U notes.txt", "C merge.ts"]);
    expect(document.querySelector('.git-row[data-path="notes.txt"] .diff-add')?.textContent).toBe("+3");
  });

  it("lists a file the merge left in conflict once, under Changes, and shows its working-tree diff", async () => {
    const conflicts = [file("both-added.ts", "A", "A"), file("merge.ts", "U", "U"), file("gone.ts", "D", "U")];
    show(repo([file("resolved.ts", "M", " "), ...conflicts]));
    await waitFor(() => expect(rows("changes")).toHaveLength(3));
    expect(rows("staged")).toEqual(["M resolved.ts"]);
    expect(rows("changes")).toEqual(["C both-added.ts", "C merge.ts", "C gone.ts"]);
    fireEvent.click(document.querySelector('.git-group[data-group="changes"] .git-row[data-path="merge.ts"]')!);
    await waitFor(() => expect(bridge.callsOf("git_diff").map((call) => call.args)).toContainEqual({ cwd: "/r", path: "merge.ts", staged: false, untracked: false }));
  });

  it("asks before discarding one untracked file and sends it as untracked", async () => {
    show(repo([file("notes.txt", "?", "?"), file("a.ts", " ", "M")]));
    const row = await waitFor(() => document.querySelector('.git-row[data-path="notes.txt"] [data-action="discard"]')!);
    fireEvent.click(row);
    await waitFor(() => expect(bridge.callsOf("git_discard")).toHaveLength(1));
    expect(questions).toEqual(["Discard changes to notes.txt? Tracked files go back to the last commit. New files go to the Trash."]);
    expect(bridge.callsOf("git_discard")[0].args).toEqual({ cwd: "/r", tracked: [], untracked: ["notes.txt"] });
    await waitFor(() => expect(getWorkspace().toasts.map((t) => t.text)).toEqual(["Discarded notes.txt"]));
  });

  it("names three files by count, and a No sends nothing", async () => {
    show(repo([file("a.ts", " ", "M"), file("b.ts", "A", " "), file("c.ts", "?", "?"), file("d.ts", " ", "D")]));
    answer = false;
    fireEvent.click(await screen.findByText("Discard all"));
    await waitFor(() => expect(questions).toHaveLength(1));
    expect(questions[0]).toMatch(/^Discard changes to 3 files\?/);
    expect(bridge.callsOf("git_discard")).toHaveLength(0);
  });

  it.each<[string, unknown, string, string | undefined]>([
    ["a folder outside any repository", { isRepo: false, root: "", files: [] }, "Not a git repository", "Initialize repository"],
    ["a sub-folder of a repository", { isRepo: false, root: "/top", files: [] }, "This folder belongs to a parent repository", "Open repository root"],
    ["a clean tree", repo([]), "Working tree clean", undefined],
  ])("%s", async (_name, status, note, button) => {
    show(status);
    expect(await screen.findByText(note)).toBeTruthy();
    if (button) expect(screen.getByRole("button", { name: button })).toBeTruthy();
  });

  it("says why a repository it cannot read shows nothing, and offers no init", async () => {
    bridge.handlers.git_status = () => {
      throw new NativeFailure("fatal: detected dubious ownership in repository at '/r'");
    };
    render(<ChangesView cwd="/r" />);
    expect(await screen.findByText(/dubious ownership/)).toBeTruthy();
    expect(screen.queryByText("Reading the repository…")).toBeNull();
    expect(screen.queryByText("Initialize repository")).toBeNull();
  });
});
