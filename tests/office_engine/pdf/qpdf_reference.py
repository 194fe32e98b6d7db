#!/usr/bin/env python3
"""Reference results from qpdf for the PDF corpus tests.

Reads lines "path<TAB>password[<TAB>pages]" (password may be empty; "pages" asks for the page count
alone, for hostile inputs) from standard input and prints, per file:
  P<TAB>path<TAB>pages          qpdf --show-npages, or "-" when qpdf cannot open the file
  S<TAB>path<TAB>num gen sha256 every stream qpdf decodes (Flate, LZW, ASCII85, ASCIIHex,
                                RunLength, predictors) with no warning naming that object
Runs a few qpdf processes at once, each under a time limit.
"""
import base64
import concurrent.futures
import hashlib
import json
import re
import subprocess
import sys

TIMEOUT = 60
WARNED = re.compile(r"\(object (\d+) (\d+)")


def qpdf(args, password, timeout=TIMEOUT):
    command = ["qpdf"] + ([f"--password={password}"] if password else []) + args
    return subprocess.run(command, capture_output=True, timeout=timeout)


def reference(path, password, pages_only):
    lines = []
    try:
        pages = qpdf(["--show-npages", path], password, 10 if pages_only else TIMEOUT)
        count = pages.stdout.decode().strip()
        lines.append(f"P\t{path}\t{count if pages.returncode in (0, 3) and count.isdigit() else '-'}")
        if not count.isdigit() or pages_only:
            return lines
        dump = qpdf(["--json=2", "--json-stream-data=inline", "--decode-level=specialized", "--json-key=qpdf", path], password)
        if dump.returncode not in (0, 3):
            return lines
        warned = {(int(n), int(g)) for n, g in WARNED.findall(dump.stderr.decode(errors="replace"))}
        objects = json.loads(dump.stdout)["qpdf"][1]
        for key, value in objects.items():
            stream = value.get("stream") if isinstance(value, dict) else None
            if not key.startswith("obj:") or not stream or "data" not in stream:
                continue
            if "/Filter" in stream.get("dict", {}):
                continue  # left encoded: not decoded at this level, or damaged
            num, gen = (int(x) for x in key[4:].split()[:2])
            if (num, gen) in warned:
                continue
            data = base64.b64decode(stream["data"])
            lines.append(f"S\t{path}\t{num} {gen} {hashlib.sha256(data).hexdigest()}")
    except (subprocess.TimeoutExpired, ValueError, KeyError, IndexError):
        pass
    return lines


def main():
    jobs = [line.rstrip("\n").split("\t") for line in sys.stdin if line.strip()]
    def run(job):
        return reference(job[0], job[1] if len(job) > 1 else "", len(job) > 2 and job[2] == "pages")
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        for lines in pool.map(run, jobs):
            for line in lines:
                print(line)


if __name__ == "__main__":
    main()
