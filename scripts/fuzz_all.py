#!/usr/bin/env python3
"""Runs every libFuzzer entry once, two at a time, and prints what each did.

Each entry starts from a few seeds drawn from the shared corpus and small hand-written inputs, then
runs until it has executed RUNS inputs or SECONDS have passed, under AddressSanitizer and
UndefinedBehaviorSanitizer. A finding stops its entry and is left in WORK/artifacts/<entry>/;
minimise it (the program's -minimize_crash=1), fix the cause and keep the input in
tests/data/regress/<entry>/.

Usage: fuzz_all.py BUILD_DIR WORK_DIR [--runs N] [--seconds S] [--jobs J] [entry ...]
       (BUILD_DIR configured with clang and -DVUDOZOR_BUILD_FUZZ=ON; fonttools makes the font seeds)
"""
from __future__ import annotations

import argparse
import io
import re
import subprocess
import sys
import zipfile
import zlib
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT.parent / "shared" / "corpus"


def utf16(text: str) -> bytes:
    return text.encode("utf-16-le")


def smallest(pattern: str, count: int, limit: int = 16384) -> list[Path]:
    files = [p for p in CORPUS.glob(pattern) if p.is_file() and p.stat().st_size <= limit]
    return sorted(files, key=lambda p: p.stat().st_size)[:count]


def members(package: Path, wanted) -> list[bytes]:
    try:
        with zipfile.ZipFile(package) as z:
            return [z.read(n) for n in z.namelist() if wanted(n)]
    except (zipfile.BadZipFile, OSError, RuntimeError, NotImplementedError):
        return []


def xml_parts(wanted, count: int, packages: int = 60) -> list[bytes]:
    out = []
    for package in smallest("docx/**/*.docx", packages, 200000) + smallest("xlsx/**/*.xlsx", packages, 200000):
        out += [m for m in members(package, wanted) if len(m) <= 16384]
        if len(out) >= count:
            break
    return out[:count]


def font_seeds(cff: bool) -> list[bytes]:
    """Small subsets of system fonts: TrueType outlines, or CFF ones (the bare CFF table)."""
    script = r"""
import io, sys
from fontTools import subset
from fontTools.ttLib import TTFont
path, cff = sys.argv[1], sys.argv[2] == "1"
font = TTFont(path, fontNumber=0)
options = subset.Options()
sub = subset.Subsetter(options)
sub.populate(text="Ab1 .")
sub.subset(font)
out = io.BytesIO()
if cff:
    out.write(font.getTableData("CFF "))
else:
    font.save(out)
sys.stdout.buffer.write(out.getvalue())
"""
    fonts = [Path("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")] if cff else [
        Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
        Path("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf")]
    out = []
    for font in fonts:
        if not font.exists():
            continue
        run = subprocess.run(["/usr/bin/python3", "-c", script, str(font), "1" if cff else "0"], capture_output=True)
        if run.returncode == 0 and run.stdout:
            out.append(run.stdout)
    return out


FORMULAS = ["SUM(A1:B3)+Rate*2", 'IF(A1>2,"x",T[#All])', "VLOOKUP(3,Data!A1:C9,2,FALSE)", "-A1%^2&\"s\"",
            "SUMPRODUCT((A:A>1)*B1:B4)", "INDEX(T[Col],2)", "{1,2;3,4}", "OFFSET(A1,1,1,2,2)", "NOW()-TODAY()",
            "TEXT(A1,\"0.00E+00\")", "$A$1:B$2 C3", "Sheet1!A1+'Data'!B2", "#REF!+1", "ROUND(PI(),2)"]
FORMATS = ["#,##0.00;[Red](#,##0.00)", "yyyy-mm-dd hh:mm:ss", "0.00%", "# ?/?", "[$-409]mmmm d, yyyy", "@",
           "_(* #,##0_);_(* (#,##0);_(* \"-\"??_);_(@_)", "[h]:mm:ss", "0.0E+00"]
CONTENT = [b"BT /F1 12 Tf 72 700 Td (Hello) Tj ET", b"q 1 0 0 1 10 10 cm /Fm Do Q /Im Do /Mk Do",
           b"/G gs 0 0 m 100 100 l 50 0 c h S 1 0 0 rg 0 0 10 10 re f* W n",
           b"/OC /L BDC /Ax sh EMC /Ra sh q 0.5 g 0 0 5 5 re B Q",
           b"BI /W 2 /H 2 /BPC 1 /IM true ID \x80\x40 EI [1 2] 0 d 3 w 1 J 2 j 4 M"]
CMAP = b"""/CIDInit /ProcSet findresource begin 12 dict begin begincmap
1 begincodespacerange <00> <FF> endcodespacerange
2 beginbfchar <03> <0020> <41> <00410042> endbfchar
1 beginbfrange <61> <63> <0061> endbfrange
1 beginbfrange <70> <71> [<0070> <D83DDE00>] endbfrange
endcmap CMapName currentdict /CMap defineresource pop end end"""
TEXTS = ["Hello, world. \u0627\u0644\u0639\u0631\u0628\u064a\u0629 \u05e2\u05d1\u05e8\u05d9\u05ea 123",
         "\u202eabc\u202c \u2067x\u2069 e\u0301 \U0001F469\u200d\U0001F4BB \u4e2d\u6587\u3002",
         "a/b+\u221a(x^2) \u2211_(i=1)^n i \\frac{1}{2} (a+b)/(c-d) x_1^2"]


