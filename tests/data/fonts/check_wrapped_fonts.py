"""Reads each wrapped font named on the command line with fontTools, as ttx does.

Prints, per font: its path, its table tags in directory order joined by commas, and the glyph name
that its cmap gives U+0041 ("-" for none). Fonts up to 1 MB are dumped whole to XML by ttx; larger
ones have every table decompiled, the CFF's charset included, without writing the charstrings.
"""
import logging
import os
import sys

from fontTools import ttx
from fontTools.ttLib import TTFont

# The layout written on purpose draws warnings (an OS/2 table of 100 bytes, zero timestamps); only
# errors matter here.
logging.disable(logging.WARNING)

for path in sys.argv[1:]:
    if os.path.getsize(path) <= 1 << 20:
        ttx.main(["-q", "-o", path + ".ttx", path])
    font = TTFont(path)
    for tag in font.keys():
        font[tag]
    font["CFF "].cff[0].charset
    tags = ",".join(font.reader.keys())
    best = font["cmap"].getBestCmap() or {}
    print(f"{path}\t{tags}\t{best.get(0x41, '-')}")
