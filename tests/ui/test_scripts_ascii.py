"""The built interface's scripts are plain ASCII. WebKit uses an ASCII script as the bytes it was
served as, and decodes any other into a copy of its own, in UTF-16 (twice the size) as soon as
one character is past Latin-1, held for as long as the page lives: a "⌘" in the first script cost
the web process about 1 MiB. The build escapes such characters (ui/vite.config.ts); this names any
script and character that got through, for example in a tagged template, which the build leaves
as written.

    python3 tests/ui/test_scripts_ascii.py DIST_DIR
"""

import os
import sys


def non_ascii(path):
    """(offset, character, context) of the first character past ASCII in the file, or None."""
    with open(path, "rb") as f:
        data = f.read()
    for offset, byte in enumerate(data):
        if byte > 0x7F:
            text = data[max(0, offset - 40):offset + 40].decode("utf-8", errors="replace")
            char = data[offset:offset + 4].decode("utf-8", errors="ignore")[:1]
            return offset, char, text
    return None


def main():
    dist = sys.argv[1]
    scripts = [os.path.join(root, name) for root, _, names in os.walk(dist) for name in names if name.endswith(".js")]
    if not scripts:
        print(f"no scripts under {dist}: is the interface built?")
        return 1
    faults = [(path, found) for path in sorted(scripts) if (found := non_ascii(path))]
    for path, (offset, char, text) in faults:
        print(f"{os.path.relpath(path, dist)}: {char!r} (U+{ord(char):04X}) at byte {offset}: ...{text}...")
    print(f"{len(scripts)} scripts, {len(faults)} with characters past ASCII")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
