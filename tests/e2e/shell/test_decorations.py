"""End-to-end: the window without the system's title bar, under a real window manager (metacity)
with its compositor and without one (the bare case). The interface reaches the window's top
edge and no title is drawn; GTK's own buttons sit over the top bar in the desktop's order and on
its side, and the interface leaves them the room they cover, no more; at 1440 and 960 wide,
with the buttons on either side, every tab of the right panel can be brought into view with the
wheel and clicked, the chosen tab is back in view when the expanded panel returns beside the
chat, and the sidebar's hide button and brand are never covered or cut; close goes
through the close guard,
maximise toggles, the top bar drags the window, the window manager's keyboard move and the
resize edges work; screenshots of both themes go to --out.

    python3 tests/e2e/shell/test_decorations.py --binary build/brindlex --out build/e2e
"""

import os
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Display, open_app, process_running, remove_folder, run_test_module  # noqa: E402
import desktop  # noqa: E402
from desktop import centre, chrome, click, content_box, drag, main_window, wait_until  # noqa: E402

BINARY = None
OUT = None

READY = "return !!document.querySelector('.thread-header .thread-title')"
OPEN_PANEL = ("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, right: true, rightTab: 'files'}});"
              "return true")


def open_panel(app):
    """The right panel starts closed on every start; with it open every top strip shows."""
    app.execute(OPEN_PANEL)
    app.wait_for("return !!document.querySelector('.app > .right > .panel-head')")
TOP_BAR = 52
MAGENTA = (255, 0, 255)
INSET, MIDDLE = 18, 28


# One tab of the right panel's strip (the tabs, then the git menu's button): where it is, whether
# it lies whole inside the strip (whose faded ends cover no more than a tab's padding), and
# whether a press at its middle reaches it.
TAB_AT = """
const strip = document.querySelector('.right > .panel-head .panel-tabs');
const s = strip.getBoundingClientRect();
const tab = strip.children[arguments[0]];
const t = tab.getBoundingClientRect();
const hit = document.elementFromPoint(t.left + t.width / 2, t.top + t.height / 2);
return {count: strip.children.length, label: tab.textContent.trim(), role: tab.getAttribute('role'),
        box: [t.left, t.top, t.right, t.bottom], clear: t.left >= s.left - 0.5 && t.right <= s.right + 0.5,
        hit: !!hit && tab.contains(hit), strip: [s.left, s.top, s.right, s.bottom]};
"""
SIDEBAR_TOP = """
const top = document.querySelector('.sidebar-top');
const button = top.querySelector('.icon-button');
const b = button.getBoundingClientRect();
const brand = top.querySelector('.brand').getBoundingClientRect();
const side = document.querySelector('.sidebar').getBoundingClientRect();
const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
return {button: [b.left, b.top, b.right, b.bottom], hit: !!hit && button.contains(hit), side: [side.left, side.right],
        brand: [brand.left, brand.top, brand.right, brand.bottom],
        parts: [...top.querySelectorAll('.brand > *')].map(e => {
            const r = e.getBoundingClientRect();
            return [e.getAttribute('class'), r.left, r.top, r.right, r.bottom];
        })};
"""


def size_content(app, window, width, height):
    """Resizes the window so that the page is width × height (GTK's frame around it kept)."""
    shape = desktop.geometry(app, window)
    inner = app.execute("return [window.innerWidth, window.innerHeight]")
    desktop.x(app, "xdotool", "windowsize", "--sync", window, str(width + shape["width"] - inner[0]),
              str(height + shape["height"] - inner[1]))
    wait_until(f"a page {width} wide", lambda: app.execute("return [window.innerWidth, window.innerHeight]") == [width, height])
    # The strip keeps its chosen tab in view from a resize observer, which runs with a frame: on
    # a loaded machine that frame can come after the page already has its new size.
    app.frames()
    time.sleep(0.5)


def screen_boxes(app, window, boxes):
    """Page boxes [left, top, right, bottom] moved to the screen."""
    at = content_box(app, window)
    return [(b[0] + at["x"], b[1] + at["y"], b[2] + at["x"], b[3] + at["y"]) for b in boxes]


def centre_of(box):
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


def overlaps(box, button):
    return box[0] < button["x"] + button["width"] and button["x"] < box[2] and box[1] < button["y"] + button["height"] \
        and button["y"] < box[3]


