#!/usr/bin/env python3
"""Checks the house rules on #include lines.

1. No include points from a lower library into a higher one (the engine sees only itself, the
   client core never sees widgets, the fake service never sees the client).
2. No cycle between source folders: if folder A includes from folder B, B never reaches back to A.

Usage: check_layering.py [ROOT]       check the tree at ROOT (default: the checkout)
       check_layering.py --self-test  plant faults in small trees and show that each is caught,
                                      then check the checkout
"""
from __future__ import annotations

import re
import sys
import tempfile
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
# Top-level source trees that the rules cover; tests, benchmarks and fuzz entries may reach anything.
SOURCE_ROOTS = ("office_engine", "office_editor", "app", "tools", "native")

# Each library (by folder prefix) and the prefixes it may include from besides its own.
LIBRARIES: list[tuple[str, tuple[str, ...]]] = [
    ("office_engine/", ()),
    # The native screen and process library keeps its own wire code: it includes nothing of ours.
    ("native/", ()),
    ("office_editor/", ("office_engine/",)),
    ("app/data/", ("office_engine/",)),
    ("app/main/", ("app/", "office_editor/", "office_engine/")),
    ("app/", ("app/data/", "office_editor/", "office_engine/")),
    ("tools/fake_service/", ()),
    ("tools/", ("app/", "office_editor/", "office_engine/")),
]


def library_of(folder: str) -> tuple[str, tuple[str, ...]] | None:
    for prefix, allowed in LIBRARIES:
        if (folder + "/").startswith(prefix):
            return prefix, allowed
    return None


def is_ui_library(folder: str) -> bool:
    return (folder + "/").startswith("app/") and not (folder + "/").startswith(("app/data/", "app/main/"))


def include_edges(root: Path) -> dict[str, dict[str, list[str]]]:
    """folder -> included folder -> the files that include from it."""
    edges: dict[str, dict[str, list[str]]] = {}
    for top in SOURCE_ROOTS:
        base = root / top
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            rel = path.relative_to(root).as_posix()
            folder = rel.rsplit("/", 1)[0]
            text = path.read_text(encoding="utf-8", errors="replace")
            for target in INCLUDE.findall(text):
                if "/" not in target:
                    continue  # a file of the same folder
                target_folder = target.rsplit("/", 1)[0]
                if not (root / target).is_file() or target_folder == folder:
                    continue
                edges.setdefault(folder, {}).setdefault(target_folder, []).append(rel)
    return edges


def upward_includes(edges) -> list[str]:
    problems = []
    for folder, targets in sorted(edges.items()):
        lib = library_of(folder)
        if lib is None:
            continue
        own, allowed = lib
        for target, files in sorted(targets.items()):
            t = target + "/"
            if t.startswith(own) and not (own == "app/" and t.startswith(("app/data/", "app/main/"))):
                continue
            if own == "app/" and t.startswith("app/main/"):
                problems.append(f"{files[0]} includes {target}: the program's entry point is above every library")
                continue
            if any(t.startswith(a) for a in allowed):
                continue
            problems.append(f"{files[0]} includes {target}: {own.rstrip('/')} may not reach it")
    return problems


def cycles(edges) -> list[list[str]]:
    """Strongly connected components of more than one folder (Tarjan, iterative)."""
    nodes = sorted(set(edges) | {t for ts in edges.values() for t in ts})
    index: dict[str, int] = {}
    low: dict[str, int] = {}
    on_stack: set[str] = set()
    stack: list[str] = []
    found: list[list[str]] = []
    counter = 0
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, {}))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, {})))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def check(root: Path) -> list[str]:
    edges = include_edges(root)
    problems = upward_includes(edges)
    for component in cycles(edges):
        members = set(component)
        detail = []
        for folder in component:
            for target, files in sorted(edges.get(folder, {}).items()):
                if target in members:
                    detail.append(f"{files[0]} -> {target}")
        problems.append("folder cycle " + " <-> ".join(component) + " (" + "; ".join(detail) + ")")
    return problems


def plant(files: dict[str, str]) -> Path:
    root = Path(tempfile.mkdtemp(prefix="layering-"))
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return root


def self_test(checkout: Path) -> int:
    planted = {
        "folder cycle": {
            "office_engine/a/x.h": '#include "office_engine/b/y.h"\n',
            "office_engine/b/y.h": '#include "office_engine/c/z.h"\n',
            "office_engine/c/z.h": '#include "office_engine/a/x.h"\n',
        },
        "engine includes the client": {
            "office_engine/a/x.h": '#include "app/data/y.h"\n',
            "app/data/y.h": "\n",
        },
        "core includes the UI": {
            "app/data/x.h": '#include "app/ui/y.h"\n',
            "app/ui/y.h": "\n",
        },
        "fake service includes the client": {
            "tools/fake_service/x.h": '#include "app/data/y.h"\n',
            "app/data/y.h": "\n",
        },
        "native library includes the client": {
            "native/x.h": '#include "app/screen/bridge/y.h"\n',
            "app/screen/bridge/y.h": "\n",
        },
        "editor includes the client": {
            "office_editor/e/x.h": '#include "app/ui/y.h"\n',
            "app/ui/y.h": "\n",
        },
    }
    failed = False
    for name, files in planted.items():
        problems = check(plant(files))
        print(f"planted {name}: {'caught' if problems else 'MISSED'}")
        for p in problems:
            print("   ", p)
        failed |= not problems
    clean = plant({
        "office_engine/a/x.h": '#include "office_engine/b/y.h"\n',
        "office_engine/b/y.h": "\n",
        "app/ui/p.h": '#include "app/data/q.h"\n#include "office_editor/e/r.h"\n',
        "app/data/q.h": '#include "office_engine/b/y.h"\n',
        "office_editor/e/r.h": '#include "office_engine/a/x.h"\n',
    })
    if check(clean):
        print("a clean planted tree was refused:", check(clean))
        failed = True
    return 1 if failed else report(checkout)


def report(root: Path) -> int:
    problems = check(root)
    for p in problems:
        print(p)
    print(f"layering: {len(problems)} problem(s) in {root}")
    return 1 if problems else 0


def main(argv: list[str]) -> int:
    checkout = Path(__file__).resolve().parent.parent
    if argv[1:2] == ["--self-test"]:
        return self_test(checkout)
    return report(Path(argv[1]) if len(argv) > 1 else checkout)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
