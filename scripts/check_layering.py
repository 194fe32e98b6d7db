#!/usr/bin/env python3
"""Checks the house rules on #include lines.

1. No include points from a lower library into a higher one (the engine sees only itself, the
   client core never sees widgets, the fake service never sees the client).
2. Inside a library, its top folders stand on floors: a folder includes only from the floors
   below its own, never from its own floor or above (so the three editors never include one
   another). A new top folder is placed on a floor before it builds.
3. No cycle between source folders: if folder A includes from folder B, B never reaches back to A.

Usage: check_layering.py [ROOT]       check the tree at ROOT (default: the checkout)
       check_layering.py --self-test  plant faults in small trees and show that each is caught,
                                      then check the checkout

Both also run check_unity_names.py: no file-local name shared by two files that one target
compiles in batches.
"""
from __future__ import annotations

import re
import sys
import tempfile
from pathlib import Path

import check_unity_names

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
# Top-level source trees that the rules cover; tests, benchmarks and fuzz entries may reach anything.
SOURCE_ROOTS = ("office_engine", "qt_async", "office_editor", "app", "tools", "native")

# Each library (by folder prefix) and the prefixes it may include from besides its own.
LIBRARIES: list[tuple[str, tuple[str, ...]]] = [
    ("office_engine/", ()),
    # The native screen and process library keeps its own wire code: it includes nothing of ours.
    ("native/", ()),
    # The coroutine primitives on Qt's event loop that the editors and the client share (QtCore).
    ("qt_async/", ()),
    ("office_editor/", ("office_engine/", "qt_async/")),
    ("app/data/", ("office_engine/", "qt_async/")),
    ("app/main/", ("app/", "office_editor/", "office_engine/", "qt_async/")),
    ("app/", ("app/data/", "office_editor/", "office_engine/", "qt_async/")),
    ("tools/fake_service/", ()),
    ("tools/", ("app/", "office_editor/", "office_engine/", "qt_async/")),
]


# The floors inside each library, lowest first: the top folders under the prefix ("" names the
# files that lie directly in it). The client's widget library is "app/" less app/data and app/main,
# which are libraries of their own (below it and above it).
FLOORS: dict[str, list[tuple[str, ...]]] = {
    "office_engine/": [
        ("base",),
        ("io", "text"),
        ("xml", "fonts"),
        ("crypto", "visual"),
        ("opc", "pdf"),
        ("word", "sheet", "slide"),
        # Opens any kind of document: the one folder that sees all three formats.
        ("open",),
    ],
    "office_editor/": [
        # The editor core (controller base, caret, text painting, clipboard, keys) and the
        # painting of visuals.
        ("core", "visual"),
        # Widgets every editor shows: the chrome and the context menu.
        ("ui_components",),
        # Each editor: its controller, its canvas and its view.
        ("editor_word", "editor_sheet", "editor_slide"),
    ],
    "app/data/": [("",), ("usage",)],
    "app/": [("platform",), ("ui",), ("screen",), ("local",), ("features",), ("shell",)],
}

# Includes against the floors that the code has today, each to be removed. None are left; nothing
# may be added here: a new include across floors fails, and an entry whose include is gone is
# reported so that it is removed. The cycle check does not count these includes either.
FLOOR_EXCEPTIONS: set[tuple[str, str]] = set()


def floor_of(folder: str) -> tuple[str, str, int | None] | None:
    """(library prefix, top folder, its floor or None when it stands on none) of a source folder."""
    path = folder + "/"
    for prefix, floors in FLOORS.items():
        if not path.startswith(prefix):
            continue
        if prefix == "app/" and path.startswith(("app/data/", "app/main/")):
            continue
        rest = path[len(prefix) :]
        top = rest.split("/", 1)[0] if rest else ""
        for level, names in enumerate(floors):
            if top in names:
                return prefix, top, level
        return prefix, top, None
    return None


def floor_problem(folder: str, target: str, file: str, header: str) -> str | None:
    """What is wrong with an include inside one library, by the floors; None when it stands."""
    source, dest = floor_of(folder), floor_of(target)
    if source is None or dest is None or source[0] != dest[0] or source[1] == dest[1]:
        return None
    if source[2] is None or dest[2] is None:
        return None  # reported once for the folder by unplaced_folders
    if dest[2] < source[2] or (file, header) in FLOOR_EXCEPTIONS:
        return None
    where = "beside (on the same floor as)" if dest[2] == source[2] else "above"
    return f"{file} includes {header}: {dest[0]}{dest[1]} stands {where} {source[0]}{source[1]}"


