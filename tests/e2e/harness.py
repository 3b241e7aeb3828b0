"""Drives the real Brindlex window: its own Xvfb and session bus, WebKitWebDriver on a free
port, and the built executable started through webkitgtk:browserOptions. Standard library only.

Page scripts use raw fetch() to ipc://localhost/NAME and window.__brindlexEvent, so they do not
depend on the interface's command wrapper.
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request


class HarnessError(RuntimeError):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def require_program(name):
    path = shutil.which(name)
    if not path:
        raise HarnessError(f"{name} is not installed (scripts/install.sh installs it)")
    return path


def ends_with_test(command, signal_name="KILL"):
    """The command line of a helper process (a display, a bus, a driver, a mock server) that the
    kernel ends when this test process ends, however it ends: CTest's time limit kills the test
    outright, and nothing of it may stay behind. util-linux's setpriv sets the parent-death signal
    and runs the command in its own place (same pid)."""
    return [require_program("setpriv"), "--pdeathsig", signal_name, "--", *command]


class Display:
    """An Xvfb server on a display number it picks itself (-displayfd), so parallel runs never
    collide, and a private session bus."""

    def __init__(self, width=1440, height=900):
        xvfb = require_program("Xvfb")
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ends_with_test([xvfb, "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
                           "TERM"),
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or self.xvfb.poll() is not None:
                os.close(read_end)
                self.close()
                raise HarnessError("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()
        dbus = require_program("dbus-daemon")
        self.bus = subprocess.Popen(ends_with_test([dbus, "--session", "--nofork", "--nopidfile", "--print-address=1"], "TERM"),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.bus_address = self.bus.stdout.readline().decode().strip()
        if not self.bus_address:
            self.close()
            raise HarnessError("the session bus did not start")

    def close(self):
        for process in (getattr(self, "bus", None), self.xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class App:
    """One WebDriver session on the real executable. `data_home` keeps the app's storage (and
    the web view's local storage) so a second App on the same folder sees a restart."""

    def __init__(self, binary, display, data_home, extra_env=None):
        self.binary = os.path.abspath(binary)
        self.display = display
        if not os.access(self.binary, os.X_OK):
            raise HarnessError(f"{self.binary} is not an executable (build it first)")
        driver = require_program("WebKitWebDriver")
        self.port = free_port()
        env = dict(os.environ)
        env.update({
            "DISPLAY": display.name,
            "DBUS_SESSION_BUS_ADDRESS": display.bus_address,
            "XDG_DATA_HOME": os.path.join(data_home, "data"),
            "XDG_CACHE_HOME": os.path.join(data_home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(data_home, "config"),
            "XDG_RUNTIME_DIR": self._runtime_dir(data_home),
            # Claude Code, KiCad and Bun-built CLIs keep folders under TMPDIR (one per project for
            # Claude Code); in the test's folder they go with it instead of piling up in /tmp.
            "TMPDIR": self._private_dir(data_home, "tmp"),
            "NO_AT_BRIDGE": "1",
            "SHELL": "/bin/sh",
            "GDK_BACKEND": "x11",
        })
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra_env or {})
        self.log = tempfile.TemporaryFile()
        # The driver's own child, the app, ends with the display it draws on.
        self.driver = subprocess.Popen(ends_with_test([driver, f"--port={self.port}"]), env=env, stdin=subprocess.DEVNULL,
                                       stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.base = f"http://127.0.0.1:{self.port}"
        self._wait_for_driver()
        self.started = time.time()
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.binary, "args": []},
            "timeouts": {"script": 30000},
        }}}
        try:
            reply = self._request("POST", "/session", capabilities, timeout=60)
        except (OSError, HarnessError) as error:
            log = self.driver_log()
            os.killpg(self.driver.pid, signal.SIGKILL)
            self.driver.wait()
            raise HarnessError(f"no WebDriver session ({error}):\n{log}") from None
        self.session = reply["sessionId"]
        self.closed = False

    @staticmethod
    def _runtime_dir(data_home):
        return App._private_dir(data_home, "runtime")

    @staticmethod
    def _private_dir(data_home, name):
        path = os.path.join(data_home, name)
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    def _wait_for_driver(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.driver.poll() is not None:
                raise HarnessError("WebKitWebDriver ended at start:\n" + self.driver_log())
            try:
                self._request("GET", "/status", timeout=2)
                return
            except (OSError, HarnessError):
                time.sleep(0.1)
        raise HarnessError("WebKitWebDriver did not answer")

    def driver_log(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def _request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                payload = json.loads(response.read() or b"{}")
        except urllib.error.HTTPError as error:
            text = error.read().decode(errors="replace")
            raise HarnessError(f"WebDriver {method} {path} failed ({error.code}): {text}") from None
        return payload.get("value")

    def call(self, method, path, body=None, timeout=60):
        return self._request(method, f"/session/{self.session}{path}", body, timeout)

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """`script` is the body of an async function; its value is the result."""
        wrapper = ("const done = arguments[arguments.length - 1];"
                   "(async (...__args) => {" + script + "})(...Array.from(arguments).slice(0, -1))"
                   ".then(v => done({ok: v}), e => done({error: String(e && e.message || e)}));")
        outcome = self.call("POST", "/execute/async", {"script": wrapper, "args": list(args)})
        if "error" in outcome:
            raise HarnessError("page script failed: " + outcome["error"])
        return outcome.get("ok")

    def frames(self, count=2):
        """Waits until the page has drawn `count` more frames, so that what runs before a frame
        (resize observers, animation callbacks, the effects a render scheduled) has run."""
        self.execute_async("let n = arguments[0]; await new Promise((done) => {"
                           " const step = () => (--n <= 0 ? done() : requestAnimationFrame(step));"
                           " requestAnimationFrame(step); });", count)

    def invoke(self, name, args=None, raw_body=None, content_type="application/json"):
        """One raw command call: {status, contentType, body} as the page sees them."""
        return self.execute_async("""
            const [name, args, raw, type] = arguments;
            const body = raw !== null ? new Uint8Array(raw) : JSON.stringify(args);
            const r = await fetch('ipc://localhost/' + name,
                {method: 'POST', headers: {'Content-Type': type}, body});
            return {status: r.status, contentType: r.headers.get('content-type'), body: await r.text()};
        """, name, args if args is not None else {}, raw_body, content_type)

    def wait_for(self, script, timeout=20, interval=0.1, *args):
        """The script's first truthy value. While the page is still loading WebDriver may answer
        a script with a bare 500; that counts as not yet."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            try:
                last = self.execute(script, *args)
            except HarnessError as error:
                last = error
                if "invalid session id" in str(error):
                    # The window or its web process is gone; waiting longer shows nothing more.
                    raise HarnessError(f"the session ended while waiting for: {script}\n"
                                       f"driver and app output:\n{self.driver_log()[-4000:]}") from None
            else:
                if last:
                    return last
            time.sleep(interval)
        raise HarnessError(f"timed out waiting for: {script} (last value {last!r})")

    def x_env(self):
        return dict(os.environ, DISPLAY=self.display.name)

    def x_search(self, *criteria, timeout=10):
        """The first visible X window matching the xdotool search criteria. A search can come back
        empty while windows come and go (a busy X server, a tooltip being torn down), so it is
        repeated until the deadline."""
        xdotool = require_program("xdotool")
        deadline = time.monotonic() + timeout
        while True:
            found = subprocess.run([xdotool, "search", "--onlyvisible", *criteria],
                                   env=self.x_env(), capture_output=True, text=True)
            windows = found.stdout.split()
            if windows:
                return windows[0]
            if time.monotonic() >= deadline:
                if found.stderr.strip():
                    print(f"xdotool search {' '.join(criteria)}: {found.stderr.strip()}", file=sys.stderr)
                return None
            time.sleep(0.1)

    def x_window(self, timeout=10):
        """The app's own window on the display."""
        window = self.x_search("--pid", str(self.app_pid()), timeout=timeout)
        if window is None:
            raise HarnessError("the app's window is not on the display")
        return window

    def x_keys(self, window, keys):
        """Real key presses into one X window (there is no window manager to activate it)."""
        xdotool = require_program("xdotool")
        subprocess.run([xdotool, "windowfocus", "--sync", window], env=self.x_env(), check=True, timeout=10)
        subprocess.run([xdotool, "key", "--clearmodifiers", keys], env=self.x_env(), check=True, timeout=10)

    def x_pointer_over(self, selector):
        """Moves the real X pointer over the middle of the element (the page fills the window)."""
        xdotool = require_program("xdotool")
        at = self.wait_for("const e = document.querySelector(arguments[0]); if (!e) return null;"
                           "const r = e.getBoundingClientRect();"
                           "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]", 20, 0.1, selector)
        subprocess.run([xdotool, "mousemove", "--window", self.x_window(), str(at[0]), str(at[1])],
                       env=self.x_env(), check=True, timeout=10)

    def x_type(self, text):
        """Types through the X server into the app's focused element."""
        xdotool = require_program("xdotool")
        subprocess.run([xdotool, "windowfocus", "--sync", self.x_window()], env=self.x_env(), check=True,
                       timeout=10)
        subprocess.run([xdotool, "type", "--delay", "15", text], env=self.x_env(), check=True, timeout=20)

    def press(self, keys):
        """Real key presses through the X server (xdotool), e.g. "ctrl+q": WebDriver's own key
        actions go straight to the page and never reach the window's accelerators."""
        self.x_keys(self.x_window(), keys)

    def press_in_window(self, title, keys, timeout=10):
        """Real key presses into the app's window with this title (a dialog), once it shows."""
        window = self.x_search("--name", f"^{title}$", timeout=timeout)
        if window is None:
            raise HarnessError(f"no window titled {title!r} appeared")
        self.x_keys(window, keys)

    def app_pid(self):
        for pid in self.app_pids():
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(self.binary):
                    return pid
            except OSError:
                continue
        raise HarnessError("the app's process is not running")

    def screenshot(self, path):
        import base64
        data = base64.b64decode(self.call("GET", "/screenshot"))
        with open(path, "wb") as out:
            out.write(data)
        return data

    def app_pids(self):
        """The executable and its web processes (children of the driver's child)."""
        children = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                continue
        found = []
        frontier = [self.driver.pid]
        while frontier:
            pid = frontier.pop()
            for child in children.get(pid, []):
                found.append(child)
                frontier.append(child)
        return found

    def close(self):
        if not self.closed:
            self.closed = True
            try:
                self.call("DELETE", "", timeout=20)
            except (OSError, HarnessError):
                pass
        if self.driver.poll() is None:
            os.killpg(self.driver.pid, signal.SIGTERM)
            try:
                self.driver.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.driver.pid, signal.SIGKILL)
                self.driver.wait()
        self.log.close()


def open_app(binary, display, data_home, ready, extra_env=None, attempts=2, timeout=30):
    """An App whose page answers `ready`, tried again once when the window does not come up (a
    machine loaded by parallel builds can lose WebDriver's first session)."""
    for attempt in range(attempts):
        app = None
        try:
            app = App(binary, display, data_home, extra_env=extra_env)
            app.wait_for(ready, timeout=timeout)
            return app
        except HarnessError as error:
            if app:
                app.close()
            if attempt == attempts - 1:
                raise
            print(f"e2e: the window did not come up, trying again: {str(error)[:500]}", file=sys.stderr)


def process_running(pid):
    """True while the process exists and is not a zombie (PID 1 here may never reap)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def mount_points():
    """The mount points of this process's namespace, as paths."""
    points = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            field = line.split(" ")[4]
            points.append(re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), field))
    return points


