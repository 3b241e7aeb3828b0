"""End-to-end: the GitHub flows of the git panel through the real window, with Debian's real `gh`
against the loopback GitHub of tests/mock_github and the real Claude Code against
tests/mock_models for drafted texts (generator "claude", model "haiku"), in network and mount
namespaces of their own where only loopback is up and github.com names 127.0.0.1:

1. the sign-in state and the pull-request chip with failing, pending and passing checks;
2. a drafted commit message, then "Create PR" from a branch without upstream: it pushes first,
   and the mock's log holds the typed title, the drafted body and the draft flag;
3. squash-merge after the confirmation;
4. publish with push;
5. clone of an owner/name through gh and of an https address through git, each opened as a
   project with a new thread.

    python3 -B tests/e2e/git/test_git_github.py --binary build-tests/brindlex --out build-tests/e2e

Exits 125 with the reason where namespaces are not available (CTest reports it skipped).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from agent_support import CLAUDE, MockModels  # noqa: E402
from git_support import Page, Sandbox, project, seed, thread  # noqa: E402
from harness import App, Display, HarnessError, ends_with_test, run_test_module  # noqa: E402
import loopback_net  # noqa: E402

BINARY = None
OUT = None
MOCK_GITHUB = os.path.join(ROOT, "tests", "mock_github")
SKIP = 125

CHECKS = {
    "fail": [{"__typename": "CheckRun", "name": "ci", "status": "COMPLETED", "conclusion": "FAILURE"}],
    "pending": [{"__typename": "CheckRun", "name": "ci", "status": "COMPLETED", "conclusion": "SUCCESS"},
                {"__typename": "CheckRun", "name": "lint", "status": "QUEUED", "conclusion": ""}],
    "pass": [{"__typename": "CheckRun", "name": "ci", "status": "COMPLETED", "conclusion": "SUCCESS"}],
}


def enter_namespace():
    """Re-runs this script inside loopback_hosts.sh with a fresh test certificate, unless it
    already runs there. Answers the certificate folder."""
    if os.environ.get("BRINDLEX_E2E_GH_TLS"):
        return os.environ["BRINDLEX_E2E_GH_TLS"]
    for program in ("unshare", "ip", "gh", "openssl"):
        if not shutil.which(program):
            print(f"skipped: {program} is not installed", file=sys.stderr)
            sys.exit(SKIP)
    if not os.access(CLAUDE, os.X_OK):
        print(f"skipped: {CLAUDE} is missing (scripts/install.sh installs it)", file=sys.stderr)
        sys.exit(SKIP)
    tls = tempfile.mkdtemp(prefix="brindlex-gh-tls-")
    subprocess.run(["/bin/sh", os.path.join(MOCK_GITHUB, "make_cert.sh"), tls], check=True)
    env = dict(os.environ, BRINDLEX_E2E_GH_TLS=tls, BRINDLEX_E2E_NETNS="1")
    sys.stdout.flush()
    code = subprocess.run(ends_with_test(loopback_net.inside_command(("github.com", "api.github.com"), os.path.join(tls, "cert.pem"))),
                          env=env).returncode
    shutil.rmtree(tls, ignore_errors=True)
    if code == SKIP:
        print("skipped: the GitHub flows need network namespaces", file=sys.stderr)
    sys.exit(code)


class MockGitHub:
    """tests/mock_github/server.py on 127.0.0.1:443 with a scripted state."""

    def __init__(self, folder, tls, state):
        self.folder = folder
        self.git_root = os.path.join(folder, "gitroot")
        os.makedirs(self.git_root)
        self.log = os.path.join(folder, "github.jsonl")
        open(self.log, "w").close()
        with open(os.path.join(folder, "github-state.json"), "w", encoding="utf-8") as out:
            json.dump(state, out)
        self.process = subprocess.Popen(ends_with_test(
            [sys.executable, os.path.join(MOCK_GITHUB, "server.py"), "--cert", os.path.join(tls, "cert.pem"),
             "--key", os.path.join(tls, "key.pem"), "--state", os.path.join(folder, "github-state.json"),
             "--git-root", self.git_root, "--log", self.log]),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if self.process.stdout.readline().strip() != "443":
            self.close()
            raise HarnessError("the mock GitHub did not start")

    def bare(self, full):
        return os.path.join(self.git_root, full + ".git")

    def operations(self, name):
        with open(self.log, encoding="utf-8") as f:
            return [r for r in (json.loads(line) for line in f if line.strip()) if r.get("operation") == name]

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


class GitHubFlowsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = Sandbox("brindlex-gh-e2e-")
        cls.github = cls.models = cls.display = cls.app = None
        try:
            cls.start()
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def start(cls):
        box, tls = cls.box, os.environ["BRINDLEX_E2E_GH_TLS"]
        pulls = [{"number": n + 1, "title": f"Checks {kind}", "headRefName": f"feature/{kind}", "checks": checks}
                 for n, (kind, checks) in enumerate(CHECKS.items())]
        pulls.append({"number": 4, "title": "Ready to merge", "headRefName": "feature/merge", "baseRefName": "main"})
        state = {"token": "t0k", "user": {"login": "octo"},
                 "repos": {"octo/app": {"pulls": pulls, "description": "The app", "primaryLanguage": {"name": "Python"}}}}
        cls.github = MockGitHub(box.home, tls, state)
        seedrepo = box.repo("seed", {"README.md": "# app\n"})
        for branch in ["feature/" + kind for kind in CHECKS] + ["feature/merge"]:
            box.git(seedrepo, "branch", branch)
        box.git(box.home, "clone", "-q", "--bare", seedrepo, cls.github.bare("octo/app"))
        box.git(cls.github.bare("octo/app"), "symbolic-ref", "HEAD", "refs/heads/main")
        box.env.update({"SSL_CERT_FILE": os.path.join(tls, "cert.pem"), "GIT_SSL_CAINFO": os.path.join(tls, "cert.pem")})

        url = "https://github.com/octo/app.git"
        cls.checkouts = {}
        for kind in list(CHECKS) + ["merge", "new"]:
            path = os.path.join(box.home, "work", kind)
            box.git(box.home, "clone", "-q", url, path)
            if kind == "new":
                box.git(path, "switch", "-q", "-c", "feature/new")
            else:
                box.git(path, "switch", "-q", f"feature/{kind}")
            cls.checkouts[kind] = path
        new = cls.checkouts["new"]
        box.write(new, {"feature.py": "print('new')\n"})
        cls.fresh = box.repo("fresh", {"main.py": "print(1)\n"})
        os.makedirs(os.path.join(box.home, "Developer"))

        projects = [project("p" + kind, path) for kind, path in cls.checkouts.items()] + [project("pfresh", cls.fresh)]
        threads = [thread("t" + p["id"][1:], p["id"]) for p in projects]
        seed(box.home, projects, threads, settings={"claudeBin": CLAUDE, "generator": "claude", "helper": "claude"},
             active=threads[0]["id"])
        script = {"anthropic_plain": [
            {"text": "```text\nAdd the new feature module\n```"},
            {"text": "Here you go.\nTITLE: Drafted title\n\nDrafted body.\n\n## Changes\n- feature.py"},
        ]}
        cls.models = MockModels(box.home, script)
        agent_home = os.path.join(box.home, "agent-home")
        os.makedirs(agent_home)
        env = {**box.window_env(), **cls.models.claude_env(agent_home), "HOME": box.home,
               "GH_TOKEN": "t0k", "GH_CONFIG_DIR": os.path.join(box.home, "gh-config"),
               "SSL_CERT_FILE": os.path.join(tls, "cert.pem"), "GIT_SSL_CAINFO": os.path.join(tls, "cert.pem"),
               "GH_PROMPT_DISABLED": "1", "GH_NO_UPDATE_NOTIFIER": "1"}
        env.pop("GH_HOST", None)
        cls.display = Display()
        cls.app = App(BINARY, cls.display, box.home, extra_env=env)
        cls.page = Page(cls.app)
        cls.app.wait_for("return !!window.__brindlexStore && !!document.querySelector('.app')", 60)

    @classmethod
    def tearDownClass(cls):
        for part in (cls.app, cls.display, cls.models, cls.github):
            if part is not None:
                part.close()
        cls.box.close()

    def test_1_signed_in_and_the_chip_follows_the_checks(self):
        page = self.page
        for kind, icon in (("fail", "fail"), ("pending", "pending"), ("pass", "pass")):
            page.open_thread("t" + kind)
            self.app.wait_for("return window.__brindlexStore.getState().gh?.user === 'octo'", 60)
            chip = self.app.wait_for(
                "const c = document.querySelector('.pr-chip'); return c && c.querySelector('svg.' + arguments[0])"
                " ? c.className + '|' + c.textContent + '|' + c.title : null", 60, 0.2, icon)
            number = list(CHECKS).index(kind) + 1
            self.assertEqual(chip, f"pr-chip open|#{number}|Checks {kind}")

    def test_2_drafted_commit_then_create_pr_pushes_first(self):
        page, new = self.page, self.checkouts["new"]
        page.open_thread("tnew")
        page.find(".git-commit-text")
        page.click_text(".git-commit-bar button", "Write message")
        self.app.wait_for("return document.querySelector('.git-commit-text').value === 'Add the new feature module'", 90)
        drafted = [r for r in self.models.requests() if "Write a git commit message" in json.dumps(r["body"])]
        self.assertEqual(drafted[0]["body"]["model"].startswith("claude-haiku") or drafted[0]["body"]["model"] == "haiku", True,
                         drafted[0]["body"]["model"])
        self.assertIn("feature.py", json.dumps(drafted[0]["body"]))
        page.click_text(".git-commit-bar button", "Commit Ctrl+Enter")
        page.wait_toast("Committed")
        self.assertEqual(self.box.git(new, "log", "-1", "--format=%s").strip(), "Add the new feature module")

        # Committed, no upstream yet: the main button offers the push.
        self.app.wait_for("return document.querySelector('.git-main')?.getAttribute('aria-label') === 'Push'", 30)
        page.set_state({"dialog": {"kind": "pr", "cwd": new}})
        self.app.wait_for("return document.querySelector('#pr-title')?.value === 'Drafted title'", 90)
        self.assertEqual(self.app.execute("return document.querySelector('#pr-body').value"), "Drafted body.\n\n## Changes\n- feature.py")
        self.app.call("POST", f"/element/{page.find('#pr-title')}/clear", {})
        page.type("#pr-title", "Typed title")
        page.click_text(".modal-foot button", "Create pull request")
        page.wait_toast("Pull request opened", 60)
        created = self.github.operations("PullRequestCreate")
        self.assertEqual(len(created), 1)
        given = created[0]["variables"]["input"]
        self.assertEqual((given["title"], given["body"], given["draft"]), ("Typed title", "Drafted body.\n\n## Changes\n- feature.py", True))
        self.assertEqual(self.box.git(self.github.bare("octo/app"), "rev-parse", "refs/heads/feature/new").strip(),
                         self.box.git(new, "rev-parse", "HEAD").strip())

    def test_3_squash_merge_after_the_confirmation(self):
        page = self.page
        page.open_thread("tmerge")
        self.app.wait_for("return document.querySelector('.pr-chip')?.textContent === '#4'", 60)
        page.click('button[aria-label="Git actions"]')
        page.click_text(".context-menu .menu-label", "Squash & merge PR…")
        self.app.press_in_window("Merge pull request", "Return", timeout=20)
        page.wait_toast("Merged #4", 60)
        merged = self.github.operations("PullRequestMerge")
        self.assertEqual(len(merged), 1)
        self.assertEqual(merged[0]["variables"]["input"]["mergeMethod"], "SQUASH")

    def test_4_publish_pushes_the_branch(self):
        page = self.page
        page.open_thread("tfresh")
        self.app.wait_for("return document.querySelector('.git-main')?.getAttribute('aria-label') === 'Publish'", 60)
        page.click(".git-main")
        page.find("#publish-name")
        self.assertEqual(self.app.execute("return document.querySelector('#publish-name').value"), "fresh")
        page.click_text(".modal-foot button", "Publish")
        page.wait_toast("Published octo/fresh", 60)
        self.assertEqual(self.box.git(self.github.bare("octo/fresh"), "rev-parse", "refs/heads/main").strip(),
                         self.box.git(self.fresh, "rev-parse", "HEAD").strip())

    def test_5_clone_by_name_and_by_address(self):
        page = self.page
        for source, name in (("octo/app", "app"), ("https://github.com/octo/fresh.git", "fresh")):
            page.set_state({"dialog": {"kind": "clone"}, "toasts": []})
            page.find(".clone-list")
            self.app.wait_for("return document.body.innerText.includes('Into ~/Developer')", 30)
            if name == "app":
                self.app.wait_for("return [...document.querySelectorAll('.clone-name')].some(e => e.textContent === 'octo/app')", 60)
            page.type(".modal input.text-field", source)
            self.app.press("Return")
            page.wait_toast("Cloned " + name, 90)
            folder = os.path.join(self.box.home, "Developer", name)
            self.assertTrue(os.path.isdir(os.path.join(folder, ".git")))
            active = page.store("(() => { const t = s.threads.find(t => t.id === s.activeThreadId);"
                                " return s.projects.find(p => p.id === t.projectId).path; })()")
            self.assertEqual(active, folder)
        # A second clone of octo/app lands on the folder the first one filled: gh's own words, and
        # the dialog stays for another try.
        page.set_state({"dialog": {"kind": "clone"}, "toasts": []})
        page.find(".clone-list")
        self.app.wait_for("return [...document.querySelectorAll('.clone-name')].some(e => e.textContent === 'octo/app')", 60)
        page.type(".modal input.text-field", "octo/app")
        self.app.press("Return")
        failure = page.wait_toast("Clone failed", 90)
        self.assertIn("already exists and is not an empty directory", failure)
        self.assertEqual(page.store("s.dialog && s.dialog.kind"), "clone")
        listed = self.github.operations("RepositoryList")
        self.assertTrue(listed, "the dialog listed the user's repositories through gh")


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


if __name__ == "__main__":
    enter_namespace()
    sys.exit(run_test_module(set_options))
