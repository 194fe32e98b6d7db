"""Writes bare CFF programs for the wrapping tests into the folder given.

Fonts built with fontTools' FontBuilder, and the CID-keyed program of the first font of a
Noto Sans CJK collection when the system has one. manifest.tsv lists, per program: the file,
1 when the font is composite, and the glyph name that U+0041 must reach after wrapping.
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTCollection

out = sys.argv[1]
rows = []


def square(width):
    pen = T2CharStringPen(width, None)
    pen.moveTo((50, 0))
    pen.lineTo((width - 50, 0))
    pen.lineTo((width - 50, 700))
    pen.lineTo((50, 700))
    pen.closePath()
    return pen.getCharString()


def bare_cff(name, glyphs, private):
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(glyphs)
    fb.setupCharacterMap({})
    fb.setupCFF(name, {"FullName": name}, {g: square(600) for g in glyphs}, private)
    return fb.font["CFF "].compile(fb.font)


def write(file, data, composite, glyph_for_a):
    with open(os.path.join(out, file), "wb") as f:
        f.write(data)
    rows.append(f"{file}\t{composite}\t{glyph_for_a}")


# Standard strings (space, A, zero), custom ones and uniXXXX names, with a default width.
write("latin.cff", bare_cff("KivoLatin", [".notdef", "space", "A", "B", "a", "zero", "uni20AC", "Aacute"],
                            {"defaultWidthX": 600}), 0, "A")
# Names that give no Unicode value before "A" and a glyph order where A is far from 0x41.
many = [".notdef"] + [f"glyph{i}" for i in range(1, 200)] + ["A"] + [f"uni{0x0400 + i:04X}" for i in range(100)]
write("many.cff", bare_cff("KivoMany", many, {}), 0, "A")

cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
if os.path.exists(cjk):
    font = TTCollection(cjk, lazy=True).fonts[0]
    write("noto_cjk_cid.cff", font.reader["CFF "], 1, font.getBestCmap()[0x41])

with open(os.path.join(out, "manifest.tsv"), "w") as f:
    f.write("\n".join(rows) + "\n")
