"""The include graph of the sources: layers point one way and no folder's
files include each other in a circle.

Run as: includes_test.py [ignored]
"""

import os
import re
import sys
import unittest

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")

# Each folder's layer; a folder includes only folders of its own layer or
# lower ones.
LAYERS = {
    "platform": -1,
    "base": 0, "format": 0, "io": 0,
    "cart": 1,
    "plan": 2,
    "audio": 3,
    "cli": 4, "report": 4, "sinks": 4,
    "tonebin": 5, "check": 5,
    "web": 6,
}

# tonecheck links the bottom layer alone, and reads the image sizes from the
# scheme table, which is a header alone.
CHECK_MAY_INCLUDE = ("platform/", "base/", "format/", "io/", "check/", "cart/schemes.h")

# The headers of one operating system: only its file in platform/ includes
# them (tests may, for what they set up).
SYSTEM_HEADER = re.compile(
    r'^\s*#\s*include\s+<(unistd|fcntl|dlfcn|glob|signal|dirent|poll|io|windows|'
    r'sys/[a-z_]+)\.h>', re.M)

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([A-Za-z0-9_.]+)"', re.M)


def includes():
    """(folder, file, included folder, included file) for every include."""
    for folder in sorted(os.listdir(SRC)):
        path = os.path.join(SRC, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith((".h", ".cc")):
                continue
            with open(os.path.join(path, name), encoding="utf-8") as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                yield folder, name, m.group(1), m.group(2)


def stem(name):
    return name.split(".")[0]


def circle(edges):
    """A circle in the graph of edges (node -> set of nodes), or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt] if nxt in path else [node, nxt]
            if nxt not in state:
                found = visit(nxt, path + [nxt])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


class IncludesTest(unittest.TestCase):
    def test_layers_point_down(self):
        wrong = []
        for folder, name, to_folder, to_name in includes():
            if folder not in LAYERS or to_folder not in LAYERS or to_folder == folder:
                continue
            if LAYERS[to_folder] > LAYERS[folder]:
                wrong.append(f"{folder}/{name} -> {to_folder}/{to_name}")
        self.assertEqual(wrong, [])

    def test_tonecheck_includes_only_the_bottom_layer(self):
        wrong = [f"check/{name} -> {to_folder}/{to_name}"
                 for folder, name, to_folder, to_name in includes()
                 if folder == "check"
                 and not f"{to_folder}/{to_name}".startswith(CHECK_MAY_INCLUDE)
                 and to_folder not in ("support",)]
        self.assertEqual(wrong, [])

    def test_system_headers_only_in_the_platform_files(self):
        wrong = []
        for folder in sorted(os.listdir(SRC)):
            path = os.path.join(SRC, folder)
            if folder == "platform" or not os.path.isdir(path):
                continue
            for name in sorted(os.listdir(path)):
                if not name.endswith((".h", ".cc")) or name.endswith("_test.cc"):
                    continue
                with open(os.path.join(path, name), encoding="utf-8") as f:
                    for m in SYSTEM_HEADER.finditer(f.read()):
                        wrong.append(f"{folder}/{name} -> <{m.group(1)}.h>")
        self.assertEqual(wrong, [])

    def test_no_circle_between_modules_of_a_folder(self):
        graphs = {}
        for folder, name, to_folder, to_name in includes():
            if to_folder != folder or stem(name) == stem(to_name):
                continue
            graphs.setdefault(folder, {}).setdefault(stem(name), set()).add(stem(to_name))
        found = {folder: circle(edges) for folder, edges in graphs.items()}
        self.assertEqual({k: v for k, v in found.items() if v}, {})

    def test_no_circle_between_folders(self):
        edges = {}
        for folder, _, to_folder, _ in includes():
            if to_folder != folder:
                edges.setdefault(folder, set()).add(to_folder)
        self.assertIsNone(circle(edges))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