def assert_top_bar_reachable(test, app, window, word_fits):
    """At 1440 and 960 wide, with the sidebar and the right panel open: every tab of the panel's
    head can be brought whole into its strip by the wheel, lies under no window button and
    takes a real click; the sidebar's hide button shows whole and takes a click, and the brand
    shows each of its parts whole or not at all (the word whole where `word_fits`)."""
    app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, sidebar: true, right: true,"
                " rightTab: 'files'}, panelExpanded: undefined}); return true")
    try:
        for width, height in ((1440, 900), (960, 600)):
            size_content(app, window, width, height)
            buttons = chrome(app)["buttons"]
            count = app.execute(TAB_AT, 0)["count"]
            test.assertGreaterEqual(count, 5)
            for index in range(count):
                for _ in range(40):
                    # A wheel turn is taken with a frame; its scroll shows in the next one.
                    app.frames()
                    tab = app.execute(TAB_AT, index)
                    if tab["clear"] and tab["hit"]:
                        break
                    strip = screen_boxes(app, window, [tab["strip"]])[0]
                    wheel = "5" if tab["box"][2] > tab["strip"][2] else "4"
                    desktop.x(app, "xdotool", "mousemove", str((strip[0] + strip[2]) // 2), str((strip[1] + strip[3]) // 2),
                              "click", wheel)
                    time.sleep(0.05)
                where = f"{tab['label']} at {width} wide"
                test.assertTrue(tab["clear"] and tab["hit"], f"{where}: not brought into view ({tab})")
                box = screen_boxes(app, window, [tab["box"]])[0]
                for button in buttons:
                    test.assertFalse(overlaps(box, button), f"{where}: under the {button['name']} button")
                click(app, ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2))
                if tab["role"] == "tab":
                    chosen = "return document.querySelector('.panel-tabs').children[arguments[0]].getAttribute('aria-selected')"
                    try:
                        wait_until(f"{where} chosen", lambda: app.execute(chosen, index) == "true")
                    except AssertionError as error:
                        raise AssertionError(f"{error}; the tab then: {app.execute(TAB_AT, index)}") from None
                else:
                    wait_until(f"the menu of {where}", lambda: app.execute("return !!document.querySelector('.context-menu')"))
                    desktop.x(app, "xdotool", "key", "Escape")
                    wait_until("the menu closed", lambda: app.execute("return !document.querySelector('.context-menu')"))

            top = app.execute(SIDEBAR_TOP)
            where = f"the sidebar at {width} wide"
            test.assertTrue(top["hit"], f"{where}: its hide button is covered")
            test.assertGreaterEqual(top["button"][0], top["side"][0])
            test.assertLessEqual(top["button"][2], top["side"][1])
            button_box = screen_boxes(app, window, [top["button"]])[0]
            for button in buttons:
                test.assertFalse(overlaps(button_box, button), f"{where}: the hide button is under the {button['name']} button")
            brand = top["brand"]
            shown = []
            for name, left, up, right, down in top["parts"]:
                inside = left >= brand[0] - 0.5 and right <= brand[2] + 0.5 and up >= brand[1] - 0.5 and down <= brand[3] + 0.5
                outside = right <= brand[0] + 0.5 or left >= brand[2] - 0.5 or up >= brand[3] - 0.5
                test.assertTrue(inside or outside, f"{where}: the brand's {name} is cut ({brand}, {left, up, right, down})")
                if inside:
                    shown.append(name)
                    part = screen_boxes(app, window, [[left, up, right, down]])[0]
                    for button in buttons:
                        test.assertFalse(overlaps(part, button), f"{where}: the brand's {name} is under the {button['name']} button")
            if word_fits:
                test.assertIn("brand-word", shown, where)
            click(app, ((button_box[0] + button_box[2]) // 2, (button_box[1] + button_box[3]) // 2))
            wait_until(f"{where} hidden by its button", lambda: app.execute("return !document.querySelector('.sidebar')"))
            app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, sidebar: true}}); return true")
            app.wait_for("return !!document.querySelector('.sidebar-top')")
    finally:
        size_content(app, window, 1440, 900)
        app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, sidebar: true, right: true,"
                    " rightTab: 'files'}}); return true")


