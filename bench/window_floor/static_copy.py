"""A static copy of the app's first frame, for the floor to serve (window_floor --root DIR, or
compare.py --floor-env BRINDLEX_FLOOR_ROOT=DIR): the app is started once on a fresh home, and once
it has painted, its document as mounted (DOM, the inline theme, the stylesheet written into the
page) is written to DIR/index.html with every script and module preload taken out, beside a copy of
the build's assets. The floor then paints and holds the app's first frame without its script, so
the app's figures against that floor are the script's cost, and that floor's against the tiny page
the page's own (DOM, style rules, painting). The shell's font sheet is a user style sheet, not part
of the document, so the copy carries one made the same way (platform/shell/shell_fonts.h): the
stylesheet's `--font-ui` and `--font-mono` lists without the named families fontconfig does not
list, and without system-ui where fontconfig gives it the sans-serif font (--full-font-lists: the
stylesheet's lists as they are).

    python3 bench/window_floor/static_copy.py --app build-tests/brindlex --assets build-tests/ui-dist/assets --out DIR \
        [--no-stylesheet] [--full-font-lists]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import App, Display  # noqa: E402

# What the copy leaves out: the scripts, the chunks they preload, and the probe's marks (the floor's
# own probe sets them again).
STRIPPED = (r"<script\b[^>]*>.*?</script>", r'<link rel="modulepreload"[^>]*>', r' data-brindlex-first-(?:paint|text)="[^"]*"')


# The build's stylesheet, written into the page (ui/build/entryPage.ts).
INLINE_SHEET = r'<style data-href="[^"]*">(.*?)</style>'

GENERIC = {"serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui", "ui-sans-serif", "ui-serif",
           "ui-monospace", "ui-rounded", "emoji", "math", "fangsong", "inherit", "initial", "unset"}


def fontconfig_family(pattern):
    return subprocess.run(["fc-match", "-f", "%{family[0]}", pattern], capture_output=True, text=True).stdout


def installed(family):
    return bool(subprocess.run(["fc-list", f":family={family}", "family"], capture_output=True, text=True).stdout.strip())


def font_sheet(css):
    """The narrowed lists as the shell sets them, for the variables the stylesheet declares."""
    system_ui_is_sans = fontconfig_family("system-ui") == fontconfig_family("sans-serif")
    rules = []
    for name in ("--font-ui", "--font-mono"):
        found = re.search(re.escape(name) + r"\s*:([^;}]+)", css)
        if not found:
            continue
        kept = []
        for family in (f.strip() for f in found.group(1).split(",")):
            bare = family.strip("'\"")
            if family in GENERIC or bare in GENERIC:
                if not (bare == "system-ui" and system_ui_is_sans):
                    kept.append(family)
            elif installed(bare):
                kept.append(family)
        rules.append(f"{name}: {', '.join(kept)};")
    return f"<style>:root:root {{ {' '.join(rules)} }}</style>" if rules else ""


def mounted_document(binary):
    display = Display()
    home = tempfile.mkdtemp(prefix="brindlex-static-")
    try:
        app = App(binary, display, home)
        try:
            app.wait_for("return document.documentElement.dataset.brindlexFirstPaint || null", 60)
            return "<!doctype html>\n" + app.execute("return document.documentElement.outerHTML")
        finally:
            app.close()
    finally:
        display.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default="build-tests/brindlex")
    parser.add_argument("--assets", default="build-tests/ui-dist/assets")
    parser.add_argument("--out", required=True)
    parser.add_argument("--no-stylesheet", action="store_true", help="leave the stylesheet links out too")
    parser.add_argument("--full-font-lists", action="store_true", help="no font sheet: the stylesheet's lists as they are")
    options = parser.parse_args()
    page = mounted_document(options.app)
    for pattern in STRIPPED:
        page = re.sub(pattern, "", page, flags=re.S)
    if options.no_stylesheet:
        page = re.sub(r'<link rel="stylesheet"[^>]*>', "", page)
        page = re.sub(INLINE_SHEET, "", page, flags=re.S)
    elif not options.full_font_lists:
        css = "".join(re.findall(INLINE_SHEET, page, flags=re.S))
        page = page.replace("</head>", font_sheet(css) + "</head>", 1)
    shutil.rmtree(options.out, ignore_errors=True)
    shutil.copytree(options.assets, os.path.join(options.out, "assets"))
    with open(os.path.join(options.out, "index.html"), "w") as out:
        out.write(page)
    print(f"{options.out}/index.html: {len(page):,} bytes, {page.count('<')} tags")


if __name__ == "__main__":
    main()