def remove_folder(path):
    """Removes a folder a test made, with what this namespace mounted inside it (a mount point
    cannot be removed while mounted): the deepest mounts first, lazily, so a busy one goes too."""
    path = os.path.abspath(path)
    inside = [point for point in mount_points() if point == path or point.startswith(path + "/")]
    for point in sorted(set(inside), key=len, reverse=True):
        subprocess.run(["umount", "-l", point], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(path, ignore_errors=True)


def end_children():
    """Ends what this process started and left running (a class whose set-up failed before its
    clean-up was registered), so that nothing writes into the folders being removed."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    children.setdefault(int(stat.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except OSError:
                continue
    found, frontier = [], [os.getpid()]
    while frontier:
        for child in children.get(frontier.pop(), []):
            found.append(child)
            frontier.append(child)
    for pid in found:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    for pid in found:
        try:
            os.waitpid(pid, 0)
        except OSError:
            pass
    # Grandchildren are not ours to wait for: they are gone once they are zombies or reaped.
    deadline = time.monotonic() + 5
    while any(process_running(pid) for pid in found) and time.monotonic() < deadline:
        time.sleep(0.05)


class _MadeFolders:
    """Every folder the test makes through tempfile.mkdtemp (temp homes, projects, copies, in /tmp
    or elsewhere), so that the run removes what a test left, passed or failed."""

    def __init__(self):
        self.paths = []
        self.make = tempfile.mkdtemp

    def __call__(self, *args, **kwargs):
        path = self.make(*args, **kwargs)
        self.paths.append(os.path.abspath(path))
        return path

    def remove(self):
        for path in reversed(self.paths):
            if os.path.lexists(path):
                remove_folder(path)


def run_test_module(set_options):
    """The command line of every e2e test file: --binary and --out go to set_options(binary, out),
    the rest to unittest. A harness failure or a skipped test fails the run. Whatever way the
    tests end (short of being killed), the folders they made through tempfile.mkdtemp and left
    behind are removed afterwards, with what was still running of them ended first."""
    import argparse
    import unittest

    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--out", required=True)
    options, rest = parser.parse_known_args()
    set_options(options.binary, options.out)
    os.makedirs(options.out, exist_ok=True)
    made = _MadeFolders()
    tempfile.mkdtemp = made
    try:
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    except HarnessError as error:
        print(f"e2e harness failed: {error}", file=sys.stderr)
        return 1
    finally:
        tempfile.mkdtemp = made.make
        if made.paths:
            end_children()
            made.remove()
    result = program.result
    if result.skipped:
        print("e2e: skipped tests count as failures", file=sys.stderr)
        return 1
    return 0 if result.wasSuccessful() else 1
