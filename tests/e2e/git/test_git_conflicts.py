"""End-to-end: a Node repository (branches, a bare remote by path) through the real window when
git refuses or stops: a merge that left a conflict lists its file once with "C" and shows its
diff with the working-tree file's line numbers; a commit typed while the conflict remains stages
nothing and shows git's refusal; a branch switch git refuses shows git's lines as lines.

    python3 -B tests/e2e/git/test_git_conflicts.py --binary build/brindlex --out build/e2e
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from git_support import Page, Sandbox, project, seed, thread  # noqa: E402
from harness import App, Display, run_test_module  # noqa: E402

BINARY = None
OUT = None

PACKAGE = '{\n  "name": "shop",\n  "version": "1.0.0",\n  "main": "src/index.js"\n}\n'
INDEX = "const express = require('express');\nconst port = 3000;\n\nfunction start() {\n  return port;\n}\n\nmodule.exports = { start };\n"


class GitConflictsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = Sandbox("brindlex-git-conflicts-")
        cls.display = cls.app = None
        try:
            box = cls.box
            files = {"package.json": PACKAGE, "src/index.js": INDEX}
            # Both branches change the port line; merging the feature stops on it.
            cls.merging = box.repo("shop", files, remote=True)
            box.git(cls.merging, "switch", "-q", "-c", "feature")
            box.write(cls.merging, {"src/index.js": INDEX.replace("3000", "4000")})
            box.git(cls.merging, "commit", "-qam", "Port 4000")
            box.git(cls.merging, "push", "-q", "-u", "origin", "feature")
            box.git(cls.merging, "switch", "-q", "main")
            box.write(cls.merging, {"src/index.js": INDEX.replace("3000", "8080") + "// served behind the proxy\n"})
            box.git(cls.merging, "commit", "-qam", "Port 8080")
            merged = box.git(cls.merging, "merge", "feature", check=False)
            assert "CONFLICT" in merged, merged

            # A local change that the other branch's version of the file would overwrite.
            cls.switching = box.repo("shop-switch", files, remote=True)
            box.git(cls.switching, "switch", "-q", "-c", "feature")
            box.write(cls.switching, {"src/index.js": INDEX.replace("3000", "4000")})
            box.git(cls.switching, "commit", "-qam", "Port 4000")
            box.git(cls.switching, "switch", "-q", "main")
            box.write(cls.switching, {"src/index.js": INDEX.replace("3000", "5000")})

            projects = [project("pm", cls.merging), project("ps", cls.switching)]
            seed(box.home, projects, [thread("tm", "pm"), thread("ts", "ps")], active="tm")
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

    def shot(self, name):
        if OUT:
            os.makedirs(OUT, exist_ok=True)
            self.app.screenshot(os.path.join(OUT, name))

    def starts_a_line(self, words):
        """Whether the words stand at the start of a drawn line of the error toast."""
        return self.app.execute(
            "const e = document.querySelector('.toast.error .toast-text'); const node = e.firstChild;"
            "const at = node.textContent.indexOf(arguments[0]); if (at < 0) return null;"
            "const range = document.createRange(); range.setStart(node, at); range.setEnd(node, at + 1);"
            "return Math.abs(range.getBoundingClientRect().left - e.getBoundingClientRect().left) < 2", words)

    def rows(self, group):
        return self.app.execute("return [...document.querySelectorAll(`.git-group[data-group=\"${arguments[0]}\"] .git-row`)]"
                                ".map(r => r.querySelector('.st').textContent + ' ' + r.dataset.path)", group)

    def test_1_a_conflicted_file_shows_its_diff_with_the_files_line_numbers(self):
        page = self.page
        page.open_thread("tm")
        self.app.wait_for("return !!document.querySelector('.git-row[data-path=\"src/index.js\"]')", 30)
        self.assertEqual(self.rows("changes"), ["C src/index.js"])
        self.assertEqual(self.rows("staged"), [])
        page.click('.git-group[data-group="changes"] .git-row[data-path="src/index.js"]')
        self.app.wait_for("return document.querySelectorAll('.git-diff-body .dl').length > 5", 30)
        lines = self.app.execute("return [...document.querySelectorAll('.git-diff-body .dl:not(.hunk)')]"
                                 ".map(r => [r.className.replace('dl ', ''), r.dataset.o ?? '', r.querySelector('.ln-n')?.textContent ?? '',"
                                 " r.textContent.replace(r.querySelector('.ln-n')?.textContent ?? '', '')])")
        self.shot("git-conflict-diff.png")
        with open(os.path.join(self.merging, "src", "index.js"), encoding="utf-8") as f:
            on_disk = f.read().split("\n")
        # Every line the working-tree file has reads with its own number there.
        numbered = [(int(n), text) for kind, _o, n, text in lines if n]
        self.assertGreater(len(numbered), 8, lines)
        for n, text in numbered:
            self.assertEqual(on_disk[n - 1], text.rstrip("\u00a0") if text.strip() else "", (n, text, lines))
        self.assertEqual([n for n, _ in numbered], list(range(1, len(numbered) + 1)))
        self.assertIn(["add", "", "2", "<<<<<<< HEAD"], lines)
        self.assertIn(["add", "", "3", "const port = 8080;"], lines)
        self.assertIn(["add", "", "5", "const port = 4000;"], lines)
        self.assertIn(["ctx", "1", "1", "const express = require('express');"], lines)
        self.assertFalse([line for line in lines if line[1] == "0" or line[2] == "0"], lines)

    def test_2_a_commit_while_the_conflict_remains_shows_gits_refusal_and_stages_nothing(self):
        page = self.page
        page.open_thread("tm")
        page.find(".git-commit-text")
        page.type(".git-commit-text", "Merge the new port")
        page.click_text(".git-commit-bar button", "Commit Ctrl+Enter")
        refusal = page.wait_toast("Commit failed")
        self.shot("git-conflict-commit.png")
        self.assertIn("Committing is not possible because you have unmerged files.", refusal)
        self.assertIn("\n", refusal)
        self.assertIn("unmerged files.\nfatal: Exiting because of an unresolved conflict.", refusal)
        self.assertTrue(self.starts_a_line("fatal: Exiting"), "git's last line runs on after the one before")
        self.assertEqual(self.box.git(self.merging, "status", "--porcelain").strip(), "UU src/index.js")
        self.assertEqual(self.box.git(self.merging, "log", "-1", "--format=%s").strip(), "Port 8080")

    def test_3_a_refused_branch_switch_keeps_gits_lines(self):
        page = self.page
        page.open_thread("ts")
        page.click(".branch-chip")
        page.click_text(".switcher-row .switcher-label", "feature")
        refusal = page.wait_toast("Could not switch")
        self.shot("git-switch-refused.png")
        self.assertEqual(refusal.split("\n")[1:], ["Please commit your changes or stash them before you switch branches.", "Aborting"])
        self.assertTrue(refusal.split("\n")[0].endswith("src/index.js"), refusal)
        # Drawn as git's lines, not run together.
        self.assertTrue(self.starts_a_line("Please commit"), "git's lines run together")
        self.assertTrue(self.starts_a_line("Aborting"), "git's lines run together")
        self.assertEqual(self.box.git(self.switching, "branch", "--show-current").strip(), "main")


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
