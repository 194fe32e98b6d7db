#!/usr/bin/env python3
"""Page counts and page starts of the Word layout against LibreOffice's PDF conversion.

Part 1: small documents of page breaks, column breaks and sections, written with python-docx (raw
XML for columns). For each, LibreOffice's page count and the first word of every page (pdfinfo,
pdftotext) are compared with ours; the differences that our layout makes by design are named.

Part 2: every word-processing package under the shared corpus's docx folder that our reader
reads: the share whose page count equals LibreOffice's, and the likely cause of each difference,
counted. The layout deliberately measures 0.5 em per character (0.72 in table cells) with one line
height per paragraph and lets no text flow around pictures or frames, so some differences are
expected; they are reported, not tuned away.

Run through bench/word_layout_compare.sh, which installs the peers and builds our side.
"""
from __future__ import annotations

import argparse
import collections
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

import docx
from docx.enum.section import WD_SECTION
from docx.enum.text import WD_BREAK
from docx.oxml.ns import qn
from docx.oxml import OxmlElement

ROOT = Path(__file__).resolve().parent.parent
CORPUS = Path(os.environ.get("VUDOZOR_CORPUS_DIR", ROOT.parent / "shared" / "corpus")) / "docx"
WORD_EXTENSIONS = {".docx", ".docm", ".dotx", ".dotm"}
# The PDF export leaves out the blank pages that odd-page and even-page section breaks insert unless
# told otherwise; those pages belong to the layout.
PDF_FILTER = 'pdf:writer_pdf_Export:{"IsSkipEmptyPages":{"type":"boolean","value":"false"}}'


# ---------------------------------------------------------------------------------------------
# The break and section documents

def new_document():
    return docx.Document()


def text(d, words):
    d.add_paragraph(words)


def break_only(d, count=1):
    run = d.add_paragraph().add_run()
    for _ in range(count):
        run.add_break(WD_BREAK.PAGE)


def break_before(d, words=""):
    d.add_paragraph(words).paragraph_format.page_break_before = True


def inline_break(d, before, after, kind=WD_BREAK.PAGE):
    p = d.add_paragraph()
    if before:
        p.add_run(before)
    p.add_run().add_break(kind)
    if after:
        p.add_run(after)


def columns(section, count):
    sect_pr = section._sectPr
    cols = sect_pr.find(qn("w:cols"))
    if cols is None:
        cols = OxmlElement("w:cols")
        sect_pr.append(cols)
    cols.set(qn("w:num"), str(count))
    cols.set(qn("w:space"), "720")


def section(d, kind):
    return d.add_section(kind)


def build(case):
    d = new_document()
    case(d)
    return d


def case_breaks(n):
    def make(d):
        for _ in range(n):
            break_only(d)
    return make


def case_two_columns(d):
    columns(d.sections[0], 2)
    text(d, "A")
    inline_break(d, "", "B", WD_BREAK.COLUMN)


def case_odd_after(pages):
    def make(d):
        text(d, "A")
        if pages == 2:
            break_before(d, "A2")
        section(d, WD_SECTION.ODD_PAGE)
        text(d, "B")
    return make


def case_even_after_two(d):
    text(d, "A")
    break_before(d, "A2")
    section(d, WD_SECTION.EVEN_PAGE)
    text(d, "B")


def case_continuous(d):
    text(d, "A")
    section(d, WD_SECTION.CONTINUOUS)
    text(d, "B")


def case_blank_section(d):
    text(d, "A")
    section(d, WD_SECTION.NEW_PAGE)
    d.add_paragraph("")
    d.add_paragraph("")
    section(d, WD_SECTION.NEW_PAGE)
    text(d, "B")


# Why our page count or page starts differ by design.
MOVES_PARAGRAPH = "a break after text moves its whole paragraph, so its text stays together"
BLANK_SECTION = "a section of blank paragraphs makes no page"
# Where LibreOffice's import differs from the word processors that write these files: it turns the
# page breaks standing at the start of a paragraph into one "break before" of that paragraph, which
# the document's first paragraph ignores and which several breaks share, and it drops the body's
# last paragraph when that holds nothing but breaks. Each page break makes a page in ours.
PEER_BREAKS = "LibreOffice's import: leading page breaks become one break-before; the first and last are lost"

