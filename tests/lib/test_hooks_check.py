"""The app's executable carries none of the test hooks. Run by the app_executable_without_hooks
test, and by scripts/check_fresh_debian.sh on the executable scripts/run.sh built:

    test_hooks_check.py --sources SOURCE_DIR --app APP [--test TEST --hook-list FILE]

The hooks' names are read from the sources: every test variable ("BRINDLEX_TEST_..."), every
test built-in ("shell_test_..."), the first-paint probe's mark, and the loopback addresses the
hook files hold. APP must hold none of them. With --test (the test build's own executable),
TEST must hold every name but the addresses, so a name the check looks for is one a test
build really compiles; and the hook files the build compiled apart (--hook-list, written by the
configure) must be the files that mention BRINDLEX_TEST_BUILD now, else the configure is stale.
"""

import argparse
import os
import re
import sys

FOLDERS = ("src", "platform", "config", "native")
NAME = re.compile(rb'"(BRINDLEX_TEST_[A-Z0-9_]+|shell_test_[a-z0-9_]+)"')
# The first-paint probe's script (platform/shell/first_paint_probe.h) is added to the view only
# in test builds; this is the mark it writes.
PROBE_MARK = b"brindlexFirstPaint"
LITERAL = re.compile(rb'"((?:[^"\\\n]|\\.)*)"')


def sources(root):
    for folder in FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(directory, name)
                    with open(path, "rb") as source:
                        yield path, source.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sources", required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--test")
    parser.add_argument("--hook-list")
    options = parser.parse_args()

    names, addresses, hook_files = {PROBE_MARK}, set(), set()
    for path, text in sources(options.sources):
        names.update(NAME.findall(text))
        if b"BRINDLEX_TEST_BUILD" in text:
            hook_files.add(os.path.realpath(path))
            addresses.update(value for value in LITERAL.findall(text) if b"127.0.0.1" in value)

    failures = []
    if options.hook_list:
        with open(options.hook_list, encoding="utf-8") as listed:
            compiled_apart = {os.path.realpath(line) for line in listed.read().splitlines() if line}
        for path in sorted(hook_files - compiled_apart):
            failures.append(f"{path} mentions BRINDLEX_TEST_BUILD but was compiled with the library: re-run cmake")
        for path in sorted(compiled_apart - hook_files):
            failures.append(f"{path} was compiled apart but no longer mentions BRINDLEX_TEST_BUILD: re-run cmake")

    with open(options.app, "rb") as executable:
        app = executable.read()
    for value in sorted(names | addresses):
        if value in app:
            failures.append(f"{options.app} carries the test hook {value.decode()!r}")
    if options.test:
        with open(options.test, "rb") as executable:
            test = executable.read()
        for name in sorted(names):
            if name not in test:
                failures.append(f"the test build's {options.test} lacks {name.decode()!r}: no test build compiles it")

    for failure in failures:
        print(failure)
    if failures:
        return 1
    print(f"{options.app}: none of {len(names) + len(addresses)} test hook names "
          f"({', '.join(sorted(n.decode() for n in names | addresses))})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
