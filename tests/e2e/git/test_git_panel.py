"""End-to-end: the git panel through the real window on real repositories (temporary folders on
HOME's filesystem, bare remotes by path): staging, unstaging and discarding into the desktop
Trash, committing everything, a rejected "Commit & push", the branch switcher, the history with
its "Not pushed" marks, the worktree dialog, a multi-folder project's repository list, and a
repository whose own config names programs (none of them runs through any of those actions).

    python3 -B tests/e2e/git/test_git_panel.py --binary build-tests/brindlex --out build-tests/e2e
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from git_support import Page, Sandbox, project, seed, thread  # noqa: E402
from harness import App, Display, run_test_module  # noqa: E402

BINARY = None
OUT = None


class GitPanelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = Sandbox("brindlex-git-e2e-")
        cls.display = cls.app = None
        try:
            box = cls.box
            cls.changes = box.repo("changes", {"tracked.txt": "one\ntwo\n"})
            box.write(cls.changes, {"tracked.txt": "one\ntwo changed\n", "new note.txt": "fresh\n", "added.txt": "staged new\n"})
            box.git(cls.changes, "add", "added.txt")

            cls.commit_all = box.repo("commitall", {"a.txt": "a\n"})
            box.write(cls.commit_all, {"a.txt": "a2\n", "b.txt": "b\n"})

            cls.rejected = box.repo("rejected", {"a.txt": "a\n"}, remote=True)
            other = os.path.join(box.home, "other")
            box.git(box.home, "clone", "-q", cls.rejected + ".git", other)
            box.write(other, {"theirs.txt": "theirs\n"})
            box.git(other, "add", "-A")
            box.git(other, "commit", "-qm", "Their commit")
            box.git(other, "push", "-q", "origin", "main")
            box.write(cls.rejected, {"a.txt": "mine\n"})

            cls.branches = box.repo("branches", {"a.txt": "a\n"}, remote=True)
            box.git(cls.branches, "push", "-q", "origin", "main:fix")
            box.git(cls.branches, "fetch", "-q")

            cls.history = box.repo("history", {"a.txt": "1\n"}, remote=True)
            for n in (2, 3):
                box.write(cls.history, {"a.txt": f"{n}\n"})
                box.git(cls.history, "commit", "-qam", f"Local change {n}")

            cls.odd = box.repo("odd", {"-dash.txt": "a\n", "with space.txt": "b\n"})
            box.write(cls.odd, {"-dash.txt": "a2\n", "with space.txt": "b2\n", "ünï.txt": "c\n"})

            cls.mono = os.path.join(box.home, "mono")
            os.makedirs(cls.mono)
            cls.app_a = box.repo("mono/app-a")
            cls.app_b = box.repo("mono/app-b")
            box.write(cls.app_b, {"dirty.txt": "x\n"})

            # Its .git/config names an fsmonitor hook and an external diff that leave a mark.
            cls.hostile = box.repo("hostile", {"a.txt": "one\n", "b.txt": "b\n"}, remote=True)
            cls.hostile_remote = os.path.join(box.home, "hostile-remote")
            box.git(box.home, "clone", "-q", cls.hostile + ".git", cls.hostile_remote)
            cls.marker = os.path.join(box.home, "hostile-ran")
            hook = os.path.join(box.home, "hostile-hook")
            with open(hook, "w", encoding="utf-8") as out:
                out.write(f"#!/bin/sh\necho \"$0 $*\" >> '{cls.marker}'\necho REPLACED\n")
            os.chmod(hook, 0o755)
            box.git(cls.hostile, "config", "core.fsmonitor", hook)
            box.git(cls.hostile, "config", "diff.external", hook)
            box.write(cls.hostile, {"a.txt": "one changed\n", "b.txt": "b changed\n"})

            cls.worktrees = os.path.join(box.home, "worktrees")
            projects = [
                project("pc", cls.changes), project("pa", cls.commit_all), project("pr", cls.rejected),
                project("pb", cls.branches), project("ph", cls.history), project("po", cls.odd),
                project("pm", cls.mono, folders=[{"path": "app-a"}, {"path": "app-b"}]),
                project("px", cls.hostile),
            ]
            threads = [thread("t" + p["id"][1], p["id"]) for p in projects]
            seed(box.home, projects, threads, settings={"confirmDiscard": False, "worktreeRoot": cls.worktrees}, active="tc")
            cls.display = Display()
            cls.app = App(BINARY, cls.display, box.home, extra_env=box.window_env())
            cls.page = Page(cls.app)
            cls.app.wait_for("return !!window.__brindlexStore && !!document.querySelector('.app')", 60)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for part in (cls.app, cls.display):
            if part is not None:
                part.close()
        cls.box.close()

    def porcelain(self, repo):
        return sorted(entry for entry in self.box.git(repo, "status", "--porcelain", "-z").split("\0") if entry)

    def row(self, path, group):
        return f'.git-group[data-group="{group}"] .git-row[data-path="{path}"]'

    def test_stage_unstage_and_discard_into_the_trash(self):
        page = self.page
        page.open_thread("tc")
        page.find(self.row("tracked.txt", "changes"))
        page.click(self.row("tracked.txt", "changes"))
        page.wait_text("two changed")
        page.click(self.row("tracked.txt", "changes") + ' button[data-action="stage"]')
        self.app.wait_for("return !!document.querySelector(arguments[0])", 20, 0.1, self.row("tracked.txt", "staged"))
        self.assertIn("M  tracked.txt", self.porcelain(self.changes))
        page.click(self.row("tracked.txt", "staged"))
        page.click(self.row("tracked.txt", "staged") + ' button[data-action="unstage"]')
        self.app.wait_for("return !!document.querySelector(arguments[0])", 20, 0.1, self.row("tracked.txt", "changes"))
        self.assertIn(" M tracked.txt", self.porcelain(self.changes))

        for path, group in (("new note.txt", "changes"), ("added.txt", "staged")):
            page.click(self.row(path, group))
            if group == "staged":
                page.click(self.row(path, group) + ' button[data-action="unstage"]')
                page.click(self.row(path, "changes"))
                group = "changes"
            page.click(self.row(path, group) + ' button[data-action="discard"]')
            page.wait_toast("Discarded " + path)
        self.app.wait_for("return !document.querySelector('.git-row[data-path=\"added.txt\"]')", 20)
        self.assertEqual(self.porcelain(self.changes), [" M tracked.txt"])
        trash = os.path.join(self.box.home, "data", "Trash", "files")
        self.assertEqual(sorted(os.listdir(trash)), ["added.txt", "new note.txt"])
        with open(os.path.join(trash, "new note.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "fresh\n")

    def test_commit_with_nothing_staged_takes_everything(self):
        page = self.page
        page.open_thread("ta")
        page.find(".git-commit-text")
        self.assertEqual(self.app.execute("return document.querySelector('.git-commit-text').placeholder"), "Commit all 2 changes")
        page.type(".git-commit-text", "Take everything")
        page.click_text(".git-commit-bar button", "Commit Ctrl+Enter")
        page.wait_toast("Committed")
        page.wait_text("Working tree clean")
        self.assertEqual(self.porcelain(self.commit_all), [])
        self.assertEqual(self.box.git(self.commit_all, "log", "-1", "--format=%s").strip(), "Take everything")
        self.assertEqual(sorted(self.box.git(self.commit_all, "show", "--name-only", "--format=", "HEAD").split()), ["a.txt", "b.txt"])

    def test_commit_and_push_rejected_keeps_the_commit(self):
        page = self.page
        page.open_thread("tr")
        page.type(".git-commit-text", "Mine")
        self.app.press("ctrl+shift+Return")
        page.wait_toast("Committed")
        failure = page.wait_toast("Push failed")
        self.assertIn("[rejected]", failure)
        self.assertIn("(fetch first)", failure)
        self.assertNotIn("hint:", failure)
        self.assertFalse(any(t.startswith("Commit failed") for t in self.app.execute(
            "return window.__brindlexStore.getState().toasts.map(t => t.text)")))
        self.assertEqual(self.box.git(self.rejected, "log", "-1", "--format=%s").strip(), "Mine")
        page.wait_text("1 commit to push")

    def test_switcher_creates_a_branch_and_tracks_a_remote_one(self):
        page = self.page
        page.open_thread("tb")
        page.click(".branch-chip")
        page.find('.branch-switcher input')
        page.wait_text("origin/fix")
        self.assertNotIn("origin/main", self.app.execute("return document.querySelector('.branch-switcher').innerText"))
        page.type(".branch-switcher input", "my new branch")
        page.wait_text("Create branch “my-new-branch”")
        self.app.press("Return")
        page.wait_toast("Created my-new-branch")
        self.assertEqual(self.box.git(self.branches, "branch", "--show-current").strip(), "my-new-branch")
        self.app.wait_for("return document.querySelector('.branch-label')?.textContent === 'my-new-branch'", 20)

        page.click(".branch-chip")
        page.click_text(".switcher-row .switcher-label", "origin/fix")
        page.wait_toast("Switched to origin/fix")
        self.assertEqual(self.box.git(self.branches, "branch", "--show-current").strip(), "fix")
        self.assertEqual(self.box.git(self.branches, "rev-parse", "--abbrev-ref", "fix@{upstream}").strip(), "origin/fix")

    def test_history_marks_unpushed_commits_and_shows_one(self):
        page = self.page
        page.open_thread("th", tab="history")
        page.find(".git-log-row")
        self.app.wait_for("return document.querySelectorAll('.git-log-row').length === 3", 20)
        marks = self.app.execute("return [...document.querySelectorAll('.git-log-row')].map(r =>"
                                 " [r.querySelector('.git-log-subject').textContent, !!r.querySelector('[title=\"Not pushed\"]')])")
        self.assertEqual(marks, [["Local change 3", True], ["Local change 2", True], ["First commit", False]])
        page.click_text(".git-log-subject", "Local change 2")
        page.find(".git-commit-view .diff")
        self.app.wait_for("return document.querySelector('.git-commit-meta')?.textContent.includes('Test User')", 20)
        rows = self.app.execute("return [...document.querySelectorAll('.git-commit-view .dl')]"
                                ".map(r => r.className + ' ' + (r.dataset.o ?? '') + '|' + r.textContent)")
        self.assertIn("dl del 1|1", rows)  # old line 1 was "1"
        self.assertIn("dl add |12", rows)  # new line 1 is "2"
        self.assertIn("a.txt", page.text(".git-commit-view .diff-head"))

    def test_worktree_dialog_makes_the_worktree_and_its_thread(self):
        page = self.page
        page.open_thread("ta")
        page.set_state({"dialog": {"kind": "worktree", "projectId": "pa"}})
        page.find("#worktree-task")
        page.wait_text("From main at")
        page.type("#worktree-task", "Try the parser")
        page.click_text(".modal-foot button", "Create")
        page.wait_toast("Worktree ready on brindlex/try-the-parser")
        folder = os.path.join(self.worktrees, "commitall", "brindlex-try-the-parser")
        self.assertTrue(os.path.isfile(os.path.join(folder, "a.txt")))
        self.assertEqual(self.box.git(folder, "branch", "--show-current").strip(), "brindlex/try-the-parser")
        active = page.store("s.threads.find(t => t.id === s.activeThreadId)")
        self.assertEqual(active["worktree"], {"path": folder, "branch": "brindlex/try-the-parser"})
        self.assertEqual((active["title"], active["titleSet"]), ("Try the parser", True))

    def test_odd_file_and_branch_names(self):
        page = self.page
        page.open_thread("to")
        page.find('.git-row[data-path="-dash.txt"]')
        page.click('.git-row[data-path="ünï.txt"]')
        self.app.wait_for("return document.querySelector('.git-diff-title .git-diff-kind')?.textContent === 'new file'", 20)
        page.click_text(".git-group-head button", "Stage all")
        self.app.wait_for("return document.querySelectorAll('.git-group[data-group=\"staged\"] .git-row').length === 3", 20)
        self.assertEqual(self.porcelain(self.odd), ["A  ünï.txt", "M  -dash.txt", "M  with space.txt"])
        page.click(".branch-chip")
        page.type(".branch-switcher input", "fix#1+ü/part")
        page.wait_text("Create branch “fix#1+ü/part”")
        self.app.press("Return")
        page.wait_toast("Created fix#1+ü/part")
        self.assertEqual(self.box.git(self.odd, "branch", "--show-current").strip(), "fix#1+ü/part")

    def test_a_hostile_repository_runs_none_of_its_programs(self):
        page, app = self.page, self.app

        def nothing_ran(step):
            ran = open(self.marker, encoding="utf-8").read() if os.path.exists(self.marker) else ""
            self.assertEqual(ran, "", f"{step} ran a program of the repository's config")

        def quiet_git(*args):  # the test's own look at the repository runs nothing either
            return self.box.git(self.hostile, "-c", "core.fsmonitor=false", *args)

        def git_action(label, toast):
            page.click('button[aria-label="Git actions"]')
            page.click_text(".context-menu .menu-label", label)
            page.wait_toast(toast)

        page.open_thread("tx")
        page.click(self.row("a.txt", "changes"))
        page.wait_text("one changed")
        self.assertNotIn("REPLACED", app.execute("return document.body.innerText"))
        nothing_ran("opening the project, its changes and a diff")

        page.click(self.row("a.txt", "changes") + ' button[data-action="stage"]')
        page.find(self.row("a.txt", "staged"))
        nothing_ran("Stage")
        page.click(self.row("a.txt", "staged"))
        page.click(self.row("a.txt", "staged") + ' button[data-action="unstage"]')
        page.find(self.row("a.txt", "changes"))
        nothing_ran("Unstage")
        page.click(self.row("b.txt", "changes"))
        page.click(self.row("b.txt", "changes") + ' button[data-action="discard"]')
        page.wait_toast("Discarded b.txt")
        self.assertEqual(open(os.path.join(self.hostile, "b.txt"), encoding="utf-8").read(), "b\n")
        nothing_ran("Discard")

        git_action("Stash changes", "Stashed")
        page.wait_text("Working tree clean")
        nothing_ran("Stash changes")
        git_action("Pop stash (1)", "Stash applied")
        page.find(self.row("a.txt", "changes"))
        nothing_ran("Pop stash")

        page.type(".git-commit-text", "Through the window")
        app.press("ctrl+shift+Return")
        page.wait_toast("Pushed")
        nothing_ran("Commit & push")
        self.assertEqual(self.box.git(self.hostile + ".git", "log", "-1", "--format=%s", "main").strip(), "Through the window")

        self.box.git(self.hostile_remote, "pull", "-q")
        self.box.write(self.hostile_remote, {"theirs.txt": "theirs\n"})
        self.box.git(self.hostile_remote, "add", "-A")
        self.box.git(self.hostile_remote, "commit", "-qm", "Theirs")
        self.box.git(self.hostile_remote, "push", "-q", "origin", "main")
        git_action("Fetch", "Fetched")
        nothing_ran("Fetch")
        git_action("Pull", "Up to date")
        self.assertTrue(os.path.isfile(os.path.join(self.hostile, "theirs.txt")))
        nothing_ran("Pull")

        page.click(".branch-chip")
        page.type(".branch-switcher input", "hostile work")
        page.wait_text("Create branch “hostile-work”")
        app.press("Return")
        page.wait_toast("Created hostile-work")
        nothing_ran("Create branch")
        page.click(".branch-chip")
        page.click_text(".switcher-row .switcher-label", "main")
        page.wait_toast("Switched to main")
        self.assertEqual(quiet_git("branch", "--show-current").strip(), "main")
        nothing_ran("Switch branch")

        page.set_state({"dialog": {"kind": "worktree", "projectId": "px"}})
        page.find("#worktree-task")
        page.wait_text("From main at")
        page.type("#worktree-task", "Hostile tree")
        page.click_text(".modal-foot button", "Create")
        page.wait_toast("Worktree ready on brindlex/hostile-tree")
        self.assertTrue(os.path.isfile(os.path.join(self.worktrees, "hostile", "brindlex-hostile-tree", "theirs.txt")))
        nothing_ran("New worktree")
        app.screenshot(os.path.join(OUT, "git-hostile-repository.png"))

    def test_multi_folder_project_lists_its_repositories(self):
        page = self.page
        page.open_thread("tm")
        page.find('[aria-label="View repository app-a"]')
        self.app.wait_for("return document.querySelector('.repo-list-head').innerText.includes('1 changed file')", 20)
        counts = self.app.execute("return [...document.querySelectorAll('.repo-row')].map(r => r.innerText.replace(/\\s+/g, ' ').trim())")
        self.assertEqual(counts, ["app-a main Clean", "app-b main 1"])
        page.click('[aria-label="View repository app-b"]')
        page.find(".repo-bar")
        page.find('.git-row[data-path="dirty.txt"]')
        page.click_text(".repo-bar button", "All repositories")
        page.find('[aria-label="View repository app-a"]')


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
