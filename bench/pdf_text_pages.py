#!/usr/bin/env python3
"""Writes a 1,000-page text PDF with python3-reportlab: every page holds lines in an embedded
TrueType font (Liberation Sans from fonts-liberation2) and lines in the standard Helvetica."""
import sys

from reportlab.lib.pagesizes import A4
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

TTF = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"


def main(out: str, pages: int = 1000) -> None:
    pdfmetrics.registerFont(TTFont("LiberationSans", TTF))
    c = canvas.Canvas(out, pagesize=A4)
    words = "the quick brown fox jumps over a lazy dog while five boxing wizards jump quickly".split()
    for page in range(pages):
        y = 800
        for line in range(45):
            text = " ".join(words[(page + line + k) % len(words)] for k in range(12))
            c.setFont("LiberationSans" if line % 2 == 0 else "Helvetica", 11)
            c.drawString(40, y, f"{page}.{line} {text}")
            y -= 17
        c.showPage()
    c.save()


if __name__ == "__main__":
    main(sys.argv[1])