# (name, builder, why ours differs by design, or why LibreOffice does; None when they should agree)
CASES = [
    ("1 break-only paragraph", case_breaks(1), PEER_BREAKS),
    ("2 break-only paragraphs", case_breaks(2), PEER_BREAKS),
    ("5 break-only paragraphs", case_breaks(5), PEER_BREAKS),
    ("one paragraph of three page breaks", lambda d: break_only(d, 3), PEER_BREAKS),
    ("A, 1 break-only paragraph", lambda d: (text(d, "A"), break_only(d)), PEER_BREAKS),
    ("A, 2 break-only paragraphs", lambda d: (text(d, "A"), break_only(d), break_only(d)), PEER_BREAKS),
    ("A, one paragraph of three page breaks", lambda d: (text(d, "A"), break_only(d, 3)), PEER_BREAKS),
    ("A, 2 break-only paragraphs, B",
     lambda d: (text(d, "A"), break_only(d), break_only(d), text(d, "B")), None),
    ("A, 3 break-only paragraphs, B",
     lambda d: (text(d, "A"), break_only(d), break_only(d), break_only(d), text(d, "B")), None),
    ("A, then break x", lambda d: (text(d, "A"), inline_break(d, "", "x")), None),
    ("A, two blank pageBreakBefore paragraphs, B",
     lambda d: (text(d, "A"), break_before(d), break_before(d), text(d, "B")), None),
    ("pageBreakBefore on the first paragraph", lambda d: (break_before(d, "A"), text(d, "B")), None),
    ("A, then x break y", lambda d: (text(d, "A"), inline_break(d, "x", "y")), MOVES_PARAGRAPH),
    ("x break y on the first page", lambda d: inline_break(d, "x", "y"), MOVES_PARAGRAPH),
    ("A, then B break", lambda d: (text(d, "A"), inline_break(d, "B", "")), MOVES_PARAGRAPH),
    ("column break, one column", lambda d: (text(d, "A"), inline_break(d, "", "B", WD_BREAK.COLUMN)), None),
    ("column break, two columns", case_two_columns, None),
    ("oddPage after one page", case_odd_after(1), None),
    ("oddPage after two pages", case_odd_after(2), None),
    ("evenPage after two pages", case_even_after_two, None),
    ("continuous section", case_continuous, None),
    ("a section of blank paragraphs", case_blank_section, BLANK_SECTION),
]


# ---------------------------------------------------------------------------------------------
# The two sides

def convert(files, out_dir, profile, chunk=25, timeout=600):
    """PDFs of the files by LibreOffice, in chunks so that one hanging file costs one chunk."""
    out_dir.mkdir(parents=True, exist_ok=True)
    # PDFs already in a kept work folder are used again.
    files = [f for f in files if not (out_dir / (Path(f).stem + ".pdf")).exists()]
    for i in range(0, len(files), chunk):
        group = files[i:i + chunk]
        # A session of its own, so that a hanging conversion is ended with everything it started.
        proc = subprocess.Popen(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                                 PDF_FILTER, "--outdir", str(out_dir), *map(str, group)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def pdf_pages(pdf):
    """Page count and the first word of each page, or None when there is no PDF."""
    if not pdf.exists():
        return None
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True).stdout
    count = next((int(line.split()[1]) for line in info.splitlines() if line.startswith("Pages:")), 0)
    body = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True, text=True,
                          errors="replace").stdout
    pages = body.split("\f")[:count]
    starts = [(page.split() or [""])[0] for page in pages]
    return count, starts


MEASURED = False  # lay out with real font advances (--measured), as the editor does


def ours(binary, files):
    """Our page count, page starts and content counts for each file, or None when our reader fails."""
    result = {}
    for i in range(0, len(files), 50):
        group = files[i:i + 50]
        mode = "--pages-measured" if MEASURED else "--pages"
        out = subprocess.run([binary, mode, *map(str, group)], capture_output=True, text=True,
                             errors="replace", timeout=1200).stdout
        for line in out.splitlines():
            fields = line.split("\t")
            if len(fields) < 5:
                continue
            path, status, count, starts, features = fields[:5]
            if status != "ok":
                result[path] = None
                continue
            counts = dict(item.split("=") for item in features.split())
            result[path] = (int(count), starts.split("\x1f"), {k: int(v) for k, v in counts.items()})
    return result


# ---------------------------------------------------------------------------------------------

def compare_cases(binary, work):
    folder = work / "cases"
    folder.mkdir(parents=True, exist_ok=True)
    files = []
    for index, (name, make, _) in enumerate(CASES):
        path = folder / f"case{index:02d}.docx"
        build(make).save(path)
        files.append(path)
    shutil.rmtree(work / "cases_pdf", ignore_errors=True)  # the cases are written anew on every run
    convert(files, work / "cases_pdf", work / "profile")
    mine = ours(binary, files)
    print("Break and section documents (page count; first word of each page, '-' for none)")
    tally = collections.Counter()
    for (name, _, design), path in zip(CASES, files):
        theirs = pdf_pages(work / "cases_pdf" / (path.stem + ".pdf"))
        own = mine.get(str(path))
        if theirs is None or own is None:
            print(f"  {name}: {'LibreOffice' if theirs is None else 'our reader'} failed")
            continue
        show = lambda starts: " ".join(s or "-" for s in starts)
        same = theirs[0] == own[0] and [s or "" for s in theirs[1]] == [s or "" for s in own[1]]
        tally["same" if same else (design or "UNEXPLAINED")] += 1
        mark = "same" if same else ("differs: " + design if design else "DIFFERS")
        print(f"  {name}: LibreOffice {theirs[0]} [{show(theirs[1])}], ours {own[0]} [{show(own[1])}]: {mark}")
    print(f"  {tally.pop('same', 0)} of {len(CASES)} agree; the others:")
    for why, count in tally.most_common():
        print(f"  {count:4d}  {why}")
    print()


