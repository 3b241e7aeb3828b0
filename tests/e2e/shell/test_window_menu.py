"""End-to-end: the application menu from the window itself. Where the desktop shows no
application menus (gtk-shell-shows-menubar off) a menu button sits with the window's buttons;
a real click opens the menu, its items show their shortcuts with Linux key names, and a real
click on an item runs its action. Where the desktop shows the menus, the window draws none.

    python3 tests/e2e/shell/test_window_menu.py --binary build/brindlex --out build/e2e
"""

import os
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Display, open_app, remove_folder, run_test_module  # noqa: E402
import desktop  # noqa: E402
from desktop import centre, chrome, click, wait_until  # noqa: E402

BINARY = None
OUT = None

READY = "return !!document.querySelector('.welcome h1')"
LAYOUT = "menu:minimize,maximize,close"


class MenuDesktop:
    shows_menubar = "0"

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-menu-")
        cls.display = Display(1920, 1200)
        cls.wm = None
        try:
            cls.wm = desktop.WindowManager(cls.display, False, cls.home)
            desktop.gtk_settings(cls.home, gtk_decoration_layout=LAYOUT, gtk_shell_shows_menubar=cls.shows_menubar)
            cls.app = open_app(BINARY, cls.display, cls.home, READY)
            wait_until("the window buttons", lambda: chrome(cls.app)["buttons"])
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


class MenuWhereTheDesktopShowsNoneTest(MenuDesktop, unittest.TestCase):

    def open_menu(self):
        buttons = {b["name"]: b for b in chrome(self.app)["buttons"]}
        self.assertIn("menu", buttons)
        click(self.app, centre(buttons["menu"]))
        return wait_until("the menu to open", lambda: chrome(self.app)["menus"])

    def open_submenu(self, title):
        top = wait_until("the menu", lambda: chrome(self.app)["menus"])[0]
        item = next(i for i in top if i["label"] == title)
        click(self.app, centre(item))
        return wait_until(f"the {title} menu", lambda: (lambda m: m[1] if len(m) > 1 else None)(chrome(self.app)["menus"]))

    def close_menu(self):
        self.app.x_keys(desktop.main_window(self.app), "Escape")
        wait_until("the menu to close", lambda: not chrome(self.app)["menus"])

    def test_01_a_click_opens_the_menu_with_its_shortcuts_in_linux_key_names(self):
        menus = self.open_menu()
        self.assertEqual([i["label"] for i in menus[0]], ["Brindlex", "Edit", "View", "Window"])
        brindlex = self.open_submenu("Brindlex")
        self.assertEqual([(i["label"], i["accel"]) for i in brindlex],
                         [("About Brindlex", ""), ("Settings\u2026", "Ctrl+,"), ("Hide Brindlex", ""), ("Show All", ""),
                          ("Quit Brindlex", "Ctrl+Q")])
        time.sleep(0.5)
        shape = desktop.geometry(self.app, desktop.main_window(self.app))
        desktop.save_screen_part(self.app, {"x": max(0, shape["x"]), "y": max(0, shape["y"]), "width": 700, "height": 360},
                                 os.path.join(OUT, "window-menu.png"))
        self.close_menu()
        self.open_menu()
        edit = self.open_submenu("Edit")
        self.assertEqual([(i["label"], i["accel"]) for i in edit],
                         [("Undo", "Ctrl+Z"), ("Redo", "Shift+Ctrl+Z"), ("Cut", "Ctrl+X"), ("Copy", "Ctrl+C"),
                          ("Paste", "Ctrl+V"), ("Select All", "Ctrl+A")])
        self.close_menu()

    def test_02_a_click_on_an_item_runs_its_action(self):
        self.open_menu()
        items = self.open_submenu("Brindlex")
        click(self.app, centre(next(i for i in items if i["label"] == "Settings\u2026")))
        wait_until("the settings dialog", lambda: self.app.execute(
            "const d = window.__brindlexStore.getState().dialog; return d && d.kind"), timeout=10)
        self.assertEqual(self.app.execute("return window.__brindlexStore.getState().dialog.kind"), "settings")
        self.assertFalse(chrome(self.app)["menus"])
        self.app.execute("window.__brindlexStore.setState({dialog: null}); return true")

    def test_03_the_editing_keys_stay_the_pages(self):
        # The menu shows Ctrl+Z and Ctrl+A beside Undo and Select All, yet the keys reach the page
        # (an editor in it has its own undo), not the menu's actions.
        self.app.execute("""
            window.__keys = [];
            window.addEventListener('keydown', e => { if (e.ctrlKey && e.key.length === 1) window.__keys.push(e.key); }, true);
            const field = document.createElement('input'); field.id = 'keys'; field.value = 'select me';
            document.body.appendChild(field); field.focus(); field.setSelectionRange(0, 0); return true;
        """)
        self.app.press("ctrl+z")
        self.app.press("ctrl+a")
        wait_until("the keys in the page", lambda: self.app.execute("return window.__keys.join(' ')") == "z a")
        self.assertTrue(self.app.execute(
            "const f = document.getElementById('keys'); return f.selectionEnd - f.selectionStart === 9"))
        self.app.execute("document.getElementById('keys').remove(); return true")


    def test_04_the_view_menu_takes_the_window_into_full_screen_and_back(self):
        window = desktop.main_window(self.app)
        for entering in (True, False):
            self.open_menu()
            view = self.open_submenu("View")
            click(self.app, centre(next(i for i in view if i["label"] == "Toggle Full Screen")))
            wait_until("full screen" if entering else "out of full screen",
                       lambda: ("FULLSCREEN" in desktop.window_state(self.app, window)) == entering)
            wait_until("the page's size", lambda: self.app.execute("return window.innerWidth") == (1920 if entering else 1440))
            # The menu button stays within reach, so the same item brings the window back.
            self.assertIn("menu", [b["name"] for b in chrome(self.app)["buttons"]])


class NoMenuWhereTheDesktopShowsItTest(MenuDesktop, unittest.TestCase):
    shows_menubar = "1"

    def test_the_window_draws_no_menu_of_its_own(self):
        state = chrome(self.app)
        self.assertEqual(sorted(b["name"] for b in state["buttons"]), ["close", "maximize", "minimize"])
        # The layout's left side held only the menu: nothing is left there, and no room is kept.
        self.assertEqual(state["room"][0], 0)
        self.assertEqual(self.app.execute(
            "return getComputedStyle(document.documentElement).getPropertyValue('--window-buttons').trim()"), "0px")
        # The menu's keys still work on such a desktop.
        self.app.press("ctrl+comma")
        wait_until("the settings dialog", lambda: self.app.execute(
            "const d = window.__brindlexStore.getState().dialog; return d && d.kind === 'settings'"))


def _set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


def main():
    return run_test_module(_set_options)


if __name__ == "__main__":
    sys.exit(main())
