"""End-to-end: account limits in the sidebar of the real window, read from the real agent CLIs
pointed at the loopback mock model server:

1. Codex, signed in to a test ChatGPT account (an unsigned token in its auth.json, its
   `chatgpt_base_url` at the mock's /backend-api), answers `codex_info` with the mock's
   /wham/usage: the sidebar's Codex line shows 42 % and 7 %, and the model menu lists the
   models Codex reports;
2. a Codex model chosen in a thread's model menu reaches the run: Codex starts its thread with
   that model;
3. Claude Code with a test OAuth token reports the mock's `anthropic-ratelimit-unified-*`
   headers as a `rate_limit_event` during a run, and the Claude line shows 63 % and 18 %.

    python3 -B tests/e2e/agents/test_meters.py --binary build-tests/brindlex --out build-tests/e2e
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
from harness import App, Display, HarnessError  # noqa: E402
from agent_support import (CLAUDE, codex_chatgpt_auth, EMPTY_FIELD, PROJECT_ID, MockModels, find_element, read_transcript,  # noqa: E402
                           run_agent_test_module, seed_workspace)

ROOT = os.path.dirname(os.path.dirname(HERE))
CODEX = os.path.join(ROOT, "tests", "agent-tools", "node_modules", ".bin", "codex")
CLAUDE_THREAD = "e2emeter1"
CODEX_THREAD = "e2emeter2"

BINARY = None
OUT = None


def script():
    now = int(time.time())
    window = lambda used, seconds: {"used_percent": used, "limit_window_seconds": seconds,  # noqa: E731
                                    "reset_after_seconds": seconds // 2, "reset_at": now + seconds // 2}
    return {
        "anthropic": [{"text": "Claude answered."}],
        "openai": [{"text": "Codex answered."}],
        "headers": {"anthropic": {
            "anthropic-ratelimit-unified-status": "allowed",
            "anthropic-ratelimit-unified-reset": str(now + 3600),
            "anthropic-ratelimit-unified-representative-claim": "five_hour",
            "anthropic-ratelimit-unified-5h-utilization": "0.63",
            "anthropic-ratelimit-unified-5h-reset": str(now + 3600),
            "anthropic-ratelimit-unified-7d-utilization": "0.18",
            "anthropic-ratelimit-unified-7d-reset": str(now + 86400),
        }},
        "documents": {"/wham/usage": {"plan_type": "plus", "credits": None, "rate_limit": {
            "allowed": True, "limit_reached": False,
            "primary_window": window(42, 18000), "secondary_window": window(7, 604800)}}},
    }


LINE = """
    const line = document.querySelector('.account-meters [data-provider="' + arguments[0] + '"]');
    return line ? [...line.querySelectorAll('.usage-cell')].map(c => c.textContent) : null;
