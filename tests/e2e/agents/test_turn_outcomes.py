"""End-to-end: how a turn that did not go as asked reads in the real window, with the real Codex
and the real Claude Code against the loopback mock model: a command the person declines (the
request card's "Decline" is clicked) never runs, and its row reads "Declined", never "Ran" and
never as a failure; a request the model service refuses shows its error once, not as the reply
and again as the error.

    python3 -B tests/e2e/agents/test_turn_outcomes.py --binary build/brindlex --out build/e2e
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
from agent_support import (AgentWindowTest, ROOT, find_element, read_transcript,  # noqa: E402
                           run_agent_test_module, wait_until)

CODEX = os.path.join(ROOT, "tests", "agent-tools", "node_modules", ".bin", "codex")
FIELD = 'textarea[aria-label="Message"]'
RETURN = "\ue007"
BINARY = None
OUT = None


class DeclineFlow:
    PROVIDER = "claude"
    THREAD = "e2edecline"
    SCRIPT = {}

    @classmethod
    def setUpClass(cls):
        cls.agent_env = {}
        cls.open_window(BINARY, f"brindlex-e2e-decline-{cls.PROVIDER}-", cls.SCRIPT, cls.THREAD, prepare=cls.prepare,
                        extra_env=cls.agent_env)
        cls.app.wait_for("return !!window.__brindlexStore && window.__brindlexStore.getState().loaded"
                         " && !!document.querySelector(arguments[0])", 60, 0.1, FIELD)
        cls.after_open()

    @classmethod
    def prepare(cls):
        pass

    @classmethod
    def after_open(cls):
        pass

    @classmethod
    def tearDownClass(cls):
        cls.save_screenshot(OUT, f"declined-{cls.PROVIDER}.png")
        cls.close_window()

    def click(self, xpath, timeout=60):
        element = find_element_by_xpath(self.app, xpath, timeout)
        self.app.call("POST", f"/element/{element}/click", {})

    def test_a_declined_command_reads_declined(self):
        app = self.app
        field = find_element(app, FIELD)
        app.call("POST", f"/element/{field}/value", {"text": "Write the marker file"})
        app.call("POST", f"/element/{field}/value", {"text": RETURN})
        card = wait_until(lambda: app.execute("const c = document.querySelector('.request-card'); return c ? c.innerText : null"),
                          90, "the permission card")
        self.assertIn("denied.txt", card)
        self.click("//div[contains(@class,'request-card')]//button[normalize-space()='Decline']")

        def ended():
            turns = read_transcript(self.storage, self.THREAD)
            return turns if turns and turns[-1].get("status") not in (None, "running") else None

        turns = wait_until(ended, 120, "the turn to end")
        self.assertFalse(os.path.exists(os.path.join(self.project, "denied.txt")), "the declined command ran")
        stored = next(item for item in turns[-1]["items"] if item["kind"] == "tool")
        self.assertEqual(stored.get("outcome"), "declined", stored)

        row = wait_until(lambda: app.execute(
            "const r = [...document.querySelectorAll('.tool-row')].find(e => e.innerText.includes('denied.txt'));"
            "return r ? {text: r.querySelector('.tool-head').innerText, classes: r.className,"
            " failed: !!r.querySelector('.tool-failed'), verb: getComputedStyle(r.querySelector('.tool-verb')).color,"
            " error: getComputedStyle(document.documentElement).getPropertyValue('--err').trim()} : null"),
            30, "the command's row")
        self.save_screenshot(OUT, f"declined-{self.PROVIDER}-row.png")
        self.assertTrue(row["text"].startswith("Declined"), row)
        self.assertNotIn("Ran", row["text"])
        self.assertNotIn("error", row["classes"].split())
        self.assertFalse(row["failed"], "the declined command is marked as failed")


# The service's refusal; Claude Code reads it out in its own words.
API_ERROR = "prompt is too long: 250123 tokens > 200000 maximum"
SHOWN_ERROR = "Prompt is too long · the request is ~250123 tokens (limit 200000)"


class ApiErrorClaudeTest(AgentWindowTest):
    THREAD = "e2eapierror"

    @classmethod
    def setUpClass(cls):
        script = {"anthropic": [{"error": {"status": 400, "type": "invalid_request_error", "message": API_ERROR}}]}
        cls.open_window(BINARY, "brindlex-e2e-api-error-", script, cls.THREAD)
        cls.app.wait_for("return !!window.__brindlexStore && window.__brindlexStore.getState().loaded"
                         " && !!document.querySelector(arguments[0])", 60, 0.1, FIELD)

    @classmethod
    def tearDownClass(cls):
        cls.save_screenshot(OUT, "api-error-claude.png")
        cls.close_window()

    def test_a_refused_request_shows_its_error_once(self):
        app = self.app
        field = find_element(app, FIELD)
        app.call("POST", f"/element/{field}/value", {"text": "Summarise the whole repository"})
        app.call("POST", f"/element/{field}/value", {"text": RETURN})

        def ended():
            turns = read_transcript(self.storage, self.THREAD)
            return turns if turns and turns[-1].get("status") not in (None, "running") else None

        turn = wait_until(ended, 120, "the turn to end")[-1]
        self.assertEqual(turn["status"], "error", turn)
        self.assertIn(SHOWN_ERROR, turn.get("error", ""), turn)
        shown = wait_until(lambda: app.execute(
            "const t = [...document.querySelectorAll('.turn')].pop(); return t && t.innerText.includes(arguments[0]) ? t.innerText : null",
            SHOWN_ERROR), 30, "the error in the thread")
        self.save_screenshot(OUT, "api-error-claude-turn.png")
        self.assertEqual(shown.count(SHOWN_ERROR), 1, shown)
        self.assertTrue(app.execute("return [...document.querySelectorAll('.turn')].pop().querySelector('.turn-error')"
                                    ".innerText.includes(arguments[0])", SHOWN_ERROR))
        self.assertFalse([item for item in turn["items"] if item["kind"] == "text"], turn["items"])


def find_element_by_xpath(app, xpath, timeout):
    return wait_until(lambda: _xpath(app, xpath), timeout, xpath)


def _xpath(app, xpath):
    from harness import HarnessError
    try:
        return app.call("POST", "/element", {"using": "xpath", "value": xpath})["element-6066-11e4-a52e-4f735466cecf"]
    except HarnessError:
        return None


class DeclinedClaudeTest(DeclineFlow, AgentWindowTest):
    PROVIDER = "claude"
    # Claude Code lets a plain redirection through by itself in "edits" access; a program asks.
    SCRIPT = {"anthropic": [
        {"tool": {"id": "toolu_e2e_decline", "name": "Bash",
                  "input": {"command": "python3 -c \"open('denied.txt', 'w').write('hi')\"", "description": "Write a file"}}},
        {"text": "Understood, I left it."},
    ]}


class DeclinedCodexTest(DeclineFlow, AgentWindowTest):
    PROVIDER = "codex"
    SCRIPT = {"openai": [
        {"call": {"name": "exec_command", "arguments": {"cmd": "echo hi > denied.txt", "sandbox_permissions": "require_escalated",
                                                         "justification": "Write a file?"}}},
        {"text": "Understood, I left it."},
    ]}

    @classmethod
    def prepare(cls):
        path = os.path.join(cls.storage, "state.json")
        with open(path, encoding="utf-8") as f:
            state = json.load(f)
        state["threads"][0].update({"provider": "codex", "model": "gpt-5.1-codex"})
        state["settings"]["codexBin"] = CODEX
        with open(path, "w", encoding="utf-8") as out:
            json.dump(state, out)
        codex_home = os.path.join(cls.home, "codex-home")
        os.makedirs(codex_home)
        os.makedirs(os.path.join(cls.home, "tmp"), exist_ok=True)
        cls.agent_env.update({"CODEX_HOME": codex_home, "TMPDIR": os.path.join(cls.home, "tmp"),
                              "BRINDLEX_MOCK_KEY": "sk-test-not-a-key"})
        cls.codex_home = codex_home

    @classmethod
    def after_open(cls):
        # The configuration names the mock's port, known once the mock runs; Codex reads it when
        # the turn starts.
        with open(os.path.join(cls.codex_home, "config.toml"), "w", encoding="utf-8") as out:
            out.write('model = "gpt-5.1-codex"\nmodel_provider = "mock"\n\n[features]\nplugins = false\n\n'
                      '[model_providers.mock]\nname = "Mock"\n'
                      f'base_url = "http://127.0.0.1:{cls.mock.port}/v1"\n'
                      'wire_api = "responses"\nenv_key = "BRINDLEX_MOCK_KEY"\n')


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_agent_test_module(set_options))
