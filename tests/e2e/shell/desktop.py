"""A desktop for the window tests: a real window manager on the test's display (metacity, with
its compositor or without one), the GTK settings a desktop gives (button layout, whether the
desktop shows application menus), and what the X server shows of the window: its box, GTK's
frame extents, its pixels and its icon. Standard library only.
"""

import http.server
import json
import os
import re
import struct
import subprocess
import threading
import time
import zlib

from harness import HarnessError, ends_with_test, require_program

STORAGE = os.path.join("data", "dev.brindlex.app")


def gtk_settings(home, **settings):
    """The GTK settings file of the app that will start with `home` (its XDG_CONFIG_HOME)."""
    folder = os.path.join(home, "config", "gtk-3.0")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.ini"), "w") as f:
        f.write("[Settings]\n")
        for name, value in settings.items():
            f.write(f"{name.replace('_', '-')}={value}\n")


def seed_workspace(home, project_path):
    """One project with one thread, open with the right panel, so every top strip has controls."""
    folder = os.path.join(home, STORAGE)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    state = {
        "v": 5,
        "projects": [{"id": "p1", "name": os.path.basename(project_path), "path": project_path, "addedAt": 1700000000000}],
        "threads": [{"id": "t1", "projectId": "p1", "title": "Window buttons", "createdAt": 1700000000000,
                     "updatedAt": 1700000000000, "provider": "claude", "model": "", "effort": "", "access": "edits",
                     "sessions": {}, "status": "idle"}],
        "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False},
        "ui": {"sidebar": True, "right": True, "rightTab": "files", "rightWidth": 520},
        "activeThreadId": "t1", "activeProjectId": "p1",
    }
    with open(os.path.join(folder, "state.json"), "w") as f:
        json.dump(state, f)


class WindowManager:
    """metacity on the display. With its compositor, GTK gives the window an RGBA visual, draws
    its shadow and tells the manager the frame's extents; without one (the bare case) GTK draws a
    plain border with resize edges inside the window."""

    def __init__(self, display, composited, home):
        require_program("metacity")
        env = dict(os.environ, DISPLAY=display.name, DBUS_SESSION_BUS_ADDRESS=display.bus_address,
                   HOME=home, XDG_CONFIG_HOME=os.path.join(home, "wm-config"), GSETTINGS_BACKEND="memory")
        self.display = display
        self.process = None
        log_path = os.path.join(home, "metacity.log")
        # On a loaded machine metacity now and then quits at once on a fresh display; a manager
        # that quits is started again (three tries), one that starts but never manages is not.
        for attempt in range(3):
            with open(log_path, "wb") as log:
                self.process = subprocess.Popen(
                    ends_with_test(["metacity", "--sm-disable", "--replace",
                                    "--compositor=" + ("xrender" if composited else "none")], "TERM"),
                    env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            deadline = time.monotonic() + 20
            while not self._managing():
                if self.process.poll() is not None or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            else:
                return
            quit_at_start = self.process.poll() is not None
            self.close()
            if not quit_at_start:
                break
        with open(log_path, errors="replace") as log:
            said = log.read()[-2000:].strip()
        raise HarnessError("metacity did not start on the test's display" + (": " + said if said else ""))

    def _managing(self):
        found = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=dict(os.environ, DISPLAY=self.display.name),
                               capture_output=True, text=True)
        return "window id" in found.stdout

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def serve_colour_page(colour):
    """A page of one colour on a loopback port: (server, port); shut it down when done."""
    body = ("<!doctype html><html><body style='margin:0;background:rgb(%d,%d,%d)'></body></html>" % colour).encode()

    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, server.server_address[1]


def x(app, *command, check=True):
    return subprocess.run(list(command), env=app.x_env(), capture_output=True, text=True, check=check, timeout=30).stdout


def main_window(app):
    """The app's top-level window (not a menu or a dialog)."""
    window = app.x_search("--pid", str(app.app_pid()), "--name", "^Brindlex$")
    if window is None:
        raise HarnessError("the window \"Brindlex\" is not on the display")
    return window