"""


class MetersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-meters-")
        cls.mock = cls.display = cls.app = None
        try:
            project = os.path.join(cls.home, "project")
            os.makedirs(project)
            agent_home = os.path.join(cls.home, "home")
            os.makedirs(agent_home)
            cls.storage = os.path.join(cls.home, "data", "dev.brindlex.app")
            seed_workspace(cls.storage, project, CLAUDE_THREAD, settings={"codexBin": CODEX})
            path = os.path.join(cls.storage, "state.json")
            with open(path, encoding="utf-8") as f:
                state = json.load(f)
            state["threads"].append(dict(state["threads"][0], id=CODEX_THREAD, provider="codex", title="Codex thread",
                                         titleSet=True, updatedAt=1700000000001))
            with open(path, "w", encoding="utf-8") as out:
                json.dump(state, out)
            cls.mock = MockModels(cls.home, script())
            base = f"http://127.0.0.1:{cls.mock.port}"
            codex_home = os.path.join(cls.home, "codex-home")
            codex_chatgpt_auth(codex_home, base, "meters")
            cls.display = Display()
            cls.app = App(BINARY, cls.display, cls.home, extra_env={
                "HOME": agent_home,
                "CODEX_HOME": codex_home,
                "ANTHROPIC_BASE_URL": base,
                "CLAUDE_CODE_OAUTH_TOKEN": "sk-ant-oat01-test-not-a-token",
                "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
            })
            cls.app.wait_for("return document.readyState === 'complete'")
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            if OUT and cls.app:
                os.makedirs(OUT, exist_ok=True)
                cls.app.screenshot(os.path.join(OUT, "meters.png"))
        except (OSError, HarnessError):
            pass
        for part in (cls.app, cls.display, cls.mock):
            if part is not None:
                part.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def store(self, expression):
        return self.app.execute(f"const s = window.__brindlexStore.getState(); return {expression};")

    def open_thread(self, title):
        """A click on the thread's row in the sidebar."""
        row = self.app.call("POST", "/element", {"using": "xpath", "value": f"//div[contains(@class,'thread-row')][.//span[@title={json.dumps(title)}]]"})
        self.app.call("POST", f"/element/{next(iter(row.values()))}/click", {})

    def send(self, text):
        field = find_element(self.app, EMPTY_FIELD)
        self.app.call("POST", f"/element/{field}/value", {"text": text})
        self.app.call("POST", f"/element/{field}/value", {"text": "\ue007"})

    def wait_turn(self, thread_id, timeout=120):
        deadline = time.monotonic() + timeout
        turns = None
        while time.monotonic() < deadline:
            turns = read_transcript(self.storage, thread_id)
            if turns and turns[-1].get("status") not in (None, "running"):
                return turns
            time.sleep(0.25)
        self.fail(f"the turn of {thread_id} did not end: {turns!r}")

    def test_1_codex_limits_and_models_come_from_codex_info(self):
        cells = self.app.wait_for(LINE + "", 60, 0.2, "codex")
        self.app.wait_for("const l = (() => {" + LINE + "})(); return l && l[0] === '42%' && l", 60, 0.2, "codex")
        self.assertEqual(self.app.execute(LINE, "codex"), ["42%", "7%"], cells)
        models = self.store("s.codexModels.map(m => m.id)")
        self.assertGreater(len(models), 1, models)
        self.assertNotIn("codex", self.store("Object.keys(s.quotaErrors)"))

    def test_2_a_chosen_codex_model_reaches_the_run(self):
        models = self.app.wait_for("return window.__brindlexStore.getState().codexModels.map(m => m.id)", 60)
        chosen = models[-1]
        # The user picks it in the Codex thread's model menu.
        self.open_thread("Codex thread")
        self.app.wait_for("return document.querySelector('.status-row .chip')")
        self.app.execute("document.querySelector('.status-row .chip').click()")
        option = self.app.wait_for(f"""
            const label = {json.dumps(self.store("s.codexModels.at(-1).label"))};
            const hit = [...document.querySelectorAll('.model-row')].find(x => x.querySelector('.model-label')?.textContent === label);
            if (hit) {{ hit.click(); return true; }}
            return false;""", 20)
        self.assertTrue(option)
        self.app.wait_for(f"return window.__brindlexStore.getState().threads.find(t => t.id === {json.dumps(CODEX_THREAD)}).model === {json.dumps(chosen)}", 10)
        self.send("Which model runs this?")
        turns = self.wait_turn(CODEX_THREAD)
        # Codex's own answer to the thread's start names the model it runs. (The test account
        # has no workspace routing, so the turn itself ends with Codex's error about that.)
        self.assertEqual(turns[-1]["model"], chosen, turns[-1])
        self.assertEqual(turns[-1]["resolvedModel"], chosen, turns[-1])

    def test_3_a_claude_run_reports_its_limits_to_the_sidebar(self):
        self.assertEqual(self.app.execute(LINE, "claude"), [])
        self.open_thread("New thread")
        self.app.wait_for("return document.querySelector('" + EMPTY_FIELD + "')", 20)
        self.send("Say something")
        turns = self.wait_turn(CLAUDE_THREAD)
        self.assertEqual(turns[-1]["status"], "done", turns[-1])
        self.app.wait_for("const l = (() => {" + LINE + "})(); return l && l.length === 2 && l", 20, 0.2, "claude")
        self.assertEqual(self.app.execute(LINE, "claude"), ["63%", "18%"])
        windows = self.store("s.usage.claude.windows.map(w => [w.label, Math.round(w.used)])")
        self.assertEqual(sorted(windows), [["5 hours", 63], ["Weekly", 18]])


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    if not os.access(CODEX, os.X_OK):
        print(f"{CODEX} is missing (scripts/install.sh installs it)", file=sys.stderr)
        sys.exit(1)
    sys.exit(run_agent_test_module(set_options))
