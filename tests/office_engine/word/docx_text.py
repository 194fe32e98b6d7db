#!/usr/bin/env python3
"""The paragraph texts of word-processing packages as a reader shows them with every tracked
change accepted, for the Word reader's corpus test. Independent of the engine: the standard
library's zip and SAX readers.

Reads package paths, one a line, from standard input and prints per package:
  F<TAB>path                  the package was read
  P<TAB>text                  one paragraph, in reading order, with "\\", tab and line feed
                              written as "\\\\", "\\t" and "\\n"
  X<TAB>path<TAB>reason       the package could not be read (damaged, encrypted)

Rules, from the file alone:
- Every w:p of the main document part is a paragraph, table cells and text boxes included. A
  paragraph inside another (in a text box) is a paragraph of its own that follows the outermost
  paragraph holding it, after the ones nested in it that end earlier (boxes follow their anchor).
- Text is the content of w:t; a w:tab in a run is a tab; a w:noBreakHyphen is U+2011 (a hyphen
  the line does not break at); soft hyphens, symbols, breaks and field instructions add nothing.
- Deleted text is out: w:delText, and everything inside w:del and w:moveFrom (a move's old
  place). Inserted text and a move's new place are in.
- Markup-compatibility fallbacks are skipped: their choice holds the same content.
"""
import posixpath
import sys
import xml.sax
import zipfile
from xml.sax.handler import ContentHandler, feature_external_ges, feature_external_pes, feature_namespaces

MAIN = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "http://purl.oclc.org/ooxml/wordprocessingml/main",
}
COMPATIBILITY = "http://schemas.openxmlformats.org/markup-compatibility/2006"
MAX_PART = 256 << 20


class Paragraphs(ContentHandler):
    def __init__(self):
        super().__init__()
        self.stack = []  # (namespace, local) of the open elements
        self.skipping = 0  # depth inside a fallback
        self.deleted = 0  # w:del and w:moveFrom open
        self.in_text = 0
        self.open = []  # texts of the open paragraphs, outermost first
        self.nested = []  # paragraphs that ended inside the open outermost one
        self.out = []

    def add(self, text):
        if self.open and not self.deleted:
            self.open[-1].append(text)

    def startElementNS(self, name, qname, attrs):
        parent = self.stack[-1] if self.stack else (None, None)
        self.stack.append(name)
        if self.skipping:
            self.skipping += 1
            return
        namespace, local = name
        if namespace == COMPATIBILITY and local == "Fallback":
            self.skipping = 1
            return
        if namespace not in MAIN:
            return
        if local == "p":
            self.open.append([])
        elif local in ("del", "moveFrom"):
            self.deleted += 1
        elif local == "t":
            self.in_text += 1
        elif local == "tab" and parent[0] in MAIN and parent[1] == "r":
            self.add("\t")
        elif local == "noBreakHyphen":
            self.add("\u2011")

    def endElementNS(self, name, qname):
        self.stack.pop()
        if self.skipping:
            self.skipping -= 1
            return
        namespace, local = name
        if namespace not in MAIN:
            return
        if local == "p" and self.open:
            text = "".join(self.open.pop())
            if self.open:
                self.nested.append(text)
            else:
                self.out.append(text)
                self.out.extend(self.nested)
                self.nested = []
        elif local in ("del", "moveFrom"):
            self.deleted -= 1
        elif local == "t":
            self.in_text -= 1

    def characters(self, content):
        if self.in_text and not self.skipping:
            self.add(content)


def main_part(archive):
    rels = archive.read("_rels/.rels")
    targets = []

    class Rels(ContentHandler):
        def startElementNS(self, name, qname, attrs):
            if name[1] != "Relationship":
                return
            values = {key[1]: value for key, value in attrs.items()}
            if values.get("Type", "").endswith("/officeDocument"):
                targets.append(values.get("Target", ""))

    parse(rels, Rels())
    if not targets:
        return None
    target = targets[0]
    return posixpath.normpath(target.lstrip("/")) if target.startswith("/") else posixpath.normpath(target)


def parse(data, handler):
    parser = xml.sax.make_parser()
    parser.setFeature(feature_namespaces, True)
    parser.setFeature(feature_external_ges, False)
    parser.setFeature(feature_external_pes, False)
    parser.setContentHandler(handler)
    parser.feed(data)
    parser.close()


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def main():
    out = sys.stdout
    for line in sys.stdin:
        path = line.rstrip("\n")
        if not path:
            continue
        try:
            with zipfile.ZipFile(path) as archive:
                name = main_part(archive)
                if name is None:
                    raise ValueError("no main document part")
                info = archive.getinfo(name)
                if info.file_size > MAX_PART:
                    raise ValueError("main part too large")
                handler = Paragraphs()
                parse(archive.read(name), handler)
        except Exception as error:  # damaged and encrypted packages are reported, not fatal
            out.write("X\t%s\t%s\n" % (path, escape(type(error).__name__)))
            continue
        out.write("F\t%s\n" % path)
        for text in handler.out:
            out.write("P\t%s\n" % escape(text))
    out.flush()


if __name__ == "__main__":
    main()