def geometry(app, window):
    """The X window's box on the screen and its depth."""
    info = x(app, "xwininfo", "-id", window)
    field = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
    return {"x": field("Absolute upper-left X"), "y": field("Absolute upper-left Y"), "width": field("Width"),
            "height": field("Height"), "depth": field("Depth")}


def frame_extents(app, window):
    """GTK's _GTK_FRAME_EXTENTS (left, right, top, bottom): the shadow around the window's
    content, or None when GTK set none."""
    found = re.search(r"=\s*([\d, ]+)$", x(app, "xprop", "-id", window, "-notype", "_GTK_FRAME_EXTENTS").strip())
    return tuple(int(v) for v in found.group(1).split(",")) if found else None


def window_state(app, window):
    return x(app, "xprop", "-id", window, "_NET_WM_STATE")


def content_box(app, window):
    """Where the web view shows on the screen: the X window less GTK's shadow, or less the border
    GTK draws around it without a compositor (the same on every side)."""
    box = geometry(app, window)
    inner = app.execute("return [window.innerWidth, window.innerHeight]")
    extents = frame_extents(app, window)
    if extents:
        left, _, top, _ = extents
    else:
        left, top = (box["width"] - inner[0]) // 2, (box["height"] - inner[1]) // 2
    return {"x": box["x"] + left, "y": box["y"] + top, "width": inner[0], "height": inner[1]}


def screen(app):
    """The whole screen from the X server as (width, height, rgb bytes)."""
    shot = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=app.x_env(), capture_output=True,
                          check=True, timeout=30).stdout
    fields, at = [], 0
    while len(fields) < 4:
        while shot[at:at + 1].isspace():
            at += 1
        end = at
        while not shot[end:end + 1].isspace():
            end += 1
        fields.append(shot[at:end])
        at = end
    return int(fields[1]), int(fields[2]), shot[at + 1:]


def save_screen_part(app, box, path):
    subprocess.run(["import", "-window", "root", "-crop", f"{box['width']}x{box['height']}+{box['x']}+{box['y']}", "+repage",
                    f"PNG24:{path}"], env=app.x_env(), check=True, timeout=30)


def encode_png(width, height, rgb):
    """An 8-bit RGB PNG of `rgb`, the rows' pixels three bytes each, top row first."""
    stride = width * 3
    rows = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def decode_png(data):
    """(width, height, rgb rows) of an 8-bit RGB or RGBA PNG, as WebDriver's screenshots are."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks = 8, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line) if channels == 3 else bytes(v for i, v in enumerate(line) if i % 4 != 3))
        previous = line
    return width, height, rows


def window_icon(app, window):
    """The icons of _NET_WM_ICON as (width, height, [ARGB values])."""
    text = x(app, "xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON")
    values = [int(v) for v in re.findall(r"\d+", text.split("=", 1)[1])] if "=" in text else []
    icons = []
    while len(values) >= 2:
        width, height = values[0], values[1]
        icons.append((width, height, values[2:2 + width * height]))
        values = values[2 + width * height:]
    return icons


def chrome(app):
    """The window's buttons and open menus as the shell places them (a test build's hook)."""
    reply = app.invoke("shell_test_window_chrome")
    if reply["status"] != 200:
        raise HarnessError(f"shell_test_window_chrome: {reply}")
    return json.loads(reply["body"])


def centre(box):
    return box["x"] + box["width"] // 2, box["y"] + box["height"] // 2


def click(app, at, repeat=1):
    x(app, "xdotool", "mousemove", str(at[0]), str(at[1]), "sleep", "0.2", "click", "--repeat", str(repeat), "--delay", "90", "1")


def drag(app, start, by, steps=10):
    """A real press, a move in steps and a release."""
    command = ["xdotool", "mousemove", str(start[0]), str(start[1]), "sleep", "0.2", "mousedown", "1"]
    for step in range(1, steps + 1):
        command += ["sleep", "0.05", "mousemove", str(start[0] + by[0] * step // steps), str(start[1] + by[1] * step // steps)]
    command += ["sleep", "0.2", "mouseup", "1"]
    x(app, *command)


def wait_until(what, check, timeout=10, interval=0.1):
    deadline = time.monotonic() + timeout
    value = None
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what} (last {value!r})")
