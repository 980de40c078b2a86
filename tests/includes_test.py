"""The include graph of the sources: layers point one way, tonecheck's
stages too, and no folder's files include each other in a circle.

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

# tonecheck's stages, each a folder of src/check with the program on top:
# a stage includes only its own stage or lower ones.
CHECK_STAGES = {
    "check/input": 0,
    "check/signal": 1,
    "check/decode": 2,
    "check/report": 3,
    "check": 4,
}

# tonecheck links the bottom layer alone, and reads the image sizes from the
# scheme table, which is a header alone.
CHECK_MAY_INCLUDE = ("platform/", "base/", "format/", "io/", "check/", "cart/schemes.h")

# The headers of one operating system: only its file in platform/ includes
# them (tests may, for what they set up).
SYSTEM_HEADER = re.compile(
    r'^\s*#\s*include\s+<(unistd|fcntl|dlfcn|glob|signal|dirent|poll|io|windows|malloc|'
    r'sys/[a-z_]+)\.h>', re.M)

# "folder/file.h", where the folder may lie in another: "check/input/samples.h".
INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:[a-z_]+/)*[a-z_]+)/([A-Za-z0-9_.]+)"', re.M)
# Every include of ours, however written.
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]*)"', re.M)


def sources():
    """(folder, file, text) for every source in a folder of src, at any
    depth; a folder is named by its path from src ("check/input")."""
    for path, _, names in sorted(os.walk(SRC)):
        folder = os.path.relpath(path, SRC).replace(os.sep, "/")
        if folder == ".":
            continue
        for name in sorted(names):
            if name.endswith((".h", ".cc")):
                with open(os.path.join(path, name), encoding="utf-8") as f:
                    yield folder, name, f.read()


def includes():
    """(folder, file, included folder, included file) for every include."""
    for folder, name, text in sources():
        for m in INCLUDE.finditer(text):
            yield folder, name, m.group(1), m.group(2)


def top(folder):
    """The folder of src a folder lies in: "check" for "check/input"."""
    return folder.split("/")[0]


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
            here, there = top(folder), top(to_folder)
            if here not in LAYERS or there not in LAYERS or here == there:
                continue
            if LAYERS[there] > LAYERS[here]:
                wrong.append(f"{folder}/{name} -> {to_folder}/{to_name}")
        self.assertEqual(wrong, [])

    def test_every_tonecheck_folder_is_a_stage(self):
        folders = {folder for folder, _, _ in sources() if top(folder) == "check"}
        self.assertEqual(sorted(folders - CHECK_STAGES.keys()), [])

    def test_tonecheck_stages_point_down(self):
        wrong = [f"{folder}/{name} -> {to_folder}/{to_name}"
                 for folder, name, to_folder, to_name in includes()
                 if folder in CHECK_STAGES and to_folder in CHECK_STAGES
                 and CHECK_STAGES[to_folder] > CHECK_STAGES[folder]]
        self.assertEqual(wrong, [])

    def test_tonecheck_includes_only_the_bottom_layer(self):
        wrong = [f"{folder}/{name} -> {to_folder}/{to_name}"
                 for folder, name, to_folder, to_name in includes()
                 if top(folder) == "check"
                 and not f"{to_folder}/{to_name}".startswith(CHECK_MAY_INCLUDE)
                 and to_folder not in ("support",)]
        self.assertEqual(wrong, [])

    def test_system_headers_only_in_the_platform_files(self):
        wrong = [f"{folder}/{name} -> <{m.group(1)}.h>"
                 for folder, name, text in sources()
                 if top(folder) != "platform" and not name.endswith("_test.cc")
                 for m in SYSTEM_HEADER.finditer(text)]
        self.assertEqual(wrong, [])

    def test_every_include_names_its_folder_from_src(self):
        # A relative or bare name would slip past the layers' checks.
        wrong = [f"{folder}/{name} -> \"{m.group(1)}\""
                 for folder, name, text in sources()
                 for m in ANY_INCLUDE.finditer(text)
                 if not INCLUDE.fullmatch(m.group(0).strip()) or ".." in m.group(1)]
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
            if top(to_folder) != top(folder):
                edges.setdefault(top(folder), set()).add(top(to_folder))
        self.assertIsNone(circle(edges))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