class DesktopWindow:
    """One window on a desktop of its own: the display, metacity, the GTK settings, the app."""

    composited = True
    settings = {"gtk_decoration_layout": "menu:minimize,maximize,close", "gtk_shell_shows_menubar": "0"}
    name = "composited"

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-decorations-")
        cls.project = tempfile.mkdtemp(prefix="brindlex-e2e-decorated-project-")
        cls.display = Display(1920, 1200)
        cls.wm = None
        try:
            cls.wm = desktop.WindowManager(cls.display, cls.composited, cls.home)
            desktop.gtk_settings(cls.home, **cls.settings)
            desktop.seed_workspace(cls.home, cls.project)
            cls.app = open_app(BINARY, cls.display, cls.home, READY)
            open_panel(cls.app)
            cls.window = main_window(cls.app)
            # The compositor and the page settle before anything is measured.
            wait_until("the window buttons", lambda: chrome(cls.app)["buttons"])
            time.sleep(1)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "app", None):
            cls.app.close()
        if cls.wm:
            cls.wm.close()
        cls.display.close()
        remove_folder(cls.home)
        remove_folder(cls.project)

    # -- helpers --

    def page(self, script, *args):
        return self.app.execute(script, *args)

    def content(self):
        return content_box(self.app, self.window)

    def buttons(self):
        return {b["name"]: b for b in chrome(self.app)["buttons"]}

    def strip_spot(self):
        """An empty point of the thread header (no control under it), on the screen."""
        at = self.page("""
            const header = document.querySelector('.thread-header');
            const box = header.getBoundingClientRect();
            const y = Math.round(box.top + box.height / 2);
            // The middle of the widest run of the header's middle line where the header itself is hit.
            let best = null, start = null;
            for (let x = Math.ceil(box.left); x <= box.right; x += 2) {
                if (document.elementFromPoint(x, y) === header && x < box.right - 1) { if (start === null) start = x; continue; }
                if (start !== null && (!best || x - start > best[1] - best[0])) best = [start, x];
                start = null;
            }
            return best && [Math.round((best[0] + best[1]) / 2), y];
        """)
        self.assertIsNotNone(at, "the thread header has no empty spot")
        box = self.content()
        return box["x"] + at[0], box["y"] + at[1]

    def set_theme(self, theme):
        self.page("const s = window.__brindlexStore; s.setState({settings: {...s.getState().settings, theme: arguments[0]}});"
                  "return true", theme)
        self.app.wait_for("return document.documentElement.dataset.theme === arguments[0]", 10, 0.1, theme)

    # -- the tests --

    def test_01_the_interface_reaches_the_top_edge_and_no_title_is_drawn(self):
        box = self.content()
        shape = desktop.geometry(self.app, self.window)
        extents = desktop.frame_extents(self.app, self.window)
        if self.composited:
            # An RGBA window with GTK's shadow around the content, which the manager is told of.
            self.assertEqual(shape["depth"], 32)
            self.assertTrue(extents and min(extents) > 0, extents)
        else:
            self.assertEqual(shape["depth"], 24)
            self.assertIsNone(extents)
        self.assertEqual(self.page("return document.querySelector('.sidebar-top').getBoundingClientRect().top"), 0)
        self.assertEqual(self.page("return document.querySelector('.thread-header').getBoundingClientRect().top"), 0)
        self.assertIn("Brindlex", desktop.x(self.app, "xprop", "-id", self.window, "_NET_WM_NAME"))

        # The top bar on the screen is the page's own, pixel for pixel, but where GTK's buttons
        # float: nothing else (a title bar, a title) is drawn over or above it.
        buttons = list(self.buttons().values())
        self.assertTrue(buttons)
        page_w, _, rows = desktop.decode_png(self.app.screenshot(os.path.join(OUT, f"decorations-{self.name}-page.png")))
        width, _, pixels = desktop.screen(self.app)
        differing, inside = 0, 0
        for y in range(TOP_BAR + 8):
            for x in range(0, box["width"], 2):
                sx, sy = box["x"] + x, box["y"] + y
                on_button = any(b["x"] - 2 <= sx < b["x"] + b["width"] + 2 and b["y"] - 2 <= sy < b["y"] + b["height"] + 2
                                for b in buttons)
                shown = pixels[(sy * width + sx) * 3:(sy * width + sx) * 3 + 3]
                drawn = rows[y][x * 3:x * 3 + 3]
                if max(abs(a - b) for a, b in zip(shown, drawn)) > 24:
                    if on_button:
                        inside += 1
                    else:
                        differing += 1
        self.assertEqual(page_w, box["width"])
        self.assertLessEqual(differing, 4, "pixels of the top bar that are not the page's")
        self.assertGreater(inside, 20, "the buttons are not drawn over the page")

    def test_02_buttons_sit_at_the_configured_place_on_the_layout_side(self):
        box = self.content()
        buttons = self.buttons()
        self.assertEqual(set(buttons), {"menu", "minimize", "maximize", "close"})
        # The desktop's order: menu on the left; minimise, maximise, close on the right.
        order = sorted(buttons, key=lambda name: buttons[name]["x"])
        self.assertEqual(order, ["menu", "minimize", "maximize", "close"])
        for name, b in buttons.items():
            self.assertAlmostEqual(b["y"] + b["height"] / 2 - box["y"], MIDDLE, delta=1.5, msg=name)
            self.assertLess(b["y"] + b["height"] - box["y"], TOP_BAR, name)
        self.assertAlmostEqual(buttons["menu"]["x"] - box["x"], INSET, delta=3)
        self.assertAlmostEqual(box["x"] + box["width"] - (buttons["close"]["x"] + buttons["close"]["width"]), INSET, delta=3)

    def test_03_the_interface_leaves_the_buttons_their_room(self):
        room = chrome(self.app)["room"]
        self.assertEqual(self.page("const s = getComputedStyle(document.documentElement);"
                                   "return [s.getPropertyValue('--window-buttons').trim(),"
                                   " s.getPropertyValue('--window-buttons-right').trim()]"),
                         [f"{room[0]}px", f"{room[1]}px"])
        self.assertGreater(room[0], 0)
        self.assertGreater(room[1], 0)
        self.assert_controls_clear_of_buttons()
        # The same with the right panel closed (the header then ends at the window's right edge)
        # and with the sidebar hidden (it then starts at the left edge).
        for change in ("ui: {...s.getState().ui, right: false}", "ui: {...s.getState().ui, sidebar: false}"):
            self.page("const s = window.__brindlexStore; s.setState({" + change + "}); return true")
            time.sleep(0.3)
            self.assert_controls_clear_of_buttons()
        self.page("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, right: true, sidebar: true}});"
                  "return true")

    def assert_controls_clear_of_buttons(self):
        box = self.content()
        controls = self.page("""
            return [...document.querySelectorAll('.sidebar-top, .thread-header, .right > .panel-head')]
                .flatMap(strip => [...strip.querySelectorAll('button, input, [role=tab], .brand, .thread-title-line')])
                .map(e => e.getBoundingClientRect()).filter(r => r.width > 0)
                .map(r => [r.left, r.top, r.right, r.bottom]);
        """)
        self.assertTrue(controls)
        for b in self.buttons().values():
            left, top = b["x"] - box["x"], b["y"] - box["y"]
            right, bottom = left + b["width"], top + b["height"]
            for c in controls:
                overlap = c[0] < right and left < c[2] and c[1] < bottom and top < c[3]
                self.assertFalse(overlap, f"{b['name']} button at {left, top, right, bottom} covers a control at {c}")

    def test_04_maximise_toggles_and_a_double_click_on_the_top_bar_restores(self):
        click(self.app, centre(self.buttons()["maximize"]))
        wait_until("maximised", lambda: "MAXIMIZED_HORZ" in desktop.window_state(self.app, self.window))
        wait_until("the page at the screen's width", lambda: self.page("return window.innerWidth") >= 1900)
        time.sleep(0.5)
        click(self.app, self.strip_spot(), repeat=2)
        wait_until("restored", lambda: "MAXIMIZED_HORZ" not in desktop.window_state(self.app, self.window))
        wait_until("the page at its own width", lambda: self.page("return window.innerWidth") == 1440)
        # A single click on the strip neither maximises nor moves the window.
        before = desktop.geometry(self.app, self.window)
        click(self.app, self.strip_spot())
        time.sleep(0.8)
        self.assertNotIn("MAXIMIZED_HORZ", desktop.window_state(self.app, self.window))
        self.assertEqual(desktop.geometry(self.app, self.window), before)

    def test_05_a_drag_from_the_top_bar_moves_the_window(self):
        before = desktop.geometry(self.app, self.window)
        drag(self.app, self.strip_spot(), (-150, 90))
        moved = wait_until("the window moved", lambda: (lambda g: g if g["x"] != before["x"] else None)(
            desktop.geometry(self.app, self.window)))
        self.assertAlmostEqual(moved["x"] - before["x"], -150, delta=6)
        self.assertAlmostEqual(moved["y"] - before["y"], 90, delta=6)
        self.assertEqual((moved["width"], moved["height"]), (before["width"], before["height"]))
        # Nothing of the page got selected on the way, and the page took the drag's end: the next
        # click on it is an ordinary click.
        self.assertEqual(self.page("return String(getSelection())"), "")
        self.page("window.__clicks = []; window.addEventListener('click', e => window.__clicks.push(e.detail), true); return true")
        click(self.app, self.strip_spot())
        wait_until("a click after the drag", lambda: self.page("return window.__clicks.length") == 1)

    def test_06_the_window_managers_keyboard_move_works(self):
        before = desktop.geometry(self.app, self.window)
        self.app.x_keys(self.window, "alt+F7")
        time.sleep(0.5)
        desktop.x(self.app, "xdotool", "key", "--delay", "60", "Left", "Left", "Left", "Left", "Return")
        moved = wait_until("the window moved by keys", lambda: (lambda g: g if g["x"] < before["x"] else None)(
            desktop.geometry(self.app, self.window)))
        self.assertEqual(moved["y"], before["y"])

    def test_07_the_edge_resizes_the_window(self):
        box = self.content()
        width = self.page("return window.innerWidth")
        # Just outside the content on the right: the shadow with a compositor, GTK's border without.
        edge = (box["x"] + box["width"] + 2, box["y"] + box["height"] // 2)
        drag(self.app, edge, (80, 0))
        wait_until("a wider page", lambda: self.page("return window.innerWidth") > width + 40)
        self.assertAlmostEqual(self.page("return window.innerWidth") - width, 80, delta=10)

    def test_08_the_window_shows_our_icon_and_names_the_desktop_entry(self):
        # The class and the application id desktops match to dev.brindlex.app.desktop
        # (StartupWMClass=Brindlex) to show its name and icon.
        names = desktop.x(self.app, "xprop", "-id", self.window, "WM_CLASS", "_GTK_APPLICATION_ID")
        self.assertIn('WM_CLASS(STRING) = "brindlex", "Brindlex"', names)
        self.assertIn('_GTK_APPLICATION_ID(UTF8_STRING) = "dev.brindlex.app"', names)
        icons = desktop.window_icon(self.app, self.window)
        self.assertIn((32, 32), [(w, h) for w, h, _ in icons])
        pixels = next(p for w, h, p in icons if (w, h) == (32, 32))
        alpha = [v >> 24 for v in pixels]
        self.assertEqual(len(pixels), 1024)
        self.assertEqual(alpha[0], 0, "the tile's rounded corner is transparent")
        self.assertEqual(alpha[16 * 32 + 16], 255, "the middle is opaque")

    def test_09_both_themes_look_right(self):
        for theme, scheme in (("orbit", "dark"), ("glacier", "light")):
            self.set_theme(theme)
            wait_until(f"GTK's {scheme} variant", lambda: chrome(self.app)["preferDark"] == (scheme == "dark"))
            time.sleep(1.5)
            shape = desktop.geometry(self.app, self.window)
            visible = {"x": max(0, shape["x"]), "y": max(0, shape["y"]),
                       "width": min(shape["width"], 1920 - max(0, shape["x"])),
                       "height": min(shape["height"], 1200 - max(0, shape["y"]))}
            desktop.save_screen_part(self.app, visible, os.path.join(OUT, f"decorations-{self.name}-{scheme}.png"))
            # The close button's glyph stands out from the page behind it in either scheme.
            close = self.buttons()["close"]
            width, _, pixels = desktop.screen(self.app)
            light = [sum(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) / 3
                     for y in range(close["y"], close["y"] + close["height"]) for x in range(close["x"], close["x"] + close["width"])]
            background = sorted(light)[len(light) // 2]
            glyph = min(light) if scheme == "light" else max(light)
            self.assertGreater(abs(glyph - background), 90, f"the close glyph is hard to see in the {scheme} theme")
        # A page that loads with the light theme saved: the shell takes dark for the new page, and
        # the page tells it otherwise once its theme applies.
        state = os.path.join(self.home, "data", "dev.brindlex.app", "state.json")
        wait_until("the light theme saved", lambda: '"glacier"' in open(state, encoding="utf-8").read())
        self.page("window.__beforeReload = true; setTimeout(() => location.reload(), 0); return true")
        self.app.wait_for("return !window.__beforeReload && !!document.querySelector('.thread-header .thread-title')"
                          " && document.documentElement.dataset.theme === 'glacier'", 20, 0.1)
        time.sleep(1)
        self.assertFalse(chrome(self.app)["preferDark"], "GTK's variant after the light page loaded again")
        self.set_theme("orbit")
        wait_until("GTK's dark variant again", lambda: chrome(self.app)["preferDark"])

    def test_10_a_browser_tab_shows_in_its_box(self):
        # The tabs lie over the interface's view as GTK children beside it: with GTK's frame
        # around the window they still show exactly at the box the interface gives.
        server, port = desktop.serve_colour_page(MAGENTA)
        try:
            self.app.invoke("browser_action", {"action": {"id": "t1", "op": "go", "url": f"http://127.0.0.1:{port}/",
                                                          "scope": self.project}})
            reply = self.app.invoke("browser_action", {"action": {"id": "t1", "op": "layout", "x": 300, "y": 200,
                                                                  "width": 400, "height": 300, "scope": self.project}})
            self.assertEqual(reply["status"], 200, reply)
            box = self.content()
            points = [((300 + 5, 200 + 5), True), ((300 + 394, 200 + 294), True), ((300 - 4, 200 + 150), False),
                      ((300 + 200, 200 - 4), False), ((300 + 404, 200 + 150), False), ((300 + 200, 200 + 304), False)]

            def failing():
                width, _, pixels = desktop.screen(self.app)
                wrong = []
                for (x, y), inside in points:
                    at = ((box["y"] + y) * width + box["x"] + x) * 3
                    if (tuple(pixels[at:at + 3]) == MAGENTA) != inside:
                        wrong.append(((x, y), inside, tuple(pixels[at:at + 3])))
                return wrong

            wait_until("the tab in its box", lambda: not failing(), timeout=15)
            self.app.invoke("browser_action", {"action": {"id": "t1", "op": "close"}})
        finally:
            server.shutdown()

    def test_12_close_goes_through_the_close_guard(self):
        app = self.app
        # A running thread makes the guard ask; No keeps the window.
        self.page("const s = window.__brindlexStore; s.setState({threads: s.getState().threads.map(t => ({...t, status: 'running'}))});"
                  "return true")
        click(app, centre(self.buttons()["close"]))
        app.press_in_window("Close window", "Escape")
        time.sleep(0.8)
        self.assertEqual(self.page("return document.readyState"), "complete")
        # Asked again, Yes closes it: the guard flushes the workspace and the process ends.
        pids = app.app_pids()
        click(app, centre(self.buttons()["close"]))
        app.press_in_window("Close window", "Return")
        wait_until("the app to end", lambda: not any(process_running(p) for p in pids), timeout=15)
        app.closed = True


class ComposedWindowTest(DesktopWindow, unittest.TestCase):
    def test_11_every_control_of_the_top_bar_is_reachable_beside_the_buttons(self):
        # Only the menu button on the left: the brand keeps its word.
        assert_top_bar_reachable(self, self.app, self.window, word_fits=True)


    def test_11b_the_current_tab_stays_in_view_when_the_panel_comes_back_from_expanded(self):
        app = self.app
        size_content(app, self.window, 960, 600)
        app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, right: true, rightTab: 'electrical',"
                    " rightWidth: 400}, panelExpanded: undefined}); return true")
        current = ("return [...document.querySelector('.right > .panel-head .panel-tabs').children]"
                   ".findIndex(t => t.classList.contains('current'))")
        index = app.wait_for(current + " + 1") - 1
        wait_until("the chosen tab in view", lambda: app.execute(TAB_AT, index)["clear"])
        # The strip is too short for its tabs, and scrolled to its start it would cut this one.
        self.assertTrue(app.execute("const s = document.querySelector('.right > .panel-head .panel-tabs');"
                                    "const t = s.children[arguments[0]];"
                                    "return t.getBoundingClientRect().right - s.getBoundingClientRect().left + s.scrollLeft > s.clientWidth",
                                    index), "the chosen tab shows with the strip at its start: nothing to check")

        def press(label):
            box = app.wait_for("const b = [...document.querySelectorAll('.right > .panel-head button')]"
                               ".find(b => b.getAttribute('aria-label') === arguments[0]); if (!b) return null;"
                               "const r = b.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]", 10, 0.1, label)
            click(app, centre_of(screen_boxes(app, self.window, [box])[0]))
        # Expanded, the strip holds every tab from its start; back beside the chat it is short again.
        press("Expand panel")
        wait_until("the panel expanded", lambda: app.execute("return !!window.__brindlexStore.getState().panelExpanded"))
        press("Show chat")
        wait_until("the panel back beside the chat", lambda: not app.execute("return !!window.__brindlexStore.getState().panelExpanded"))
        wait_until("the chosen tab back in view", lambda: app.execute(TAB_AT, index)["clear"])
        tab = app.execute(TAB_AT, index)
        self.assertEqual(tab["label"], "Electrical")
        self.assertTrue(tab["hit"], tab)


class BareWindowTest(DesktopWindow, unittest.TestCase):
    """No compositor: no RGBA visual, no shadow; GTK's border holds the resize edges."""

    composited = False
    name = "bare"


class ButtonsOnTheLeftTest(unittest.TestCase):
    """A desktop that puts the buttons on the left: the interface leaves its room there."""

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-decorations-left-")
        cls.project = tempfile.mkdtemp(prefix="brindlex-e2e-decorated-project-")
        cls.display = Display(1920, 1200)
        cls.wm = desktop.WindowManager(cls.display, True, cls.home)
        desktop.gtk_settings(cls.home, gtk_decoration_layout="close,minimize,maximize:", gtk_shell_shows_menubar="0")
        desktop.seed_workspace(cls.home, cls.project)
        cls.app = open_app(BINARY, cls.display, cls.home, READY)
        open_panel(cls.app)
        cls.window = main_window(cls.app)
        wait_until("the window buttons", lambda: chrome(cls.app)["buttons"])

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.wm.close()
        cls.display.close()
        remove_folder(cls.home)
        remove_folder(cls.project)

    def test_the_top_bar_leaves_room_on_the_left(self):
        state = chrome(self.app)
        buttons = {b["name"]: b for b in state["buttons"]}
        box = content_box(self.app, self.window)
        # The desktop's order on the left, the menu button after them; nothing on the right.
        self.assertEqual(sorted(buttons, key=lambda name: buttons[name]["x"]), ["close", "minimize", "maximize", "menu"])
        self.assertAlmostEqual(buttons["close"]["x"] - box["x"], INSET, delta=3)
        self.assertTrue(all(b["x"] + b["width"] < box["x"] + box["width"] / 2 for b in buttons.values()))
        # The room is what the buttons cover, to the menu button's far edge.
        self.assertAlmostEqual(state["room"][0], buttons["menu"]["x"] + buttons["menu"]["width"] - box["x"], delta=1)
        self.assertEqual(state["room"][1], 0)
        strip = self.app.execute("""
            const top = document.querySelector('.sidebar-top');
            const first = top.querySelector('button, .brand').getBoundingClientRect();
            const header = document.querySelector('.right > .panel-head').getBoundingClientRect();
            const last = [...document.querySelectorAll('.right > .panel-head button')].pop().getBoundingClientRect();
            return {first: first.left, padding: parseFloat(getComputedStyle(top).paddingLeft),
                    headerRight: header.right, lastRight: last.right};
        """)
        self.assertEqual(strip["padding"], 10 + state["room"][0])
        self.assertGreaterEqual(strip["first"], buttons["menu"]["x"] + buttons["menu"]["width"] - box["x"])
        # The right edge keeps only the strip's own padding.
        self.assertLessEqual(strip["headerRight"] - strip["lastRight"], 12)
        desktop.save_screen_part(self.app, {"x": box["x"], "y": box["y"], "width": 640, "height": 120},
                                 os.path.join(OUT, "decorations-left-layout.png"))

    def test_every_control_of_the_top_bar_is_reachable_beside_the_buttons(self):
        # Four buttons on the left of a 264 px sidebar leave no room for the word.
        assert_top_bar_reachable(self, self.app, self.window, word_fits=False)


def _set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


def main():
    return run_test_module(_set_options)


if __name__ == "__main__":
    sys.exit(main())
