"""What the end-to-end tests of the git panel share: real repositories in a home folder on HOME's
filesystem (the desktop Trash needs it), bare remotes by path, a workspace seeded with one
project per repository, and small page helpers. Standard library only.
"""

import json
import os
import shutil
import subprocess
import tempfile
import time

from harness import HarnessError

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
STORAGE = os.path.join("data", "dev.brindlex.app")


class Sandbox:
    """A home folder of its own with a git identity, holding repositories and remotes."""

    def __init__(self, prefix):
        self.home = tempfile.mkdtemp(prefix=prefix, dir=os.path.expanduser("~"))
        self.gitconfig = os.path.join(self.home, ".gitconfig")
        with open(self.gitconfig, "w", encoding="utf-8") as out:
            out.write("[user]\n\tname = Test User\n\temail = test@example.com\n"
                      "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n[core]\n\tquotepath = false\n")
        self.env = dict(os.environ, HOME=self.home, GIT_CONFIG_GLOBAL=self.gitconfig, GIT_CONFIG_NOSYSTEM="1")

    def git(self, cwd, *args, check=True):
        done = subprocess.run(["git", *args], cwd=cwd, env=self.env, capture_output=True, text=True)
        if check and done.returncode != 0:
            raise HarnessError(f"git {' '.join(args)} failed: {done.stderr}")
        return done.stdout

    def repo(self, name, files=None, remote=False):
        """A repository with one commit of `files` (name → text); with `remote`, a bare remote by
        path that has it pushed, as origin with upstream set."""
        path = os.path.join(self.home, name)
        os.makedirs(path)
        self.git(path, "init", "-q")
        self.write(path, files or {"README.md": "# " + name + "\n"})
        self.git(path, "add", "-A")
        self.git(path, "commit", "-qm", "First commit")
        if remote:
            bare = os.path.join(self.home, name + ".git")
            self.git(self.home, "init", "-q", "--bare", bare)
            self.git(path, "remote", "add", "origin", bare)
            self.git(path, "push", "-q", "-u", "origin", "main")
        return path

    @staticmethod
    def write(folder, files):
        for name, text in files.items():
            full = os.path.join(folder, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)

    def close(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def window_env(self):
        return {"HOME": self.home, "GIT_CONFIG_GLOBAL": self.gitconfig, "GIT_CONFIG_NOSYSTEM": "1"}


def seed(home, projects, threads, settings=None, active=None, ui=None):
    folder = os.path.join(home, STORAGE)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    state = {
        "v": 5, "projects": projects, "threads": threads,
        "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False, **(settings or {})},
        "ui": {"sidebar": True, "right": True, "rightTab": "changes", "rightWidth": 560, **(ui or {})},
        "activeThreadId": active, "activeProjectId": threads[0]["projectId"] if threads else None,
    }
    with open(os.path.join(folder, "state.json"), "w", encoding="utf-8") as out:
        json.dump(state, out)


def project(pid, path, **extra):
    return {"id": pid, "name": os.path.basename(path), "path": path, "addedAt": 1700000000000, **extra}


def thread(tid, pid, **extra):
    return {"id": tid, "projectId": pid, "title": "Thread " + tid, "createdAt": 1700000000000,
            "updatedAt": 1700000000000, "provider": "claude", "model": "", "effort": "", "access": "edits",
            "sessions": {}, "status": "idle", **extra}


class Page:
    """The page helpers the git flows use: store access, clicks and typing through WebDriver."""

    def __init__(self, app):
        self.app = app

    def store(self, expression):
        return self.app.execute("const s = window.__brindlexStore.getState(); return " + expression)

    def set_state(self, fields):
        self.app.execute("window.__brindlexStore.setState(arguments[0]); return true", fields)

    def open_thread(self, tid, tab="changes"):
        self.app.execute("const s = window.__brindlexStore; s.setState({activeThreadId: arguments[0],"
                         " repository: undefined, diff: undefined, dialog: null, toasts: [], ui: {...s.getState().ui, right: true,"
                         " rightTab: arguments[1], zen: false}}); return true", tid, tab)

    def find(self, selector, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            try:
                return self.app.call("POST", "/element", {"using": "css selector", "value": selector})[ELEMENT]
            except HarnessError:
                if time.monotonic() > deadline:
                    raise HarnessError(f"no element {selector!r} appeared")
                time.sleep(0.1)

    def click(self, selector, timeout=20):
        self.app.call("POST", f"/element/{self.find(selector, timeout)}/click", {})

    def click_text(self, selector, text, timeout=20):
        """Clicks the first element matching the selector whose text is exactly `text`."""
        self.app.wait_for("return [...document.querySelectorAll(arguments[0])].some(e => e.textContent.trim() === arguments[1])",
                          timeout, 0.1, selector, text)
        self.app.execute("[...document.querySelectorAll(arguments[0])].find(e => e.textContent.trim() === arguments[1])"
                         ".setAttribute('data-e2e-target', '1'); return true", selector, text)
        self.click('[data-e2e-target="1"]')
        self.app.execute("document.querySelector('[data-e2e-target]')?.removeAttribute('data-e2e-target'); return true")

    def type(self, selector, text):
        self.app.call("POST", f"/element/{self.find(selector)}/value", {"text": text})

    def text(self, selector):
        return self.app.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", selector)

    def wait_text(self, text, timeout=20):
        return self.app.wait_for("return document.body.innerText.includes(arguments[0])", timeout, 0.1, text)

    def toasts(self):
        return self.store("s.toasts.map(t => t.kind + ': ' + t.text)")

    def wait_toast(self, prefix, timeout=30):
        return self.app.wait_for("return window.__brindlexStore.getState().toasts.map(t => t.text)"
                                 ".find(t => t.startsWith(arguments[0])) || null", timeout, 0.1, prefix)
