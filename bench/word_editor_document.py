#!/usr/bin/env python3
"""Writes the Word editor benchmark's document: one section of about 300 pages with headings,
paragraphs, bulleted and numbered lists and tables, made with python-docx.

Usage: word_editor_document.py OUT.docx [CHAPTERS] [--chapter-pages]
With --chapter-pages every chapter starts on a new page (its heading carries a page break before).
"""
import sys

import docx

WORDS = ("report quarter growth the of and market plan review team customer value with for new "
         "results budget forecast region product service delivery").split()


def words(count, seed):
    return " ".join(WORDS[(seed * 7 + i * 3) % len(WORDS)] for i in range(count))


def main():
    out = sys.argv[1]
    chapters = int(sys.argv[2]) if len(sys.argv) > 2 else 180
    chapter_pages = "--chapter-pages" in sys.argv[3:]
    document = docx.Document()
    for c in range(chapters):
        heading = document.add_heading(f"Chapter {c + 1}: {words(4, c)}", level=1)
        if chapter_pages and c > 0:
            heading.paragraph_format.page_break_before = True
        for p in range(5):
            document.add_paragraph(words(90, c * 10 + p).capitalize() + ".")
        document.add_heading(f"Section {c + 1}.1", level=2)
        for i in range(4):
            document.add_paragraph(words(12, c + i), style="List Bullet")
        for i in range(3):
            document.add_paragraph(words(10, c * 3 + i), style="List Number")
        table = document.add_table(rows=4, cols=3)
        table.style = "Table Grid"
        for r, row in enumerate(table.rows):
            for k, cell in enumerate(row.cells):
                cell.text = words(3, c + r * 3 + k)
        document.add_paragraph(words(60, c + 99).capitalize() + ".")
    document.save(out)


if __name__ == "__main__":
    main()