def deflated(data: bytes, limit_byte: int = 0x0F) -> bytes:
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return bytes([limit_byte]) + c.compress(data) + c.flush()


def seeds(entry: str) -> list[bytes]:
    word = lambda n: n == "word/document.xml"
    if entry in ("zip_reader", "office_repair", "sheet_reader"):
        pattern = "xlsx/**/*.xlsx" if entry == "sheet_reader" else "docx/**/*.docx"
        return [p.read_bytes() for p in smallest(pattern, 12, 12000)]
    if entry == "slide_deck":
        return [p.read_bytes() for p in smallest("pptx/**/*.pptx", 10, 40000)]
    if entry == "slide_part":
        out = []
        for package in smallest("pptx/**/*.pptx", 20, 200000):
            out += [m for m in members(package, lambda n: re.match(r"ppt/slides/slide\d+\.xml$", n)) if len(m) <= 16384]
        return out[:12]
    if entry == "cfb_reader":
        return [p.read_bytes() for p in smallest("*/msoffcrypto-tool/**/*password*", 3, 20000)]
    if entry == "pdf_file":
        return [p.read_bytes() for p in smallest("pdf/**/*.pdf", 30, 4000)]
    if entry == "pdf_content":
        return CONTENT
    if entry == "pdf_to_unicode":
        return [CMAP]
    if entry == "pdf_bilevel":
        return [bytes([0x01, 0x02]) + bytes(range(0, 256, 7)), bytes([0x80, 0x10]) + b"\x00\x10\x00\x01" * 8]
    if entry in ("xml_reader", "xml_repair"):
        return xml_parts(lambda n: n.endswith(".xml"), 20)
    if entry == "omml_io":
        return [b"<m:r><m:t>x</m:t></m:r><m:f><m:num><m:r><m:t>1</m:t></m:r></m:num><m:den><m:r><m:t>2</m:t></m:r></m:den></m:f>",
                b"<m:sSup><m:e><m:r><m:t>a</m:t></m:r></m:e><m:sup><m:r><m:t>2</m:t></m:r></m:sup></m:sSup>"
                b"<m:nary><m:naryPr><m:chr m:val=\"\u2211\"/></m:naryPr><m:sub/><m:sup/><m:e/></m:nary>".replace(b"\\u2211", "\u2211".encode())]
    if entry == "drawingml_chart":
        return [utf16(m.decode("utf-8", "replace")) for m in xml_parts(lambda n: "charts/chart" in n, 8, 400)]
    if entry == "inflate":
        return [deflated(m[:6000]) for m in xml_parts(word, 6)] + [deflated(b"abc" * 400, 0x3F)]
    if entry == "sheet_formula":
        return [utf16(t) for t in FORMULAS + FORMATS]
    if entry == "formula_evaluator":
        return [utf16(t) for t in FORMULAS]
    if entry in ("line_breaker",):
        return [b"\x50\x01" + utf16(t) for t in TEXTS]
    if entry == "omml_linear":
        return [utf16(t) for t in TEXTS]
    if entry == "sfnt_font":
        return font_seeds(False)
    if entry == "pdf_cff_host":
        return font_seeds(True)
    return []


def run(entry: str, build: Path, work: Path, runs: int, seconds: int) -> tuple[str, int, str]:
    corpus = work / "corpus" / entry
    artifacts = work / "artifacts" / entry
    corpus.mkdir(parents=True, exist_ok=True)
    artifacts.mkdir(parents=True, exist_ok=True)
    for i, seed in enumerate(seeds(entry)):
        (corpus / f"seed-{i:03d}").write_bytes(seed)
    regress = ROOT / "tests" / "data" / "regress" / entry
    if regress.is_dir():
        for kept in regress.iterdir():
            (corpus / f"kept-{kept.name}").write_bytes(kept.read_bytes())
    log = work / f"{entry}.log"
    command = [str(build / "fuzz" / f"{entry}_fuzz"), f"-runs={runs}", f"-max_total_time={seconds}",
               "-print_final_stats=1", "-rss_limit_mb=2560", "-timeout=30", "-max_len=65536",
               f"-artifact_prefix={artifacts}/", str(corpus)]
    with open(log, "wb") as out:
        subprocess.run(command, stdout=out, stderr=subprocess.STDOUT)
    text = log.read_text(errors="replace")
    executed = re.findall(r"stat::number_of_executed_units:\s*(\d+)", text)
    findings = sorted(p.name for p in artifacts.iterdir())
    return entry, int(executed[-1]) if executed else 0, ", ".join(findings) or "none"


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("work", type=Path)
    parser.add_argument("--runs", type=int, default=1_000_000)
    parser.add_argument("--seconds", type=int, default=300)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("entries", nargs="*")
    args = parser.parse_args()
    entries = args.entries or sorted(p.stem for p in (ROOT / "fuzz" / "entries").glob("*.cpp")
                                     if p.stem != "fuzz_entries")
    with ThreadPoolExecutor(args.jobs) as pool:
        for entry, executed, findings in pool.map(
                lambda e: run(e, args.build.resolve(), args.work.resolve(), args.runs, args.seconds), entries):
            print(f"{entry:20} {executed:>10} executions   findings: {findings}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
