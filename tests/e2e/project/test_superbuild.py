"""End-to-end: Superbuilds through the real window on a real git repository, with the real Claude
Code CLI against the loopback mock model server (in a network namespace with only loopback).

1. a saved script runs from the header button and its output streams to "Finished", "Exit 0";
2. a `sleep 60` script goes "Stopping", "Stopped" with no process of its group left, and a
   second start is refused while it runs;
3. "Draft script" through the real CLI's one-shot prompt, a plain answer and a fenced one;
4. "Plan deployment" on a small monorepo (npm workspaces) through "Review script" to "Run";
5. a turn whose reply ends with the marker line offers that build for "Review".

Screenshots of the editor, the review, the output view and the plan, in a dark and a light
theme, go to --out.

    python3 tests/e2e/project/test_superbuild.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
from harness import HarnessError  # noqa: E402
from agent_support import (AgentWindowTest, EMPTY_FIELD, PROJECT_ID, find_element, read_transcript,  # noqa: E402
                           run_agent_test_module, wait_until)
from git_support import Page  # noqa: E402

THREAD = "e2esuperbuild1"
BINARY = None
OUT = None
THEMES = (("orbit", "dark"), ("glacier", "light"))
DRAFT = '{"script": "npm ci\\nnpx wrangler deploy"}'
FENCED = '```json\n{"script": "make deploy"}\n```'


def git(cwd, *args):
    env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="Test", GIT_AUTHOR_EMAIL="t@example.com",
               GIT_COMMITTER_NAME="Test", GIT_COMMITTER_EMAIL="t@example.com")
    subprocess.run(["git", *args], cwd=cwd, env=env, check=True, capture_output=True)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def group_members(group):
    """The live processes whose process group is `group`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[2]) == group:
            found.append(int(entry))
    return found


