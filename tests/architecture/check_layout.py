#!/usr/bin/python3
"""Checks the shape of the source tree: no circle of includes among the files
of one program, a simulation core free of threads, locks, clocks, sleeps and
sockets, a map (docs/architecture.md) that names every folder, and docs that
name no path that does not exist. Run from ctest with the source root as its
argument."""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# What the core must not use: the runtime's business.
CORE_FORBIDDEN_HEADERS = {
    "thread", "mutex", "shared_mutex", "condition_variable", "chrono", "future",
    "atomic", "semaphore", "stop_token", "sys/socket.h", "netinet/in.h",
    "arpa/inet.h", "poll.h", "unistd.h", "sys/signalfd.h", "winsock2.h", "windows.h",
}
CORE_FORBIDDEN_CALLS = re.compile(r"\b(sleep_for|sleep_until|usleep|nanosleep|steady_clock|system_clock)\b")
PROGRAMS = ("server", "viewer", "client", "keydrive", "web", "world", "common")
# Folders whose subfolders the map names too.
MAPPED_PARENTS = ("server", "tests")
# A path in back quotes: a top folder of the tree, a slash, then more.
QUOTED = re.compile(r"`([^`\s]+)`")


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in (".h", ".cpp"))


def include_graph(folder):
    """Quoted includes resolved to files of `folder` by name (the tree has no
    two headers of one name within one program)."""
    files = sources(folder)
    by_name = {}
    for f in files:
        by_name.setdefault(f.name, f)
    graph = {}
    for f in files:
        targets = []
        for kind, name in INCLUDE.findall(f.read_text(encoding="utf-8", errors="replace")):
            if kind == '"' and Path(name).name in by_name:
                targets.append(by_name[Path(name).name])
        graph[f] = targets
    return graph


def find_cycle(graph):
    """One circle of the graph as a list of files, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in graph.get(node, []):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in graph:
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def top_folders(root):
    return sorted(p.name for p in root.iterdir() if p.is_dir() and not p.name.startswith((".", "build")))


def unmapped_folders(root):
    """Folders the map does not name as `folder/`."""
    text = (root / "docs" / "architecture.md").read_text(encoding="utf-8")
    names = set(top_folders(root))
    for parent in MAPPED_PARENTS:
        names |= {f"{parent}/{p.name}" for p in (root / parent).iterdir() if p.is_dir()}
    # A subfolder may be named in its parent's section or table as `name/`.
    return sorted(n for n in names if f"`{n}/`" not in text and f"`{n.split('/')[-1]}/`" not in text)


def missing_paths(root):
    """(document, path) for every path the docs name that is not in the tree."""
    tops = set(top_folders(root))
    documents = [root / "README.md", root / "python" / "README.md"] + sorted((root / "docs").glob("*.md"))
    missing = []
    for document in documents:
        for token in QUOTED.findall(document.read_text(encoding="utf-8")):
            path = token.split(":")[0].rstrip(",.")
            if "/" not in path or path.split("/")[0] not in tops or re.search(r"[*<{]", path):
                continue
            # "name.h/.cpp" names both files; a folder may end in "/".
            if path.endswith(".h/.cpp"):
                path = path[: -len("/.cpp")]
            if not (root / path).exists():
                missing.append((document.relative_to(root), token))
    return missing


def main():
    root = Path(sys.argv[1])
    faults = []
    for folder in unmapped_folders(root):
        faults.append(f"docs/architecture.md names no folder {folder}/")
    for document, path in missing_paths(root):
        faults.append(f"{document}: {path} is not in the tree")
    for program in PROGRAMS:
        folder = root / program
        if not folder.is_dir():
            continue
        # A header that includes its own source's header (foo.cpp -> foo.h) is
        # no circle; only header-to-header and source-to-header edges count.
        cycle = find_cycle(include_graph(folder))
        if cycle:
            faults.append("include circle: " + " -> ".join(str(p.relative_to(root)) for p in cycle))
    core = root / "server" / "core"
    for f in sources(core):
        text = f.read_text(encoding="utf-8", errors="replace")
        for kind, name in INCLUDE.findall(text):
            if kind == "<" and name in CORE_FORBIDDEN_HEADERS:
                faults.append(f"{f.relative_to(root)}: the core includes <{name}>")
        for match in CORE_FORBIDDEN_CALLS.finditer(text):
            faults.append(f"{f.relative_to(root)}: the core uses {match.group(1)}")
    for fault in faults:
        print(fault)
    print("layout: " + ("fine" if not faults else f"{len(faults)} faults"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
