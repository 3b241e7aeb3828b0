"""End-to-end: the project overview in the real window, with the real `supabase` CLI.

The window runs inside a loopback-only network and a private mount namespace whose hosts file
names the stand-in project's database host as 127.0.0.1; tests/mock_supabase gives the CLI its
management API and a real PostgreSQL 15 there. A project without threads shows its overview:
an invitation to a first thread, a repository without upstream, a Superbuild whose folder left
the workspace, and its Supabase migrations, compared against the linked project until the
versions match. Two preview terminals of two projects appear under "Dev servers"; stopping one
leaves the other running. Screenshots go to the output folder.

    python3 -B tests/e2e/project/test_project_overview.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "mock_supabase"))
from harness import Display, HarnessError, ends_with_test, open_app, run_test_module  # noqa: E402
from git_support import STORAGE, Page, Sandbox, project, thread  # noqa: E402
import loopback_net  # noqa: E402
import stand_in  # noqa: E402

SUPABASE = os.path.join(ROOT, "tests", "agent-tools", "node_modules", ".bin", "supabase")
MARK = "BRINDLEX_E2E_SUPABASE_NETNS"
BINARY = None
OUT = None

TAGS = "[...document.querySelectorAll('.migration-entry')].map(e => [...e.children].map(c => c.textContent).join(' | '))"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    with socket.socket() as s:
        s.settimeout(0.5)
        return s.connect_ex(("127.0.0.1", port)) == 0


class ProjectOverviewTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = Sandbox("brindlex-e2e-overview-")
        cls.supabase = cls.display = cls.app = None
        try:
            home = cls.box.home
            cls.shop = cls.box.repo("shop", {"README.md": "# shop\n"})
            os.makedirs(os.path.join(cls.shop, "web"))
            stand_in.project(cls.shop, ["20240101000000_init.sql", "20240102000000_add_users.sql"])
            # The migration folder's own ignore keeps the tree clean, so the repository stays "clean".
            with open(os.path.join(cls.shop, ".gitignore"), "w") as out:
                out.write("supabase/\nweb/\n")
            cls.box.git(cls.shop, "add", "-A")
            cls.box.git(cls.shop, "commit", "-qm", "Ignore local folders")
            cls.blog = os.path.join(home, "blog")
            os.makedirs(cls.blog)
            os.makedirs(os.path.join(home, ".local", "bin"))
            os.symlink(SUPABASE, os.path.join(home, ".local", "bin", "supabase"))
            cls.supabase = stand_in.SupabaseStandIn(home)
            cls.supabase.set_history(["20231231000000", "20240101000000"])
            shop = project("shop", cls.shop, folders=[{"path": "web"}], superbuilds=[
                {"id": "b1", "name": "Deploy site", "script": "npx wrangler deploy", "folder": "web"},
                {"id": "b2", "name": "Old API", "script": "make deploy", "folder": "api"},
            ])
            blog = project("blog", cls.blog)
            folder = os.path.join(home, STORAGE)
            os.makedirs(folder, mode=0o700)
            state = {
                "v": 5, "projects": [shop, blog], "threads": [thread("t-blog", "blog", title="Blog preview")],
                "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False},
                "ui": {"sidebar": True, "right": False}, "activeThreadId": None, "activeProjectId": "shop",
            }
            with open(os.path.join(folder, "state.json"), "w", encoding="utf-8") as out:
                json.dump(state, out)
            cls.display = Display()
            cls.app = open_app(BINARY, cls.display, home, "return !!document.querySelector('.project-overview h1')",
                               extra_env=cls.box.window_env())
            cls.page = Page(cls.app)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for part in (cls.app, cls.display, cls.supabase):
            if part is not None:
                part.close()
        cls.box.close()

    def shot(self, name):
        """The window's picture once the page has painted its latest change; a first capture can
        come back blank while the web view has not composited yet, so a blank one is taken again."""
        if not OUT:
            return
        for _ in range(10):
            self.app.frames()
            time.sleep(0.2)
            # A blank 1440x900 picture packs into a few kilobytes; the overview takes far more.
            if len(self.app.screenshot(os.path.join(OUT, name))) > 20_000:
                return

    def test_1_the_overview_of_a_project_without_threads(self):
        page = self.page
        page.wait_text("Start a new thread to work in shop.")
        self.assertEqual(page.text(".project-overview h1"), "shop")
        self.assertEqual(page.text(".overview-path"), "~/shop")
        self.app.wait_for("return document.querySelector('.overview-state')?.textContent === 'No upstream configured'")
        figures = self.app.execute("return [...document.querySelectorAll('.overview-figures span')].map(e => e.textContent)")
        self.assertEqual(figures, ["0 changed", "— ahead", "— behind"])
        self.assertEqual(page.text(".overview-branch"), "main")
        builds = self.app.execute("return [...document.querySelectorAll('.superbuild-entry')]"
                                  ".map(e => [e.textContent, e.disabled])")
        self.assertEqual(builds, [["Deploy siteCloudflare · web", False], ["Old APIFolder unavailable", True]])
        self.app.wait_for("return [...document.querySelectorAll('.activity-figures dd')].map(e => e.textContent).join() === '—,0,—,—'")
        self.assertEqual(self.app.execute("return document.querySelectorAll('.overview-day').length"), 7)
        self.app.wait_for("return document.querySelector('.overview-summary')?.textContent === '2 local · Remote unchecked'")
        self.shot("overview-orbit.png")
        page.set_state({"settings": {**page.store("s.settings"), "theme": "glacier"}})
        self.app.wait_for("return document.documentElement.dataset.theme === 'glacier'")
        time.sleep(0.3)
        self.shot("overview-glacier.png")
        page.set_state({"settings": {**page.store("s.settings"), "theme": "orbit"}})
        # The header path shows the folder in the file manager; a removed folder's build opens nothing.
        self.app.execute("document.querySelectorAll('.superbuild-entry')[1].click(); return true")
        self.assertIsNone(page.store("s.dialog"))

    def test_2_compare_remote_with_the_real_cli(self):
        page = self.page
        page.click_text(".migrations-panel button", "Compare remote")
        self.app.wait_for(f"return {TAGS}.length === 3", timeout=40)
        self.assertEqual(self.app.execute(f"return {TAGS}"), [
            "add users | 20240102000000 | Pending",
            "Missing local file | 20231231000000 | Remote only",
            "init | 20240101000000 | Applied",
        ])
        self.assertEqual(page.text(".overview-summary"), "2 local · 1 applied · 2 to review")
        self.shot("migrations-compared.png")
        # The missing file comes back and the pending one is applied: the versions agree.
        with open(os.path.join(self.shop, "supabase", "migrations", "20231231000000_seed.sql"), "w") as out:
            out.write("select 1;\n")
        self.supabase.set_history(["20231231000000", "20240101000000", "20240102000000"])
        page.click_text(".migrations-panel button", "Recheck")
        self.app.wait_for("return document.querySelector('.overview-summary')?.textContent === '3 local · Versions match'",
                          timeout=40)
        self.assertEqual(self.app.execute(f"return {TAGS}"), [
            "add users | 20240102000000 | Applied", "init | 20240101000000 | Applied", "seed | 20231231000000 | Applied",
        ])
        self.shot("migrations-match.png")
        # Opening an entry shows the file in the files tab.
        page.click_text(".migration-entry .migration-name", "init")
        self.assertEqual(page.store("s.diff && s.diff.path"),
                         os.path.join(self.shop, "supabase", "migrations", "20240101000000_init.sql"))
        page.set_state({"ui": {**page.store("s.ui"), "right": False}, "diff": None})

    def start_preview(self, project_id, thread_id, cwd, port):
        """A development-server terminal as the preview starter makes one, shown so it starts."""
        self.page.set_state({"activeProjectId": project_id, "activeThreadId": thread_id})
        self.app.execute("window.__brindlexTerminals.create(arguments[0], arguments[1], arguments[0], arguments[2]);"
                         "const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, terminal: true}}); return true",
                         cwd, f"exec python3 -m http.server {port} --bind 127.0.0.1", port)
        deadline = time.monotonic() + 20
        while not port_open(port):
            if time.monotonic() > deadline:
                raise HarnessError(f"the preview on port {port} did not start")
            time.sleep(0.1)

    def test_3_dev_servers_across_projects(self):
        page = self.page
        self.assertEqual(self.app.execute("return document.querySelector('.dev-servers-button')"), None)
        shop_port, blog_port = free_port(), free_port()
        self.start_preview("shop", None, self.shop, shop_port)
        self.start_preview("blog", "t-blog", self.blog, blog_port)
        page.set_state({"activeProjectId": "shop", "activeThreadId": None, "ui": {**page.store("s.ui"), "terminal": False}})
        page.wait_text("Start a new thread to work in shop.")
        page.click('button[aria-label="Dev servers (2)"]')
        rows = self.app.wait_for("const r = [...document.querySelectorAll('.dev-server')].map(e => e.innerText.replace(/\\s+/g, ' ').trim());"
                                 " return r.length === 2 && r")
        self.assertEqual(rows, [f"shop 127.0.0.1:{shop_port} Stop", f"blog Claude Code · Blog preview 127.0.0.1:{blog_port} Stop"])
        self.shot("dev-servers.png")
        page.click(f'button[aria-label="Stop shop on port {shop_port}"]')
        self.app.wait_for("return !!document.querySelector('button[aria-label=\"Dev servers (1)\"]')", timeout=20)
        deadline = time.monotonic() + 10
        while port_open(shop_port) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertFalse(port_open(shop_port), "the stopped server still answers")
        self.assertTrue(port_open(blog_port), "the other server stopped too")
        rows = self.app.execute("return [...document.querySelectorAll('.dev-server-name')].map(e => e.textContent)")
        self.assertEqual(rows, ["blog"])
        page.click(f'button[aria-label="Stop blog on port {blog_port}"]')
        self.app.wait_for("return !document.querySelector('.dev-servers-button')", timeout=20)


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


def enter_namespace():
    """Re-runs this script inside loopback_hosts.sh with the database host named, unless it already
    is; exit status 125 (skipped) where namespaces are not available."""
    if os.environ.get(MARK) == "1":
        return
    for program in ("unshare", "ip", "mount"):
        if not shutil.which(program):
            print(f"{program} is not installed (scripts/install.sh installs it)", file=sys.stderr)
            sys.exit(1)
    if not os.access(SUPABASE, os.X_OK):
        print(f"{SUPABASE} is missing (scripts/install.sh installs it)", file=sys.stderr)
        sys.exit(1)
    command = loopback_net.inside_command(hosts=(stand_in.DB_HOST,))
    sys.stdout.flush()
    sys.exit(subprocess.run(ends_with_test(command), env=dict(os.environ, **{MARK: "1"})).returncode)


if __name__ == "__main__":
    enter_namespace()
    sys.exit(run_test_module(set_options))
