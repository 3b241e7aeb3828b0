"""End-to-end: a prompt typed into a thread of the real window runs a real Claude Code turn
against the loopback mock model server, and the thread's transcript on disk holds the folded
turn.

    python3 tests/e2e/test_agent_run.py --binary build/brindlex --out build/e2e

The test puts itself into a network namespace with nothing but loopback before it starts
anything, so neither the window nor the agent can reach past this machine.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from harness import App, Display, HarnessError  # noqa: E402

CLAUDE = os.path.join(ROOT, "tests", "agent-tools", "node_modules", ".bin", "claude")
MOCK = os.path.join(ROOT, "tests", "mock_models", "mock_models.py")
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
# The composer's message field on a thread without turns, and its send button.
FIELD = 'textarea[placeholder="Describe a task or type / for commands"]'
REPLY = "Hello from the mock model."
PROMPT = "Say hello to the end-to-end test"
THREAD = "e2ethread1"

BINARY = None
OUT = None


def in_loopback_namespace():
    """Re-runs this script inside `unshare -n` with loopback up, unless it already is."""
    if os.environ.get("BRINDLEX_E2E_NETNS") == "1":
        return
    env = dict(os.environ, BRINDLEX_E2E_NETNS="1")
    command = ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", sys.executable, *sys.argv]
    sys.stdout.flush()
    os.execvpe("unshare", command, env)


class MockModels:
    def __init__(self, folder, script):
        self.script = os.path.join(folder, "script.json")
        self.log = os.path.join(folder, "requests.jsonl")
        with open(self.script, "w", encoding="utf-8") as out:
            json.dump(script, out)
        self.process = subprocess.Popen([sys.executable, MOCK, "--script", self.script, "--log", self.log],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline().strip()
        if not line.isdigit():
            self.close()
            raise HarnessError("the mock model server did not start")
        self.port = int(line)

    def requests(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


def seed_workspace(storage, project_path):
    """A workspace with one project and its one empty thread, opened, as state.json keeps it."""
    os.makedirs(storage, exist_ok=True)
    state = {
        "v": 5,
        "projects": [{"id": "e2eproject", "name": "demo", "path": project_path, "addedAt": 1700000000000}],
        "threads": [{
            "id": THREAD, "projectId": "e2eproject", "title": "New thread", "createdAt": 1700000000000,
            "updatedAt": 1700000000000, "provider": "claude", "model": "", "effort": "", "access": "edits",
            "sessions": {}, "status": "idle",
        }],
        # Titles and suggestions would ask the model on the side; this test is about the turn.
        "settings": {"claudeBin": CLAUDE, "autoTitles": False, "promptSuggestions": False, "notifications": False},
        "ui": {}, "usage": {}, "activeThreadId": THREAD, "activeProjectId": "e2eproject",
    }
    with open(os.path.join(storage, "state.json"), "w", encoding="utf-8") as out:
        json.dump(state, out)


class AgentRunTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-run-")
        cls.project = os.path.join(cls.home, "project")
        os.makedirs(cls.project)
        os.makedirs(os.path.join(cls.home, "home"))
        cls.storage = os.path.join(cls.home, "data", "dev.brindlex.app")
        seed_workspace(cls.storage, cls.project)
        cls.mock = MockModels(cls.home, {"anthropic": [{"text": REPLY}]})
        cls.display = Display()
        cls.app = App(BINARY, cls.display, cls.home, extra_env={
            "HOME": os.path.join(cls.home, "home"),
            "ANTHROPIC_BASE_URL": f"http://127.0.0.1:{cls.mock.port}",
            "ANTHROPIC_API_KEY": "sk-ant-test-not-a-key",
            "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
        })

    @classmethod
    def tearDownClass(cls):
        try:
            if OUT:
                os.makedirs(OUT, exist_ok=True)
                cls.app.screenshot(os.path.join(OUT, "agent-run.png"))
        except (OSError, HarnessError):
            pass
        cls.app.close()
        cls.display.close()
        cls.mock.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def transcript(self):
        path = os.path.join(self.storage, "threads", f"{THREAD}.json")
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def find(self, selector, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                return self.app.call("POST", "/element", {"using": "css selector", "value": selector})[ELEMENT]
            except HarnessError:
                time.sleep(0.2)
        raise HarnessError(f"{selector} did not appear in the window (is the composer mounted for the active thread?)")

    def test_a_prompt_runs_a_real_claude_turn_and_its_transcript_is_stored(self):
        app = self.app
        app.wait_for("return document.readyState === 'complete'")
        field = self.find(FIELD)
        app.call("POST", f"/element/{field}/value", {"text": PROMPT})
        app.call("POST", f"/element/{field}/value", {"text": "\ue007"})

        deadline = time.monotonic() + 120
        turns = None
        while time.monotonic() < deadline:
            turns = self.transcript()
            if turns and turns[-1].get("status") not in (None, "running"):
                break
            time.sleep(0.25)
        self.assertTrue(turns, "no transcript was written for the thread")
        turn = turns[-1]
        self.assertEqual(len(turns), 1, turns)
        self.assertEqual(turn["status"], "done", turn)
        self.assertEqual(turn["prompt"], PROMPT)
        self.assertEqual(turn["provider"], "claude")
        self.assertEqual(turn["access"], "edits")
        self.assertEqual(turn["exitCode"], 0)
        self.assertTrue(turn.get("sessionId"), turn)
        self.assertIsInstance(turn.get("endedAt"), int)
        texts = [item["text"] for item in turn["items"] if item["kind"] == "text"]
        # Streamed once: the complete message that follows the deltas adds no second copy.
        self.assertEqual(texts, [REPLY], turn["items"])
        self.assertGreater(turn.get("tokens", 0), 0, turn)

        # The model was asked with the typed prompt behind the runtime's instruction blocks.
        asked = [r for r in self.mock.requests() if r.get("service") == "anthropic" and isinstance(r.get("body"), dict)]
        sent = json.dumps([r["body"].get("messages") for r in asked])
        self.assertIn(PROMPT, sent)
        self.assertIn(f"```ask-{turn['id']}", sent)

        # The thread remembers the session for the next turn, in state.json.
        deadline = time.monotonic() + 10
        stored = {}
        while time.monotonic() < deadline:
            with open(os.path.join(self.storage, "state.json"), encoding="utf-8") as f:
                stored = next(t for t in json.load(f)["threads"] if t["id"] == THREAD)
            if stored.get("sessions", {}).get("claude") == turn["sessionId"] and stored.get("status") == "idle":
                break
            time.sleep(0.25)
        self.assertEqual(stored.get("sessions", {}).get("claude"), turn["sessionId"], stored)
        self.assertEqual(stored["title"], PROMPT)


def main():
    global BINARY, OUT
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--out", default="")
    args, rest = parser.parse_known_args()
    BINARY, OUT = os.path.abspath(args.binary), args.out
    for program in ("unshare", "ip"):
        if not shutil.which(program):
            print(f"{program} is not installed", file=sys.stderr)
            return 1
    if not os.access(CLAUDE, os.X_OK):
        print(f"{CLAUDE} is missing (scripts/install.sh installs it)", file=sys.stderr)
        return 1
    in_loopback_namespace()
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