def unplaced_folders(root: Path) -> list[str]:
    """The top folders of a library with floors that stand on none of them."""
    problems = []
    for prefix, floors in FLOORS.items():
        base = root / prefix
        if not base.is_dir():
            continue
        placed = {name for names in floors for name in names}
        for sub in sorted(base.iterdir()):
            rel = sub.relative_to(root).as_posix()
            if not sub.is_dir() or sub.name in placed or (prefix == "app/" and rel in ("app/data", "app/main")):
                continue
            if any(p.suffix in SOURCE_SUFFIXES for p in sub.rglob("*")):
                problems.append(f"{rel} stands on no floor of {prefix.rstrip('/')}: place it in FLOORS")
    return problems


def library_of(folder: str) -> tuple[str, tuple[str, ...]] | None:
    for prefix, allowed in LIBRARIES:
        if (folder + "/").startswith(prefix):
            return prefix, allowed
    return None


def is_ui_library(folder: str) -> bool:
    return (folder + "/").startswith("app/") and not (folder + "/").startswith(("app/data/", "app/main/"))


def include_edges(root: Path) -> dict[str, dict[str, list[str]]]:
    """folder -> included folder -> (file, included header) of each include."""
    edges: dict[str, dict[str, list[tuple[str, str]]]] = {}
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
                edges.setdefault(folder, {}).setdefault(target_folder, []).append((rel, target))
    return edges


def upward_includes(edges) -> list[str]:
    problems = []
    for folder, targets in sorted(edges.items()):
        lib = library_of(folder)
        if lib is None:
            continue
        own, allowed = lib
        for target, includes in sorted(targets.items()):
            t = target + "/"
            first = includes[0][0]
            if t.startswith(own) and not (own == "app/" and t.startswith(("app/data/", "app/main/"))):
                for file, header in includes:
                    problem = floor_problem(folder, target, file, header)
                    if problem:
                        problems.append(problem)
                continue
            if own == "app/" and t.startswith("app/main/"):
                problems.append(f"{first} includes {target}: the program's entry point is above every library")
                continue
            if any(t.startswith(a) for a in allowed):
                continue
            problems.append(f"{first} includes {target}: {own.rstrip('/')} may not reach it")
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


# Headers that only some folders may include, whatever their floor: the client is handed to the
# pages' services by the composition root (the shell), so no page reaches past what it is given.
RESERVED_HEADERS: dict[str, str] = {
    "app/data/vudozor_client.h": "app/features/",
}


def reserved_includes(edges) -> list[str]:
    found = []
    for folder, targets in sorted(edges.items()):
        for includes in targets.values():
            for file, header in includes:
                barred = RESERVED_HEADERS.get(header)
                if barred and (folder + "/").startswith(barred):
                    found.append(f"{file} includes {header}, which {barred} may not include: "
                                 "take the services the shell wires from it")
    return found


def stale_exceptions(root: Path, edges) -> list[str]:
    """The exceptions whose file is there but no longer has the include."""
    present = {pair for targets in edges.values() for includes in targets.values() for pair in includes}
    return [f"FLOOR_EXCEPTIONS lists {file} -> {header}, which is no longer there: remove the entry"
            for file, header in sorted(FLOOR_EXCEPTIONS)
            if (root / file).is_file() and (file, header) not in present]