def cause(own, theirs):
    """The likeliest reason for a different page count, from the kinds of content the document holds."""
    why = cause_by_content(own, theirs)
    if MEASURED:  # the characters were measured: what remains of the fixed model is the line height
        why = why.replace("0.72 em per character, one line height", "one line height per paragraph")
        why = why.replace("0.5 em per character, one line height", "one line height per paragraph")
    return why


def cause_by_content(own, theirs):
    count, _, f = own
    more = count > theirs
    if f.get("blankSections", 0) and not more:
        return BLANK_SECTION
    if f.get("breaksAfterText", 0):
        return MOVES_PARAGRAPH
    if f.get("endnotes", 0) and not more:
        return "endnotes: LibreOffice sets them on a page of their own, ours go on below the text"
    if f.get("floating", 0) or f.get("frames", 0):
        return "floating or wrapped pictures and text boxes: no text flows around them"
    if f.get("headerVisuals", 0):
        return "header pictures: the body starts below the tallest one"
    if f.get("tables", 0):
        return "tables: cell text in the fixed line model (0.72 em per character, one line height)"
    if f.get("equations", 0) or f.get("tocs", 0):
        return "equations and contents in the fixed line model"
    if f.get("columns", 1) > 1:
        return "text columns in the fixed line model"
    if more:
        return "fixed line model: more lines than LibreOffice (0.5 em per character, one line height)"
    return "fixed line model: fewer lines than LibreOffice (0.5 em per character, one line height)"


def compare_corpus(binary, work):
    files = sorted(p for p in CORPUS.rglob("*") if p.is_file() and p.suffix.lower() in WORD_EXTENSIONS)
    mine = ours(binary, files)
    readable = [p for p in files if mine.get(str(p))]
    # Linked under numbered names: several corpus files share a name, and the PDFs must not collide.
    # A kept work folder keeps each file's name, so its PDFs stay valid when the readable set changes.
    links = work / "corpus"
    links.mkdir(parents=True, exist_ok=True)
    known = {}
    for link in links.iterdir():
        if link.is_symlink():
            known[os.readlink(link)] = link
    used = {link.name for link in known.values()}
    linked = []
    index = 0
    for path in readable:
        link = known.get(str(path))
        if link is None:
            while f"doc{index:04d}{path.suffix.lower()}" in used or (links / f"doc{index:04d}{path.suffix.lower()}").exists():
                index += 1
            link = links / f"doc{index:04d}{path.suffix.lower()}"
            link.symlink_to(path)
            used.add(link.name)
        linked.append(link)
    convert(linked, work / "corpus_pdf", work / "profile")
    same, compared, no_peer = 0, 0, 0
    causes = collections.Counter()
    examples = collections.defaultdict(list)
    for path, link in zip(readable, linked):
        theirs = pdf_pages(work / "corpus_pdf" / (link.stem + ".pdf"))
        if theirs is None:
            no_peer += 1
            continue
        own = mine[str(path)]
        compared += 1
        if own[0] == theirs[0]:
            same += 1
            continue
        why = cause(own, theirs[0])
        causes[why] += 1
        if len(examples[why]) < 3:
            examples[why].append(f"{path.relative_to(CORPUS)} (ours {own[0]}, LibreOffice {theirs[0]})")
    print(f"Corpus: {len(files)} word-processing packages, {len(readable)} read by our reader, "
          f"{compared} converted by LibreOffice ({no_peer} not)")
    if compared:
        print(f"  same page count as LibreOffice: {same} of {compared} = {100.0 * same / compared:.1f}%")
    for why, count in causes.most_common():
        print(f"  {count:4d}  {why}")
        for example in examples[why]:
            print(f"          e.g. {example}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ours", required=True, help="the word_layout_bench program")
    parser.add_argument("--skip-corpus", action="store_true")
    parser.add_argument("--skip-cases", action="store_true")
    parser.add_argument("--measured", action="store_true",
                        help="our layout measures characters with real font advances, as the editor does, "
                             "instead of the fixed estimate of the document-opening service")
    parser.add_argument("--keep", help="work folder to keep, and whose PDFs a later run uses again "
                                       "(default: a temporary one)")
    args = parser.parse_args()
    global MEASURED
    MEASURED = args.measured
    with tempfile.TemporaryDirectory(prefix="kivo_layout_compare_") as temporary:
        work = Path(args.keep or temporary)
        work.mkdir(parents=True, exist_ok=True)
        if not args.skip_cases:
            compare_cases(args.ours, work)
        if not args.skip_corpus:
            compare_corpus(args.ours, work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
