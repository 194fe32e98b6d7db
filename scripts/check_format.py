#!/usr/bin/env python3
"""Checks that the sources of the libraries keep the house layout (.clang-format at the checkout's
top): clang-format would change nothing in them. A change of layout lands as a commit of its own,
so a file that the check names is formatted with `clang-format -i FILE` before it is committed.

Usage: check_format.py [ROOT]   (default: the checkout)
"""
from __future__ import annotations

import shutil
import subprocess
import sys
from pathlib import Path

# The folders whose C++ sources follow the layout.
FOLDERS = ("app", "office_engine", "office_editor", "qt_async")
SUFFIXES = {".h", ".cpp"}


def main() -> int:
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    tool = shutil.which("clang-format")
    if not tool:
        print("check_format: clang-format is not installed (scripts/setup.sh installs it)")
        return 1
    files = sorted(str(p) for folder in FOLDERS for p in (root / folder).rglob("*")
                   if p.suffix in SUFFIXES and p.is_file())
    unformatted = []
    # A few hundred files per call keeps the command line short and the run quick.
    for start in range(0, len(files), 200):
        batch = files[start:start + 200]
        run = subprocess.run([tool, "--dry-run", "--Werror", *batch], capture_output=True, text=True)
        if run.returncode != 0:
            for line in run.stderr.splitlines():
                if ": error:" in line:
                    name = line.split(":", 1)[0]
                    if name not in unformatted:
                        unformatted.append(name)
    for name in unformatted:
        print(f"not in the house layout: {Path(name).relative_to(root)}")
    print(f"check_format: {len(unformatted)} of {len(files)} files would change")
    return 1 if unformatted else 0


if __name__ == "__main__":
    sys.exit(main())