class SuperbuildTest(AgentWindowTest):
    @classmethod
    def setUpClass(cls):
        script = {"anthropic": [{"text": "Fixed the header.", "superbuild": 2}],
                  "side": [{"match": "Draft a Superbuild script", "text": DRAFT},
                           {"match": "Draft a Superbuild script", "text": FENCED}]}

        def prepare():
            project = cls.project
            cls.pid_file = os.path.join(cls.home, "long.pid")
            write(os.path.join(project, "package.json"), json.dumps({"name": "demo", "private": True, "workspaces": ["api", "web"]}))
            write(os.path.join(project, "api", "package.json"),
                  json.dumps({"name": "api", "scripts": {"deploy": "echo deployed api >> ../deployed.log"}}))
            write(os.path.join(project, "web", "package.json"),
                  json.dumps({"name": "web", "scripts": {"deploy": "echo deployed web >> ../deployed.log"},
                              "dependencies": {"api": "*"}}))
            write(os.path.join(project, ".gitignore"), "deployed.log\n")
            git(project, "init", "-q")
            git(project, "add", "-A")
            git(project, "commit", "-qm", "First commit")
            state_path = os.path.join(cls.storage, "state.json")
            with open(state_path, encoding="utf-8") as f:
                state = json.load(f)
            state["projects"][0]["superbuilds"] = [
                {"id": "sb1", "name": "Build", "script": "echo start\nfor i in 1 2 3; do echo \"step $i\"; done\necho done"},
                {"id": "sb2", "name": "Long", "script": f"echo $$ > '{cls.pid_file}'\necho waiting\nsleep 60"},
            ]
            with open(state_path, "w", encoding="utf-8") as out:
                json.dump(state, out)

        cls.open_window(BINARY, "brindlex-e2e-superbuild-", script, THREAD, prepare=prepare)
        cls.page = Page(cls.app)
        cls.app.wait_for("return !!document.querySelector('.app') && window.__brindlexStore.getState().loaded", timeout=30)

    @classmethod
    def tearDownClass(cls):
        cls.save_screenshot(OUT, "superbuild-last.png")
        try:
            with open(cls.pid_file) as f:
                group = int(f.read().strip())
            for pid in group_members(group):
                os.kill(pid, signal.SIGKILL)
        except (OSError, ValueError, AttributeError):
            pass
        cls.close_window()

    # Page helpers.
    def store(self, expression):
        return self.page.store(expression)

    def run_state(self):
        return self.store(f"s.buildRuns[{json.dumps(PROJECT_ID)}] || null")

    def shot(self, name):
        for theme, look in THEMES:
            self.app.execute("const s = window.__brindlexStore; s.setState({settings: {...s.getState().settings, theme: arguments[0]}}); return true", theme)
            self.app.wait_for("return document.documentElement.dataset.theme === arguments[0]", 10, 0.1, theme)
            time.sleep(0.3)
            self.save_screenshot(OUT, f"superbuild-{name}-{look}.png")
        self.app.execute("const s = window.__brindlexStore; s.setState({settings: {...s.getState().settings, theme: 'orbit'}}); return true")

    def button(self, text, timeout=20):
        self.page.click_text(".modal button", text, timeout)

    def wait_button_state(self, text, disabled, timeout=20):
        self.app.wait_for("const b = [...document.querySelectorAll('button')].find(e => e.textContent.trim() === arguments[0]);"
                          "return !!b && b.disabled === arguments[1]", timeout, 0.1, text, disabled)

    def open_dialog(self):
        self.app.execute("window.__brindlexStore.setState({dialog: null}); return true")
        self.page.click('button[aria-label^="Superbuild"]')
        self.app.wait_for("return !!document.querySelector('.superbuild-dialog')", 20)

    def close_dialog(self):
        self.app.execute("window.__brindlexStore.setState({dialog: null}); return true")

    def output(self):
        return self.page.text('[aria-label="Superbuild output"]')

    def status(self):
        return self.page.text(".modal .superbuild-status")

    # Flows.
    def test_1_a_saved_script_streams_to_finished(self):
        self.open_dialog()
        self.app.wait_for("return document.querySelector('input[aria-label=\"Script name\"]')?.value === 'Build'")
        self.page.wait_text("Saved on this computer")
        self.shot("editor")
        self.button("Run Build")
        self.app.wait_for("return !!document.querySelector('[aria-label=\"Superbuild output\"]')", 20)
        self.app.wait_for("return document.querySelector('.modal .superbuild-status')?.textContent === 'Finished'", 60)
        self.assertEqual(self.output(), "start\nstep 1\nstep 2\nstep 3\ndone\n")
        self.page.wait_text("Exit 0")
        self.assertEqual(self.run_state()["code"], 0)
        self.shot("output")
        self.button("Close")

    def test_2_a_long_script_stops_and_a_second_start_is_refused(self):
        if os.path.exists(self.pid_file):
            os.unlink(self.pid_file)
        self.open_dialog()
        self.button("Scripts")
        self.page.click_text(".superbuild-script", "Long")
        self.app.wait_for("return document.querySelector('input[aria-label=\"Script name\"]')?.value === 'Long'")
        self.button("Run Long")
        self.app.wait_for("return document.querySelector('.modal .superbuild-status')?.textContent === 'Working'", 20)
        group = wait_until(lambda: os.path.exists(self.pid_file) and open(self.pid_file).read().strip(), 20, "the script's pid")
        group = int(group)
        self.app.wait_for("return (document.querySelector('[aria-label=\"Superbuild output\"]')?.textContent || '').includes('waiting')", 20)
        self.assertTrue(group_members(group), "the script's process group is not running")

        # While it runs: the header offers no second run, the editor's run button is off and the
        # native side refuses another run of the project.
        self.button("Hide")
        self.app.wait_for("return ![...document.querySelectorAll('.thread-header button')].some(b => (b.getAttribute('aria-label') || '').startsWith('Run '))")
        self.assertIn("Working", self.page.text(".thread-header .superbuild-buttons"))
        self.open_dialog()
        self.app.wait_for("return !!document.querySelector('[aria-label=\"Superbuild output\"]')")
        refused = self.app.invoke("agent_send", {"req": {"threadId": f"build:{PROJECT_ID}", "runId": "second", "provider": "superbuild",
                                                          "cwd": self.project, "prompt": "echo second", "access": "auto"}})
        self.assertEqual((refused["status"], json.loads(refused["body"])), (400, "This thread already has a running command or agent"))

        self.button("Stop")
        self.app.wait_for("return ['Stopping', 'Stopped'].includes(document.querySelector('.modal .superbuild-status')?.textContent)", 10)
        self.app.wait_for("return document.querySelector('.modal .superbuild-status')?.textContent === 'Stopped'", 20)
        self.assertIsNone(self.run_state().get("code"))
        self.assertNotIn("Exit ", self.page.text(".modal-foot"))
        wait_until(lambda: not group_members(group), 10, f"the end of process group {group}")
        self.button("Close")

    def test_3_draft_script_through_the_real_cli(self):
        self.open_dialog()
        if self.app.execute("return !!document.querySelector('[aria-label=\"Superbuild output\"]')"):
            self.button("Scripts")
        self.page.click_text(".superbuild-script", "Build")
        self.button("New script")
        self.page.type('input[aria-label="Script name"]', "Drafted")
        self.page.type('textarea[aria-label="Describe the pipeline"]', "Install, then deploy the worker with Wrangler")
        self.wait_button_state("Draft script", False, 60)
        self.button("Draft script")
        self.app.wait_for("return document.querySelector('textarea[aria-label=\"Bash script\"]').value === 'npm ci\\nnpx wrangler deploy'", 90)
        self.assertEqual(self.page.text(".superbuild-caption .badge"), "Cloudflare")
        # A second draft replaces a script only after the question; the fenced answer is read too.
        self.button("Draft script")
        self.app.press_in_window("Superbuild", "Return", timeout=20)
        self.app.wait_for("return document.querySelector('textarea[aria-label=\"Bash script\"]').value === 'make deploy'", 90)
        asked = [r for r in self.mock.requests() if "Draft a Superbuild script" in json.dumps(r["body"])]
        self.assertEqual(len(asked), 2)
        sent = json.dumps(asked[0]["body"])
        self.assertIn("Bash 5 script for Linux with GNU tools", sent)
        self.assertIn("package.json", sent)
        self.assertNotIn("deployed api", sent)  # file names only, never their contents
        self.button("Review & run Drafted")
        self.app.wait_for("return document.querySelector('textarea[aria-label=\"Bash script\"]').readOnly")
        self.page.wait_text("Check the target account and environment before running.")
        self.shot("review")
        self.button("Back to editor")
        self.close_dialog()
        # Closed without saving: nothing of the draft was stored.
        self.assertEqual(self.store("s.projects[0].superbuilds.map(b => b.name)"), ["Build", "Long"])

    def test_4_plan_deployment_through_review_to_run(self):
        self.open_dialog()
        if self.app.execute("return !!document.querySelector('[aria-label=\"Superbuild output\"]')"):
            self.button("Scripts")
        self.page.click_text(".superbuild-script", "Build")
        self.button("Plan deployment")
        self.app.wait_for("return !!document.querySelector('input[aria-label=\"Include web\"]')", 30)
        self.page.wait_text("After api · package.json · api")
        self.shot("plan")
        self.button("Review script")
        self.app.wait_for("return document.querySelector('textarea[aria-label=\"Bash script\"]')?.readOnly === true")
        script = self.app.execute("return document.querySelector('textarea[aria-label=\"Bash script\"]').value")
        self.assertIn("test -d './api'\ntest -d './web'", script)
        self.button("Save and run Deploy workspace")
        self.app.wait_for("return document.querySelector('.modal .superbuild-status')?.textContent === 'Finished'", 90)
        out = self.output()
        self.assertLess(out.index("[1/2] api"), out.index("[2/2] web"), out)
        with open(os.path.join(self.project, "deployed.log")) as f:
            self.assertEqual(f.read(), "deployed api\ndeployed web\n")
        self.assertEqual(self.store("s.projects[0].superbuilds.map(b => [b.name, !!b.workspace, b.targets || null])"),
                         [["Build", False, None], ["Long", False, None], ["Deploy workspace", True, ["api", "web"]]])
        self.button("Close")

    def test_5_a_marker_line_offers_that_build_for_review(self):
        self.close_dialog()
        field = find_element(self.app, EMPTY_FIELD)
        self.app.call("POST", f"/element/{field}/value", {"text": "Fix the header"})
        self.app.call("POST", f"/element/{field}/value", {"text": "\ue007"})
        turns = wait_until(lambda: (lambda t: t if t and t[-1].get("status") not in (None, "running") else None)(read_transcript(self.storage, THREAD)),
                           120, "the end of the turn")
        self.assertEqual(turns[-1]["status"], "done", turns[-1])
        self.assertEqual(turns[-1].get("reviewBuildId"), "sb2")
        self.assertNotIn("[[superbuild-", json.dumps(turns[-1]["items"]))
        self.app.wait_for("return !!document.querySelector('.superbuild-offer')", 20)
        self.assertEqual(self.app.execute("return document.querySelector('.superbuild-offer select').value"), "sb2")
        self.page.click_text(".superbuild-offer button", "Review")
        self.app.wait_for("return document.querySelector('textarea[aria-label=\"Bash script\"]')?.readOnly === true", 20)
        self.assertIn("sleep 60", self.app.execute("return document.querySelector('textarea[aria-label=\"Bash script\"]').value"))
        self.page.wait_text("Run Long")
        self.close_dialog()


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_agent_test_module(set_options))
