#!/usr/bin/env python3
"""Writes the display-list benchmark's generated PDF: 500 pages of paths, clips, axial and radial
shadings, forms nested three deep and 8-bit RGB and gray images, no text."""
import sys
import zlib

PAGES = 500


def main(path):
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    def stream(entries, data, compress=True):
        if compress:
            data = zlib.compress(data, 6)
            entries += b" /Filter /FlateDecode"
        return b"<< " + entries + b" /Length " + str(len(data)).encode() + b" >>\nstream\n" + data + b"\nendstream"

    catalog = add(b"")
    tree = add(b"")
    # Images: a 512 x 512 RGB gradient, a 256 x 256 gray ramp and a 64 x 64 RGB tile.
    rgb = b"".join(bytes((x & 255, y & 255, (x + y) & 255)) for y in range(512) for x in range(512))
    gray = bytes((x + y) & 255 for y in range(256) for x in range(256))
    tile = b"".join(bytes(((x * 4) & 255, (y * 4) & 255, 128)) for y in range(64) for x in range(64))
    im1 = add(stream(b"/Type /XObject /Subtype /Image /Width 512 /Height 512 /ColorSpace /DeviceRGB /BitsPerComponent 8", rgb))
    im2 = add(stream(b"/Type /XObject /Subtype /Image /Width 256 /Height 256 /ColorSpace /DeviceGray /BitsPerComponent 8", gray))
    im3 = add(stream(b"/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8", tile))
    leaf = add(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 100]",
                      b"0.2 0.6 0.3 rg 10 10 80 80 re f 0 0 1 RG 2 w 0 0 m 100 100 l 0 100 m 100 0 l S"))
    middle = add(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /L %d 0 R >> >>" % leaf,
                        b"q 0.5 0 0 0.5 0 0 cm /L Do Q q 0.5 0 0 0.5 100 100 cm /L Do Q 1 0 0 rg 50 50 m 150 50 l 100 150 l h f"))
    outer = add(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 400 400] /Group << /S /Transparency >> /Resources << /XObject << /M %d 0 R >> >>" % middle,
                       b"q /M Do Q q 1 0 0 1 200 0 cm /M Do Q q 1 0 0 1 0 200 cm /M Do Q"))
    resources = add(("<< /XObject << /I1 %d 0 R /I2 %d 0 R /I3 %d 0 R /F %d 0 R >> /ExtGState << /A << /ca 0.6 /CA 0.8 >> >>"
                     " /Shading << /Ax << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 300 0]"
                     " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"
                     " /Ra << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 100 0 100 100 80]"
                     " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.5 0] /N 1 >> >> >> >>"
                     % (im1, im2, im3, outer)).encode())
    kids = []
    for page in range(PAGES):
        ops = []
        for i in range(40):
            x, y = (i * 37 + page) % 500, (i * 53 + page * 3) % 700
            ops.append(b"%.3f %.3f %.3f rg %d %d %d %d re f" % (i / 40, (page % 10) / 10, 0.5, x, y, 20 + i, 10 + i))
            ops.append(b"%d w %d %d m %d %d %d %d %d %d c S" % (1 + i % 3, x, y, x + 30, y + 40, x + 60, y - 20, x + 90, y + 10))
        ops.append(b"q 50 50 400 300 re W n /A gs /Ax sh Q")
        ops.append(b"q 100 400 m 300 400 l 200 600 l h W* n /Ra sh Q")
        ops.append(b"q 1 0 0 1 100 100 cm /F Do Q")
        ops.append(b"q 200 0 0 200 50 550 cm /I1 Do Q q 100 0 0 100 300 550 cm /I2 Do Q q 64 0 0 64 450 650 cm /I3 Do Q")
        content = add(stream(b"", b"\n".join(ops)))
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources %d 0 R /Contents %d 0 R >>" % (tree, resources, content)))
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % tree
    objects[tree - 1] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (PAGES, b" ".join(b"%d 0 R" % k for k in kids))

    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1])
