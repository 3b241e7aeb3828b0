// The toolbar and the commit dialog against a fake native side: the actions menu's entries,
// switching to a pull request from the switcher, and a commit whose push is rejected.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setKeyPlatform } from "../shell/keys";
import { registerFrameServices, type MenuItem } from "../shell/overlays";
import { resetRepositoryCalls } from "../shell/actions/repositoryActions";
import { getWorkspace, resetWorkspace, setWorkspace } from "../shell/workspace/store";
import { installFakeNative, NativeFailure, type FakeNative } from "../shell/testing/fakeNative";
import { CommitDialog } from "./Dialogs";
import { BranchChip, GitActions } from "./Toolbar";
import type { FileChange, RepoStatus } from "./types";

let bridge: FakeNative;
let menu: MenuItem[];
let release: () => void;
const file = (path: string, x: string, y: string): FileChange => ({ path, x, y, added: 1, removed: 0, stagedAdded: 0, stagedRemoved: 0 });
const repo = (change: Partial<RepoStatus> = {}): RepoStatus => ({
  isRepo: true, root: "/r", branch: "feature/x", upstream: "origin/feature/x", ahead: 0, behind: 0, detached: false,
  noCommits: false, stashCount: 0, remoteUrl: "https://github.com/o/r.git", github: "o/r", files: [], ...change,
});
const toasts = () => getWorkspace().toasts.map((entry) => `${entry.kind}: ${entry.text}`);

beforeEach(() => {
  setKeyPlatform("linux");
  resetWorkspace();
  resetRepositoryCalls();
  bridge = installFakeNative();
  menu = [];
  release = registerFrameServices({ openMenuAt: (_element, items) => void (menu = items) });
});
afterEach(() => {
  cleanup();
  release();
  bridge.restore();
});

function show(status: RepoStatus, node: React.ReactElement) {
  bridge.handlers.git_status = () => getWorkspace().git["/r"];
  setWorkspace({ git: { "/r": status }, gh: { installed: true, user: "me" } });
  return render(node);
}

const entry = (label: string) => menu.find((item) => "label" in item && item.label === label) as { disabled?: boolean } | undefined;

describe("GitActions", () => {
  it.each<[string, Partial<RepoStatus>, Record<string, boolean | undefined>]>([
    ["two stash entries", { stashCount: 2 }, { "Pop stash (2)": false, "Stash changes": true, "Publish to GitHub…": undefined }],
    ["no stash, a changed file", { files: [file("a", " ", "M")] }, { "Pop stash": true, "Stash changes": false, "Commit…": false }],
    ["no remote", { remoteUrl: null, github: null, upstream: null }, { "Push": true, "Fetch": true, "Publish to GitHub…": false, "Open on GitHub": undefined }],
  ])("menu with %s", (_name, change, expected) => {
    show(repo(change), <GitActions cwd="/r" />);
    fireEvent.click(screen.getByRole("button", { name: "Git actions" }));
    for (const [label, disabled] of Object.entries(expected)) {
      if (disabled === undefined) expect(entry(label), label).toBeUndefined();
      else expect(!!entry(label)?.disabled, label).toBe(disabled);
    }
  });

  it("offers the merge of an open pull request, and only opening a merged one", () => {
    setWorkspace({ prs: { "/r": { number: 7, title: "T", url: "u", state: "MERGED" } } });
    show(repo(), <GitActions cwd="/r" />);
    fireEvent.click(screen.getByRole("button", { name: "Git actions" }));
    expect(entry("Open PR #7")).toBeTruthy();
    expect(entry("Squash & merge PR…")).toBeUndefined();
    expect(entry("Create pull request…")).toBeUndefined();
  });
});

describe("BranchSwitcher", () => {
  it("checks out a pull request by number and names it without the number", async () => {
    bridge.handlers.git_branches = () => [{ name: "feature/x", remote: false, current: true, upstream: null, date: "now", subject: "s" }];
    bridge.handlers.gh_pr_list = () => [{ number: 12, title: "Fix login", author: { login: "octo" } }];
    bridge.handlers.gh_pr_checkout = () => null;
    bridge.handlers.gh_pr_view = () => null;
    show(repo({ detached: true }), <BranchChip cwd="/r" />);
    expect(screen.getByText("detached")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Switch branch"));
    fireEvent.click(await screen.findByText("#12 Fix login"));
    await waitFor(() => expect(toasts()).toEqual(["success: Switched to Fix login"]));
    expect(bridge.callsOf("gh_pr_checkout")[0].args).toEqual({ cwd: "/r", number: 12 });
  });

  it("lists the pull requests once the GitHub sign-in is known, when it opened before", async () => {
    bridge.handlers.git_branches = () => [{ name: "feature/x", remote: false, current: true, upstream: null, date: "now", subject: "s" }];
    bridge.handlers.gh_pr_list = () => [{ number: 12, title: "Fix login", author: { login: "octo" } }];
    show(repo(), <BranchChip cwd="/r" />);
    act(() => setWorkspace({ gh: undefined }));
    fireEvent.click(screen.getByTitle("Switch branch"));
    expect(await screen.findByText("feature/x")).toBeTruthy();
    expect(bridge.callsOf("gh_pr_list")).toHaveLength(0);
    act(() => setWorkspace({ gh: { installed: true, user: "me" } }));
    expect(await screen.findByText("#12 Fix login")).toBeTruthy();
  });
});

describe("CommitDialog", () => {
  it("keeps the dialog and the commit when the push is rejected", async () => {
    bridge.handlers.git_stage = () => null;
    bridge.handlers.git_commit = () => "ok";
    bridge.handlers.gh_pr_view = () => null;
    bridge.handlers.git_push = () => {
      throw new NativeFailure(" ! [rejected]        feature/x -> feature/x (fetch first)\nhint: pull first");
    };
    setWorkspace({ dialog: { kind: "commit", cwd: "/r", then: "push" } });
    show(repo({ files: [file("a", " ", "M")] }), <CommitDialog dialog={{ kind: "commit", cwd: "/r", then: "push" }} />);
    expect(screen.getByText("Commit only")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Describe what changed"), { target: { value: "  Tidy up  " } });
    await act(async () => {
      fireEvent.keyDown(screen.getByPlaceholderText("Describe what changed"), { key: "Enter", ctrlKey: true });
    });
    await waitFor(() => expect(toasts()).toEqual(["success: Committed", "error: Push failed: ! [rejected]        feature/x -> feature/x (fetch first)"]));
    expect(bridge.callsOf("git_commit")[0].args).toEqual({ cwd: "/r", message: "Tidy up", amend: false });
    expect(getWorkspace().dialog).toEqual({ kind: "commit", cwd: "/r", then: "push" });
  });

  it("commits only, with a remote not on GitHub, even when asked for a pull request", () => {
    show(repo({ github: null, remoteUrl: "/srv/r.git", files: [file("a", "M", " "), file("b", " ", "M")] }), <CommitDialog dialog={{ kind: "commit", cwd: "/r", then: "pr" }} />);
    expect(screen.getAllByRole("button").map((button) => button.textContent?.trim()).filter((text) => text?.startsWith("Commit"))).toEqual(["Commit Ctrl+Enter"]);
    expect(screen.getByText(/staged only/)).toBeTruthy();
  });
});