def check(root: Path) -> list[str]:
    edges = include_edges(root)
    problems = (unplaced_folders(root) + upward_includes(edges) + stale_exceptions(root, edges)
                + reserved_includes(edges))
    counted = {folder: {target: includes for target, includes in targets.items()
                        if any(pair not in FLOOR_EXCEPTIONS for pair in includes)}
               for folder, targets in edges.items()}
    for component in cycles(counted):
        members = set(component)
        detail = []
        for folder in component:
            for target, includes in sorted(counted.get(folder, {}).items()):
                if target in members:
                    detail.append(f"{includes[0][0]} -> {target}")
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
    # Each planted fault: its files and a piece of the problem that must be reported.
    planted = {
        "folder cycle": ({
            "office_engine/word/a/x.h": '#include "office_engine/word/b/y.h"\n',
            "office_engine/word/b/y.h": '#include "office_engine/word/c/z.h"\n',
            "office_engine/word/c/z.h": '#include "office_engine/word/a/x.h"\n',
        }, "folder cycle"),
        "engine includes the client": ({
            "office_engine/base/x.h": '#include "app/data/y.h"\n',
            "app/data/y.h": "\n",
        }, "may not reach"),
        "core includes the UI": ({
            "app/data/x.h": '#include "app/ui/y.h"\n',
            "app/ui/y.h": "\n",
        }, "may not reach"),
        "fake service includes the client": ({
            "tools/fake_service/x.h": '#include "app/data/y.h"\n',
            "app/data/y.h": "\n",
        }, "may not reach"),
        "native library includes the client": ({
            "native/x.h": '#include "app/screen/bridge/y.h"\n',
            "app/screen/bridge/y.h": "\n",
        }, "may not reach"),
        "the shared coroutine primitives include the editor": ({
            "qt_async/x.h": '#include "office_editor/core/y.h"\n',
            "office_editor/core/y.h": "\n",
        }, "may not reach"),
        "editor includes the client": ({
            "office_editor/core/x.h": '#include "app/ui/y.h"\n',
            "app/ui/y.h": "\n",
        }, "may not reach"),
        "the sheet editor includes the Word editor": ({
            "office_editor/editor_sheet/sheet_caret.cpp": '#include "office_editor/editor_word/caret_engine.h"\n',
            "office_editor/editor_word/caret_engine.h": "\n",
        }, "office_editor/editor_word stands beside (on the same floor as) office_editor/editor_sheet"),
        "the editor core includes an editor": ({
            "office_editor/core/x.cpp": '#include "office_editor/editor_slide/y.h"\n',
            "office_editor/editor_slide/y.h": "\n",
        }, "stands above"),
        "the editor core includes a shared widget": ({
            "office_editor/core/x.cpp": '#include "office_editor/ui_components/office_context_menu.h"\n',
            "office_editor/ui_components/office_context_menu.h": "\n",
        }, "office_editor/ui_components stands above office_editor/core"),
        "an exception whose include is gone": ({
            "office_editor/editor_word/kivo_word_editor.h": '#include "office_editor/editor_word/word_canvas.h"\n',
            "office_editor/editor_word/word_canvas.h": "\n",
        }, "no longer there"),
        "the package floor includes a format": ({
            "office_engine/opc/x.cpp": '#include "office_engine/word/y.h"\n',
            "office_engine/word/y.h": "\n",
        }, "office_engine/word stands above office_engine/opc"),
        "a format includes the opening": ({
            "office_engine/sheet/x.cpp": '#include "office_engine/open/y.h"\n',
            "office_engine/open/y.h": "\n",
        }, "stands above"),
        "a page includes the shell": ({
            "app/features/x.cpp": '#include "app/shell/y.h"\n',
            "app/shell/y.h": "\n",
        }, "stands above"),
        "a page includes the client": ({
            "app/features/chat/x.cpp": '#include "app/data/vudozor_client.h"\n',
            "app/data/vudozor_client.h": "\n",
        }, "may not include"),
        "a folder on no floor": ({
            "office_engine/extra/x.h": '#include "office_engine/base/y.h"\n',
            "office_engine/base/y.h": "\n",
        }, "stands on no floor"),
    }
    failed = False
    global FLOOR_EXCEPTIONS
    listed = FLOOR_EXCEPTIONS
    for name, (files, expected) in planted.items():
        # The stale-entry case lists an include its file no longer has.
        FLOOR_EXCEPTIONS = ({("office_editor/editor_word/kivo_word_editor.h", "office_editor/editor_word/gone.h")}
                            if name == "an exception whose include is gone" else listed)
        problems = check(plant(files))
        caught = any(expected in p for p in problems)
        print(f"planted {name}: {'caught' if caught else 'MISSED'}")
        for p in problems:
            print("   ", p)
        failed |= not caught
    FLOOR_EXCEPTIONS = listed
    clean = plant({
        "office_engine/open/x.h": '#include "office_engine/word/y.h"\n#include "office_engine/sheet/s.h"\n',
        "office_engine/word/y.h": '#include "office_engine/opc/z.h"\n',
        "office_engine/sheet/s.h": '#include "office_engine/base/b.h"\n',
        "office_engine/opc/z.h": "\n",
        "office_engine/base/b.h": "\n",
        "app/shell/s.h": '#include "app/features/p.h"\n',
        "app/features/p.h": ('#include "app/data/q.h"\n#include "office_editor/editor_word/r.h"\n'
                             '#include "office_editor/editor_sheet/g.h"\n#include "app/ui/u.h"\n'),
        "app/ui/u.h": "\n",
        "app/data/q.h": '#include "office_engine/word/y.h"\n',
        "office_editor/editor_word/r.h": '#include "office_engine/open/x.h"\n#include "office_editor/core/c.h"\n',
        "office_editor/editor_sheet/sheet_grid.h": '#include "office_editor/core/editor_clock.h"\n',
        "office_editor/editor_sheet/g.h": '#include "office_editor/core/c.h"\n#include "office_editor/ui_components/m.h"\n',
        "office_editor/ui_components/m.h": '#include "office_editor/core/c.h"\n',
        "office_editor/core/editor_clock.h": "\n",
        "office_editor/core/c.h": "\n",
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
        return self_test(checkout) | check_unity_names.self_test(checkout)
    root = Path(argv[1]) if len(argv) > 1 else checkout
    return report(root) | check_unity_names.report(root)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
