"""End-to-end: the usage section's activity view in the real window. Two threads are seeded on
disk (no agent runs): the open one's turns come from its loaded transcript, the other's from the
native usage history. The view totals both per agent and model, narrows to a workspace folder,
and opens an agent's row to its models.

    python3 -B tests/e2e/agents/test_usage_activity.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
from harness import App, Display  # noqa: E402
from agent_support import PROJECT_ID, run_agent_test_module, seed_workspace  # noqa: E402

OPEN_THREAD = "e2eusage1"
STORED_THREAD = "e2eusage2"

BINARY = None
OUT = None


def turn(n, provider, model, started, seconds, usage, folder=None, cost=None):
    record = {"id": f"use{n:04d}", "prompt": f"Step {n}", "provider": provider, "model": model, "effort": "",
              "access": "edits", "startedAt": started, "endedAt": started + seconds * 1000, "status": "done",
              "exitCode": 0, "usage": usage, "items": [{"kind": "text", "id": f"use{n:04d}:0", "text": f"Reply {n}."}]}
    if folder:
        record["folder"] = folder
    if cost is not None:
        record["costUsd"] = cost
    return record


ROWS = """
    return [...document.querySelectorAll('tr.activity-agent, tr.activity-model')]
      .map(row => [...row.querySelectorAll('td')].map(cell => cell.textContent));
"""


class UsageActivityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-usage-")
        cls.display = cls.app = None
        try:
            project = os.path.join(cls.home, "project")
            os.makedirs(os.path.join(project, "fw"))
            os.makedirs(os.path.join(project, "pcb"))
            storage = os.path.join(cls.home, "data", "dev.brindlex.app")
            seed_workspace(storage, project, OPEN_THREAD)
            now = int(time.time() * 1000)
            threads = os.path.join(storage, "threads")
            os.makedirs(threads, exist_ok=True)
            with open(os.path.join(threads, f"{OPEN_THREAD}.json"), "w", encoding="utf-8") as out:
                json.dump([turn(0, "claude", "opus", now - 120_000, 20, {"input": 900, "output": 100, "total": 1000},
                                folder="fw", cost=0.25)], out)
            with open(os.path.join(threads, f"{STORED_THREAD}.json"), "w", encoding="utf-8") as out:
                json.dump([turn(1, "codex", "gpt-5", now - 90_000, 40, {"total": 4000}, folder="pcb"),
                           turn(2, "codex", "gpt-5-mini", now - 60_000, 5, {"total": 500}, folder="pcb")], out)
            path = os.path.join(storage, "state.json")
            with open(path, encoding="utf-8") as f:
                state = json.load(f)
            state["projects"][0]["folders"] = [{"path": "fw"}, {"path": "pcb"}]
            state["threads"].append(dict(state["threads"][0], id=STORED_THREAD, provider="codex", title="Stored",
                                         titleSet=True))
            with open(path, "w", encoding="utf-8") as out:
                json.dump(state, out)
            cls.display = Display()
            cls.app = App(BINARY, cls.display, cls.home)
            cls.app.wait_for("return document.readyState === 'complete' && !!window.__brindlexStore", timeout=30)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for part in (cls.app, cls.display):
            if part is not None:
                part.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def open_usage(self, scope=None):
        self.app.execute("window.__brindlexStore.setState({dialog: null});")
        dialog = {"kind": "settings", "tab": "usage"}
        if scope:
            dialog["usageScope"] = scope
        self.app.execute(f"window.__brindlexStore.setState({{dialog: {json.dumps(dialog)}}});")
        if not scope:
            self.app.wait_for("const tab = [...document.querySelectorAll('.usage-views button')].find(t => t.textContent === 'Activity');"
                              " if (tab) tab.click(); return !!tab;")
        return self.app.wait_for(f"const rows = (() => {{{ROWS}}})(); return rows.length > 0 && rows")

    def test_1_totals_open_and_stored_threads_per_agent(self):
        self.open_usage()
        rows = self.app.wait_for(f"const rows = (() => {{{ROWS}}})(); return rows.length === 2 && rows", timeout=20)
        self.assertEqual(rows, [["Claude Code", "1", "1K", "20s", "$0.25"], ["Codex", "2", "4.5K", "45s", "—"]])
        self.app.execute("[...document.querySelectorAll('tr.activity-agent button')].find(b => b.textContent === 'Codex').click();")
        rows = self.app.wait_for(f"const rows = (() => {{{ROWS}}})(); return rows.length === 4 && rows")
        self.assertEqual(rows[2:], [["gpt-5", "1", "4K", "40s", "—"], ["gpt-5-mini", "1", "500", "5s", "—"]])
        if OUT:
            self.app.screenshot(os.path.join(OUT, "usage-activity.png"))

    def test_2_a_workspace_folder_narrows_the_view(self):
        rows = self.open_usage(f"{PROJECT_ID}/pcb")
        self.assertEqual([row[0] for row in rows], ["Codex"])
        scope = self.app.execute("return document.querySelector('select[aria-label=Scope]').selectedOptions[0].textContent")
        self.assertEqual(scope, "demo / pcb")


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_agent_test_module(set_options, claude=False))
