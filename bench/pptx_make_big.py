#!/usr/bin/python3
"""Writes a big PowerPoint package for the "metadata of a big package" measurement.

Usage: pptx_make_big.py OUT.pptx SIZE_BYTES

The package is a valid Office Open XML zip: [Content_Types].xml, _rels/.rels (pointing at the
presentation and at the core properties), docProps/core.xml with a title and a tag list in
cp:keywords, a minimal ppt/presentation.xml with its ppt/_rels/presentation.xml.rels, and media
entries ppt/media/*.bin that make up the size:
  - about 4/5 of SIZE_BYTES as STORED entries of random (incompressible) bytes, 32 MiB each
  - the rest as DEFLATED entries of compressible text (random words), about 2 times larger
    before compression
The metadata parts come first in the zip, the media after them, the central directory last.
Standard library only.
"""
import os
import random
import sys
import zipfile

TAGS = ["benchmark", "big-package", "media", "folimo"]

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Default Extension="bin" ContentType="application/octet-stream"/>
<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>
<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>
</Types>"""

ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="ppt/presentation.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>
</Relationships>"""

CORE = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<dc:title>Big benchmark presentation</dc:title>
<dc:creator>bench</dc:creator>
<cp:keywords>{tags}</cp:keywords>
<dcterms:created xsi:type="dcterms:W3CDTF">2024-01-02T03:04:05Z</dcterms:created>
</cp:coreProperties>"""

PRESENTATION = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:presentation xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">
<p:sldSz cx="9144000" cy="6858000"/>
<p:notesSz cx="6858000" cy="9144000"/>
</p:presentation>"""

PRESENTATION_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"></Relationships>"""

CHUNK = 32 << 20


def words_text(rng, size):
    """`size` bytes of lines of random words from a small vocabulary (Deflate halves it)."""
    vocab = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(4096)]
    lines = [" ".join(rng.choice(vocab) for _ in range(2000)).encode() + b"\n" for _ in range(64)]
    out = bytearray()
    while len(out) < size:
        out += lines[rng.randrange(len(lines))]
    return bytes(out[:size])


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: pptx_make_big.py OUT.pptx SIZE_BYTES")
    out, size = sys.argv[1], int(sys.argv[2])
    rng = random.Random(1)
    stored_total = size * 4 // 5
    deflated_total = size - stored_total  # compressed bytes wanted
    with zipfile.ZipFile(out, "w", allowZip64=True) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES, zipfile.ZIP_DEFLATED)
        z.writestr("_rels/.rels", ROOT_RELS, zipfile.ZIP_DEFLATED)
        z.writestr("docProps/core.xml", CORE.format(tags=";".join(TAGS)), zipfile.ZIP_DEFLATED)
        z.writestr("ppt/presentation.xml", PRESENTATION, zipfile.ZIP_DEFLATED)
        z.writestr("ppt/_rels/presentation.xml.rels", PRESENTATION_RELS, zipfile.ZIP_DEFLATED)
        n = 0
        left = stored_total
        while left > 0:
            part = min(CHUNK, left)
            z.writestr(f"ppt/media/stored{n:03d}.bin", os.urandom(part), zipfile.ZIP_STORED)
            left -= part
            n += 1
        written = 0
        ratio = 1.0  # uncompressed / compressed bytes, known after the first entry
        k = 0
        while deflated_total - written > 4096:
            raw = words_text(rng, min(CHUNK, int((deflated_total - written) * ratio)))
            info = zipfile.ZipInfo(f"ppt/media/text{k:03d}.bin", date_time=(2024, 1, 2, 3, 4, 6))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, raw, compress_type=zipfile.ZIP_DEFLATED, compresslevel=1)
            compressed = z.getinfo(info.filename).compress_size
            written += compressed
            ratio = len(raw) / compressed
            k += 1
    print(f"{out}: {os.path.getsize(out)} bytes, {n} stored and {k} deflated media entries")


if __name__ == "__main__":
    main()
