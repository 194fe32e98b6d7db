"""Writes the embedded font programs of the corpus's PDF files into the folder given, read with
qpdf (Debian qpdf): every stream named by a font descriptor's FontFile, FontFile2 or FontFile3.

Hostile files are left out, and each qpdf run has a time limit. With a third argument n, only every
n-th PDF of the manifest is read (the tests' sampled corpus sweep). manifest.tsv lists, per
program: the file written, the PDF it came from, the descriptor key with the stream's /Subtype, and
1 when the descriptor belongs to a CIDFont (a composite font's descendant). Identical programs are
written once.
"""
import csv
import hashlib
import json
import os
import subprocess
import sys

corpus, out = sys.argv[1], sys.argv[2]
step = int(sys.argv[3]) if len(sys.argv) > 3 else 1
rows, seen = [], set()


def qpdf(args, pdf, password):
    cmd = ["qpdf"] + ([f"--password={password}"] if password else []) + args + [pdf]
    try:
        return subprocess.run(cmd, capture_output=True, timeout=20).stdout
    except subprocess.TimeoutExpired:
        return b""


def ref_number(value):
    if isinstance(value, str) and value.endswith(" R"):
        return value.split()[0]
    return None


with open(os.path.join(corpus, "MANIFEST.tsv"), newline="") as f:
    manifest = list(csv.DictReader(f, delimiter="\t"))

for entry in [e for e in manifest if e["kind"] == "pdf"][::step]:
    if entry["hostile"]:
        continue
    pdf = os.path.join(corpus, entry["file"])
    raw = qpdf(["--json=2", "--json-key=qpdf"], pdf, entry["password"])
    try:
        objects = json.loads(raw)["qpdf"][1]
    except (ValueError, KeyError, IndexError):
        continue

    def dict_of(obj):
        if "value" in obj and isinstance(obj["value"], dict):
            return obj["value"]
        if "stream" in obj:
            return obj["stream"].get("dict", {})
        return {}

    cid_descriptors = set()
    for obj in objects.values():
        d = dict_of(obj)
        if d.get("/Subtype") in ("/CIDFontType0", "/CIDFontType2"):
            n = ref_number(d.get("/FontDescriptor"))
            if n:
                cid_descriptors.add(n)
    for key, obj in objects.items():
        d = dict_of(obj)
        if d.get("/Type") != "/FontDescriptor":
            continue
        number = key.split(":")[1].split()[0] if ":" in key else ""
        for file_key in ("/FontFile", "/FontFile2", "/FontFile3"):
            n = ref_number(d.get(file_key))
            if not n:
                continue
            stream = dict_of(objects.get(f"obj:{n} 0 R", {}))
            data = qpdf([f"--show-object={n}", "--filtered-stream-data"], pdf, entry["password"])
            digest = hashlib.sha256(data).hexdigest()
            if not data or digest in seen:
                continue
            seen.add(digest)
            name = f"{len(rows):04d}.bin"
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
            kind = file_key[1:] + str(stream.get("/Subtype", ""))
            rows.append(f"{name}\t{entry['file']}\t{kind}\t{1 if number in cid_descriptors else 0}")

with open(os.path.join(out, "manifest.tsv"), "w") as f:
    f.write("\n".join(rows) + ("\n" if rows else ""))
