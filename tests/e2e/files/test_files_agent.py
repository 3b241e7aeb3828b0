"""End-to-end: the editor beside a real Claude Code turn against the loopback mock model server,
in a network namespace with nothing but loopback. The agent rewrites the open file with its
Write tool: at the turn's end a clean editor shows the new text, a dirty one the "File changed
on disk" banner. "Suggest subprojects" runs through the real CLI's one-shot prompt, once with a
list of paths and once with an answer that is not a list.

    python3 tests/e2e/files/test_files_agent.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import sys
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
from harness import HarnessError  # noqa: E402
from agent_support import (AgentWindowTest, PROJECT_ID, find_element, read_transcript,  # noqa: E402
                           run_agent_test_module)

THREAD = "e2efiles1"
BINARY = None
OUT = None
FIELD = "textarea"


def write_step(path, content):
    return [{"tool": {"name": "Read", "input": {"file_path": path}}},
            {"tool": {"name": "Write", "input": {"file_path": path, "content": content}}},
            {"text": "Rewrote the file."}]


class FilesAgentTest(AgentWindowTest):
    @classmethod
    def setUpClass(cls):
        script = {"anthropic": [], "side": [
            {"match": "Identify independent subprojects", "text": '["web", "invented"]'},
            {"match": "Identify independent subprojects", "text": '{"paths": ["api"]}'},
        ]}

        def prepare():
            # The Write steps name the file by its absolute path, known once the home exists;
            # the mock starts after this and reads the script then.
            cls.target = os.path.join(cls.project, "notes.txt")
            with open(cls.target, "w") as f:
                f.write("before\n")
            for name, marker in (("web", "package.json"), ("api", "go.mod"), ("docs", None)):
                os.makedirs(os.path.join(cls.project, name))
                if marker:
                    with open(os.path.join(cls.project, name, marker), "w") as f:
                        f.write("{}\n")
            script["anthropic"] = write_step(cls.target, "after the agent\n") + write_step(cls.target, "agent again\n")

        cls.open_window(BINARY, "brindlex-e2e-files-agent-", script, THREAD, prepare=prepare)
        cls.app.wait_for("return !!document.querySelector('.app') && window.__brindlexStore.getState().loaded", timeout=30)
        cls.app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, right: true, rightTab: 'files'}});"
                        "return true")

    @classmethod
    def tearDownClass(cls):
        try:
            if OUT:
                os.makedirs(OUT, exist_ok=True)
                cls.app.screenshot(os.path.join(OUT, "files-agent.png"))
        except (OSError, HarnessError):
            pass
        cls.close_window()

    def record(self):
        return self.app.execute("""
            const r = window.__brindlexEditor.store.getState().open[arguments[0]];
            return r ? {dirty: r.dirty, revision: r.revision, external: r.external ? r.external.text : null,
                        text: r.state ? r.state.doc.toString() : null} : null;""", self.target)

    def send(self, prompt):
        field = find_element(self.app, FIELD)
        self.app.call("POST", f"/element/{field}/value", {"text": prompt})
        self.app.call("POST", f"/element/{field}/value", {"text": "\ue007"})

    def wait_turns(self, count, timeout=120):
        deadline = time.monotonic() + timeout
        turns = None
        while time.monotonic() < deadline:
            turns = read_transcript(self.storage, THREAD)
            if turns and len(turns) >= count and turns[-1].get("status") not in (None, "running"):
                return turns
            time.sleep(0.25)
        self.fail(f"the turn did not end: {turns}")

    def test_1_the_agent_rewrites_the_open_file(self):
        app = self.app
        app.execute("window.__brindlexStore.setState({diff: {kind: 'preview', cwd: arguments[0], path: arguments[1]}}); return true",
                    self.project, self.target)
        app.wait_for("return !!document.querySelector('.cm-content[aria-label=\"Edit notes.txt\"]')", 30)
        self.send("Rewrite notes.txt")
        turns = self.wait_turns(1)
        self.assertEqual(turns[-1]["status"], "done", turns[-1])
        with open(self.target) as f:
            self.assertEqual(f.read(), "after the agent\n")
        # Clean: reloaded at the turn's end.
        app.wait_for("return document.querySelector('.cm-content').textContent === 'after the agent'", 20)
        self.assertFalse(self.record()["dirty"])
        # Dirty: the banner, the edits kept.
        content = find_element(app, ".cm-content")
        app.call("POST", f"/element/{content}/click", {})
        app.press("ctrl+Home")
        app.x_type("mine ")
        # Every typed key must have reached the editor before the composer takes the focus.
        app.wait_for("return !!document.querySelector('.unsaved-dot') && "
                     "document.querySelector('.cm-content').textContent.startsWith('mine after')")
        self.send("Rewrite it again")
        self.wait_turns(2)
        app.wait_for("return [...document.querySelectorAll('.editor-banner span')].some(e => e.textContent === 'File changed on disk')", 20)
        record = self.record()
        self.assertTrue(record["dirty"])
        self.assertEqual(record["text"], "mine after the agent\n")
        self.assertEqual(record["external"], "agent again\n")

    def test_2_suggest_subprojects_through_the_one_shot(self):
        app = self.app
        app.execute("window.__brindlexStore.setState({dialog: {kind: 'workspace', projectId: arguments[0]}}); return true", PROJECT_ID)
        button = 'return [...document.querySelectorAll(".workspace-suggest button")].find(b => b.textContent === "Suggest subprojects")'
        app.wait_for(button + " && !" + button[7:] + ".disabled", 30)
        app.execute(button[7:] + ".click(); return true")
        app.wait_for("const p = window.__brindlexStore.getState().projects[0]; return p.suggestedProjects && p.suggestedProjects.length", 90)
        self.assertEqual(app.execute("return window.__brindlexStore.getState().projects[0].suggestedProjects"), ["web"])
        app.wait_for("return [...document.querySelectorAll('.workspace-row')].some(r => r.textContent.includes('Suggested · Node.js'))")
        # An answer that is valid JSON but not a list.
        app.wait_for(button + " && !" + button[7:] + ".disabled", 30)
        app.execute(button[7:] + ".click(); return true")
        app.wait_for("return (document.querySelector('.workspace-error') || {}).textContent === 'The agent didn’t return a list of paths.'", 90)
        self.assertEqual(app.execute("return window.__brindlexStore.getState().projects[0].suggestedProjects"), ["web"])


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_agent_test_module(set_options))
