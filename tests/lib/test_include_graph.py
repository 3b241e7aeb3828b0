"""The native include graph keeps its layers and its modules form no circle. Run by the
native_include_graph test:

    test_include_graph.py [SOURCE_DIR]

Every `#include "..."` of src/, platform/, config/ and native/ is an edge from the module of the
file to the module of the file it names. The layers, from the bottom up:

- the foundation, src/lib: results, events, the command types and the dispatcher, JSON
  records, the shared registries' types. It includes nothing else of ours.
- src/util: child processes, descriptors, files, text; it includes only the foundation.
- config: the application's configuration; the foundation and util.
- platform: the platform services and the desktop shell. The foundation, util and config, which
  holds what the services name things after (the application's id and folders, the window's
  origin and policy); never a module. A module that needs the platform to call it back fills a
  hook the platform declares.
- the modules, src/<module>: anything below them and one another, without a circle.
- the application's wiring, src/app and src/main.cpp: it registers the modules' commands, run
  modes and drivers, and nothing includes it.

The system headers of GLib, GTK, WebKit, libsecret and the other desktop libraries appear only
under platform/.
"""

import collections
import os
import re
import sys
import tempfile
import unittest

FOLDERS = ("src", "platform", "config", "native")
FOUNDATION, UTIL, CONFIG, PLATFORM, WIRING = "lib", "util", "config", "platform", "app"
# What each lower layer may include besides itself; a module may include anything but the wiring.
ALLOWED = {
    FOUNDATION: set(),
    UTIL: {FOUNDATION},
    CONFIG: {FOUNDATION, UTIL},
    PLATFORM: {FOUNDATION, UTIL, CONFIG},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SYSTEM_INCLUDE = re.compile(
    r"^\s*#\s*include\s+<((?:glib|gio|gobject|gmodule|gtk|gdk|gdk-pixbuf|webkit2|webkit|JavaScriptCore|jsc"
    r"|libsecret|libsoup|X11|fontconfig|pango|cairo|atk)\b[^>]*)>"
)


def module_of(relative):
    """The module a file of the tree belongs to: src/<module>/..., src/main.cpp (the wiring), or
    the top folder."""
    parts = relative.split("/")
    if parts[0] == "src":
        return WIRING if len(parts) == 2 else parts[1]
    return parts[0]


def read_tree(root):
    """{relative path: [(line number, quoted include)]} and [(relative path, line number, system
    header)] for every C++ source and header of the tree's folders."""
    includes, system = {}, []
    for folder in FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                found = []
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        quoted = INCLUDE.match(line)
                        if quoted:
                            found.append((number, quoted.group(1)))
                        header = SYSTEM_INCLUDE.match(line)
                        if header:
                            system.append((relative, number, header.group(1)))
                includes[relative] = found
    return includes, system


def target_of(relative, name, files, root):
    """The file an include names, searched the way the build does (beside the file, then src/,
    then the top); a file the build generates counts by its first folder."""
    here = os.path.dirname(relative)
    for candidate in (os.path.normpath(os.path.join(here, name)), "src/" + name, name):
        if candidate.replace(os.sep, "/") in files:
            return candidate.replace(os.sep, "/")
    first = name.split("/")[0]
    if first in FOLDERS:
        return name
    if os.path.isdir(os.path.join(root, "src", first)):
        return "src/" + name
    return None


def include_edges(root):
    """{(from module, to module): [(file, line, include)]} over modules that differ, and the
    system headers found outside platform/."""
    includes, system = read_tree(root)
    files = set(includes)
    edges = collections.defaultdict(list)
    for relative, found in includes.items():
        source = module_of(relative)
        for number, name in found:
            target = target_of(relative, name, files, root)
            if target is None:
                continue
            destination = module_of(target)
            if destination != source:
                edges[(source, destination)].append((relative, number, name))
    misplaced = [entry for entry in system if module_of(entry[0]) != PLATFORM]
    return edges, misplaced


def strong_components(nodes, successors):
    """Tarjan's strongly connected components, each a sorted list; only those of two or more."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for other in sorted(successors.get(node, ())):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            component = []
            while True:
                other = stack.pop()
                on_stack.discard(other)
                component.append(other)
                if other == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(max(1000, 4 * len(nodes)))
    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return sorted(found)


def shortest_path(successors, start, goal, within):
    """The fewest modules from start to goal inside the component, both ends included."""
    previous = {start: None}
    queue = collections.deque([start])
    while queue:
        node = queue.popleft()
        if node == goal:
            path = []
            while node is not None:
                path.append(node)
                node = previous[node]
            return path[::-1]
        for other in sorted(successors.get(node, ())):
            if other in within and other not in previous:
                previous[other] = node
                queue.append(other)
    return None


def circles(edges):
    """Each component of modules that reach one another, and in it the shortest circle through
    each of its edges (each circle once, starting at its least module)."""
    successors = collections.defaultdict(set)
    for source, destination in edges:
        successors[source].add(destination)
    nodes = set(successors) | {d for targets in successors.values() for d in targets}
    found = []
    for component in strong_components(nodes, successors):
        within = set(component)
        loops = set()
        for source, destination in sorted(edges):
            if source in within and destination in within:
                back = shortest_path(successors, destination, source, within)
                loop = [source] + back[:-1]
                turn = loop.index(min(loop))
                loops.add(tuple(loop[turn:] + loop[:turn]))
        found.append((component, sorted(loops, key=lambda loop: (len(loop), loop))))
    return found


def where(edges, source, destination):
    file, line, name = edges[(source, destination)][0]
    more = len(edges[(source, destination)]) - 1
    return f'{file}:{line} includes "{name}"' + (f" (and {more} more)" if more else "")


def problems(root):
    """Every breach of the layers and every circle, one text each; empty when the graph holds."""
    edges, misplaced = include_edges(root)
    found = []
    for (source, destination), _ in sorted(edges.items()):
        if destination == WIRING:
            found.append(f"{source} includes the application's wiring: {where(edges, source, destination)}")
        elif source in ALLOWED and destination not in ALLOWED[source]:
            found.append(f"{source} includes {destination}: {where(edges, source, destination)}")
    for component, loops in circles(edges):
        found.append(f"circle of {len(component)} modules: {', '.join(component)}")
        for loop in loops:
            steps = list(zip(loop, loop[1:] + loop[:1]))
            found.append("  " + " -> ".join(loop + (loop[0],)))
            for source, destination in steps:
                found.append(f"    {source} -> {destination}: {where(edges, source, destination)}")
    for file, line, header in sorted(misplaced):
        found.append(f"{file}:{line} includes the system header <{header}> outside platform/")
    return found


class TheTree(unittest.TestCase):
    def test_the_layers_hold_and_no_modules_form_a_circle(self):
        found = problems(SOURCE_DIR)
        if found:
            self.fail("\n" + "\n".join(found))


class TheCheck(unittest.TestCase):
    """The check itself, on small trees: each fault it exists for is seen, and named."""

    def tree(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        for relative, text in files.items():
            path = os.path.join(folder.name, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                out.write(text)
        return folder.name

    def test_a_sound_tree_passes(self):
        root = self.tree({
            "src/lib/result.h": "",
            "src/util/fd.h": '#include "lib/result.h"\n',
            "config/app_config.h": '#include "lib/result.h"\n#include "config/build_settings.h"\n',
            "platform/trash.h": '#include "lib/result.h"\n#include "util/fd.h"\n#include "config/app_config.h"\n',
            "platform/trash_linux.cpp": '#include "platform/trash.h"\n#include <gio/gio.h>\n',
            "src/fs/save.cpp": '#include "platform/trash.h"\n#include "store/store.h"\n',
            "src/store/store.h": '#include "util/fd.h"\n',
            "src/app/run.cpp": '#include "fs/save.h"\n',
            "src/main.cpp": '#include "app/run.h"\n',
        })
        self.assertEqual(problems(root), [])

    def test_a_circle_is_named_with_the_includes_that_make_it(self):
        root = self.tree({
            "src/agent/run.h": '#include "claude/session.h"\n',
            "src/claude/session.h": "// the driver\n#include \"agent/run.h\"\n",
            "src/codex/session.h": '#include "agent/run.h"\n',
        })
        self.assertEqual(problems(root), [
            "circle of 2 modules: agent, claude",
            "  agent -> claude -> agent",
            '    agent -> claude: src/agent/run.h:1 includes "claude/session.h"',
            '    claude -> agent: src/claude/session.h:2 includes "agent/run.h"',
        ])

    def test_a_longer_circle_is_found_through_every_edge(self):
        root = self.tree({
            "src/a/a.h": '#include "b/b.h"\n',
            "src/b/b.h": '#include "c/c.h"\n',
            "src/c/c.h": '#include "a/a.h"\n#include "b/b.h"\n',
        })
        found = problems(root)
        self.assertEqual(found[0], "circle of 3 modules: a, b, c")
        self.assertIn("  a -> b -> c -> a", found)
        self.assertIn("  b -> c -> b", found)

    def test_a_lower_layer_including_a_higher_one_is_named(self):
        cases = [
            ("src/lib/dispatch.cpp", "util/fd.h", "lib includes util"),
            ("src/lib/registries.cpp", "pty/session.h", "lib includes pty"),
            ("src/util/runner.cpp", "system/text.h", "util includes system"),
            ("config/app_config.cpp", "store/store.h", "config includes store"),
            ("platform/desktop_apps.h", "system/app_table.h", "platform includes system"),
            ("platform/shell/shell.h", "app/menu.h", "platform includes the application's wiring"),
            ("src/pty/terminals.cpp", "app/search_path.h", "pty includes the application's wiring"),
        ]
        for source, include, text in cases:
            with self.subTest(source=source):
                root = self.tree({
                    source: f'#include "{include}"\n',
                    "src/util/fd.h": "", "src/pty/session.h": "", "src/system/text.h": "",
                    "src/store/store.h": "", "src/system/app_table.h": "", "src/app/menu.h": "",
                    "src/app/search_path.h": "",
                })
                self.assertEqual(problems(root), [f'{text}: {source}:1 includes "{include}"'])

    def test_includes_are_found_beside_the_file_under_src_and_at_the_top(self):
        root = self.tree({
            "src/util/fd.h": "",
            "src/util/process/runner.h": '#include "../fd.h"\n#include "lib/events.h"\n',
            "src/lib/events.h": '#include "platform/shell/shell.h"\n',
            "platform/shell/shell.h": "",
        })
        self.assertEqual(problems(root), ['lib includes platform: src/lib/events.h:1 includes "platform/shell/shell.h"'])

    def test_desktop_library_headers_belong_to_the_platform(self):
        root = self.tree({
            "src/allowances/allowance.cpp": "#include <glib.h>\n#include <unicode/unistr.h>\n",
            "config/app_config.cpp": "  #  include <gtk/gtk.h>\n",
            "platform/secrets_linux.cpp": "#include <libsecret/secret.h>\n",
        })
        self.assertEqual(problems(root), [
            "config/app_config.cpp:1 includes the system header <gtk/gtk.h> outside platform/",
            "src/allowances/allowance.cpp:1 includes the system header <glib.h> outside platform/",
        ])


if __name__ == "__main__":
    SOURCE_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."))
    unittest.main(argv=sys.argv[:1], verbosity=2)
