#!/usr/bin/env python3
"""Writes ZIP archives with Python's zipfile for the reader tests, and a manifest of what zipfile
itself reads back from them.

    make_zip_cases.py OUTDIR [--many]

Every archive goes to OUTDIR; OUTDIR/manifest.tsv has one line per central-directory record, in
order: archive, raw name bytes (hex), general-purpose flags, method, CRC-32, uncompressed size,
compressed size, and the SHA-256 of zipfile's read() of that name (the last record of a name wins
there, as in the reader under test). --many adds an archive of exactly 65,535 members, which
needs no ZIP64 records.
"""

import hashlib
import io
import os
import random
import sys
import warnings
import zipfile

OUT = sys.argv[1]
rng = random.Random(1234)


def random_bytes(n):
    return bytes(rng.getrandbits(8) for _ in range(n))


def text(n):
    words = [b"alpha", b"beta", b"gamma", b"delta", b"<w:t>", b"</w:t>", b" ", b"\n"]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words)
    return bytes(out[:n])


def write(name, build):
    path = os.path.join(OUT, name)
    with zipfile.ZipFile(path, "w") as zf:
        build(zf)


def stored(zf):
    zf.writestr(zipfile.ZipInfo("empty.txt"), b"", compress_type=zipfile.ZIP_STORED)
    zf.writestr("hello.txt", b"Hello, world\n", compress_type=zipfile.ZIP_STORED)
    zf.writestr("dir/", b"")
    zf.writestr("dir/binary.bin", random_bytes(3000), compress_type=zipfile.ZIP_STORED)


def deflated(zf):
    zf.writestr("[Content_Types].xml", text(2000), compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    zf.writestr("word/document.xml", text(300000), compress_type=zipfile.ZIP_DEFLATED, compresslevel=1)
    zf.writestr("media/noise.bin", random_bytes(70000), compress_type=zipfile.ZIP_DEFLATED, compresslevel=6)
    zf.writestr("zeros.bin", bytes(1 << 20), compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    zf.writestr("one.txt", b"a", compress_type=zipfile.ZIP_DEFLATED)
    zf.writestr("nothing.txt", b"", compress_type=zipfile.ZIP_DEFLATED)


def utf8_names(zf):
    for name in ["文档/中文.xml", "emoji-😀.txt", "Ünïcødé/ß.bin"]:
        zf.writestr(name, name.encode("utf-8") * 3, compress_type=zipfile.ZIP_DEFLATED)


class Cp437Info(zipfile.ZipInfo):
    """Names stored as CP437 bytes without the UTF-8 flag, as old writers do."""

    def _encodeFilenameFlags(self):
        return self.filename.encode("cp437"), self.flag_bits


def cp437_names(zf):
    for name in ["café.txt", "Ä-Ö-Ü.xml", "plain.txt"]:
        zf.writestr(Cp437Info(name), name.encode("utf-8"), compress_type=zipfile.ZIP_STORED)


def duplicates(zf):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        zf.writestr("a.txt", b"first a", compress_type=zipfile.ZIP_STORED)
        zf.writestr("b.txt", b"only b", compress_type=zipfile.ZIP_DEFLATED)
        zf.writestr("a.txt", b"second a, longer", compress_type=zipfile.ZIP_DEFLATED)


def forced_zip64(zf):
    # ZIP64 extra fields in the local headers only (the central records need none).
    for i, data in enumerate([text(5000), random_bytes(100), b""]):
        with zf.open("local64-%d.bin" % i, "w", force_zip64=True) as f:
            f.write(data)


def comment(zf):
    zf.writestr("a.txt", b"with a comment", compress_type=zipfile.ZIP_DEFLATED)
    zf.comment = b"An archive comment that the end record announces. " * 40


class Unseekable(io.RawIOBase):
    def __init__(self, sink):
        self.sink = sink

    def writable(self):
        return True

    def write(self, b):
        return self.sink.write(b)

    def flush(self):
        pass


def write_streamed(name):
    # A writer that cannot seek back puts sizes and CRC in data descriptors after each member.
    sink = io.BytesIO()
    with zipfile.ZipFile(Unseekable(sink), "w") as zf:
        with zf.open("streamed.xml", "w") as f:
            f.write(text(20000))
        zf.writestr("small.txt", b"small", compress_type=zipfile.ZIP_DEFLATED)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(sink.getvalue())


def write_zip64_everywhere(name):
    # With tiny limits zipfile writes ZIP64 central fields (sizes and offsets) and the ZIP64 end
    # records, as a large archive would have them.
    # The classic end record then still holds the real values; large writers put the ZIP64
    # markers there instead, which is what readers must follow.
    limits = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
    zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 1000, 3
    try:
        def build(zf):
            for i in range(6):
                method = zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED
                zf.writestr("m%d.bin" % i, text(400 * i + 1), compress_type=method)
        write(name, build)
    finally:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = limits
    path = os.path.join(OUT, name)
    data = bytearray(open(path, "rb").read())
    end = len(data) - 22
    assert data[end:end + 4] == b"PK\x05\x06" and data[end - 20:end - 16] == b"PK\x06\x07"
    data[end + 8:end + 20] = b"\xff" * 12
    open(path, "wb").write(data)


def many(zf):
    for i in range(65535):
        zf.writestr("m/%05d" % i, b"%d" % i, compress_type=zipfile.ZIP_STORED)


def manifest_lines(name):
    lines = []
    with zipfile.ZipFile(os.path.join(OUT, name)) as zf:
        assert zf.testzip() is None
        for info in zf.infolist():
            raw = info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
            digest = hashlib.sha256(zf.read(info.filename)).hexdigest()
            lines.append("\t".join([name, raw.hex(), str(info.flag_bits), str(info.compress_type), str(info.CRC),
                                    str(info.file_size), str(info.compress_size), digest]))
    return lines


def main():
    os.makedirs(OUT, exist_ok=True)
    cases = {"stored.zip": stored, "deflated.zip": deflated, "utf8.zip": utf8_names, "cp437.zip": cp437_names,
             "duplicates.zip": duplicates, "local64.zip": forced_zip64, "comment.zip": comment}
    if "--many" in sys.argv:
        cases["many.zip"] = many
    for name, build in cases.items():
        write(name, build)
    write_streamed("streamed.zip")
    write_zip64_everywhere("zip64.zip")
    lines = []
    for name in list(cases) + ["streamed.zip", "zip64.zip"]:
        lines += manifest_lines(name)
    with open(os.path.join(OUT, "manifest.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
