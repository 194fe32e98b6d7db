#!/usr/bin/env python3
"""Outlines as qpdf reads them, for the PDF corpus tests.

Reads lines "path<TAB>password" from standard input; prints per outline item, in document order,
"path<TAB>depth<TAB>page<TAB>title-hex" (page from 1, "-" when unresolved; the title's UTF-8 bytes
in hexadecimal, "-" when it is not ASCII), and "path<TAB>done" after each file qpdf reads.
"""
import json
import subprocess
import sys


def walk(path, items, depth, out):
    for item in items:
        title = item.get("title") or ""
        page = item.get("destpageposfrom1")
        text = title.encode().hex() if title.isascii() else "-"
        out.append(f"{path}\t{depth}\t{page if page is not None else '-'}\t{text}")
        walk(path, item.get("kids", []), depth + 1, out)


def main():
    for line in sys.stdin:
        fields = line.rstrip("\n").split("\t")
        if not fields[0]:
            continue
        password = fields[1] if len(fields) > 1 else ""
        command = ["qpdf"] + ([f"--password={password}"] if password else []) + ["--json=2", "--json-key=outlines", fields[0]]
        try:
            result = subprocess.run(command, capture_output=True, timeout=30)
            if result.returncode not in (0, 3):
                continue
            out = []
            walk(fields[0], json.loads(result.stdout).get("outlines", []), 0, out)
            out.append(f"{fields[0]}\tdone")
            print("\n".join(out))
        except (subprocess.TimeoutExpired, ValueError):
            continue


if __name__ == "__main__":
    main()
