#!/usr/bin/env python3
"""Records what the reference tools show of every PDF in ../shared/corpus/pdf, merged into the
eight text fields Folimo reads, in tests/data/pdf_corpus_views.json.

Rule per file: the information dictionary as `pdfinfo -rawdates` shows it; the XMP values as
exiftool shows them (XMP-pdf:Keywords, else XMP-dc:Subject joined by ';'; XMP-dc:Title;
XMP-dc:Creator joined by ', '; XMP-dc:Description; XMP-pdf:Producer; XMP-xmp:CreatorTool;
XMP-xmp:CreateDate and ModifyDate); per field the XMP value where there is one, else the
dictionary's. Encrypted files as the tools decrypt them; one that needs a password has no values.

Run again when the corpus changes:  python3 tests/pdf/record_corpus_views.py
"""
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, "..", "shared", "corpus", "pdf")
OUT = os.path.join(ROOT, "tests", "data", "pdf_corpus_views.json")
ENV = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")

PDFINFO_KEYS = {"Title": "title", "Author": "author", "Subject": "subject", "Keywords": "keywords",
                "Creator": "creator", "Producer": "producer", "CreationDate": "created", "ModDate": "modified"}


def pdfinfo(path):
    run = subprocess.run(["pdfinfo", "-rawdates", "-enc", "UTF-8", path], capture_output=True, env=ENV)
    values = {}
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        key, sep, value = line.partition(":")
        if not sep:
            continue
        # pdfinfo pads "Key:" with spaces to 17 columns; spaces beyond that belong to the value.
        pad = max(0, 16 - len(key))
        value = value[:pad].lstrip(" ") + value[pad:]
        if key in PDFINFO_KEYS:
            values[PDFINFO_KEYS[key]] = value
    return values


def text(value, joiner):
    if isinstance(value, list):
        return joiner.join(text(v, joiner) for v in value)
    if isinstance(value, bool):
        return "True" if value else "False"
    return "" if value is None else str(value)


def exiftool_xmp(path):
    run = subprocess.run(["exiftool", "-j", "-G1", "-struct", "-XMP-dc:all", "-XMP-pdf:all", "-XMP-xmp:all",
                          path], capture_output=True, env=ENV)
    try:
        view = json.loads(run.stdout.decode("utf-8", "replace"))[0]
    except (ValueError, IndexError):
        return {}
    xmp = {
        "title": text(view.get("XMP-dc:Title"), ", "),
        "author": text(view.get("XMP-dc:Creator"), ", "),
        "subject": text(view.get("XMP-dc:Description"), ", "),
        "keywords": text(view.get("XMP-pdf:Keywords"), ";") or text(view.get("XMP-dc:Subject"), ";"),
        "creator": text(view.get("XMP-xmp:CreatorTool"), ", "),
        "producer": text(view.get("XMP-pdf:Producer"), ", "),
        "created": text(view.get("XMP-xmp:CreateDate"), ", "),
        "modified": text(view.get("XMP-xmp:ModifyDate"), ", "),
    }
    return xmp


def main():
    if not os.path.isdir(CORPUS):
        sys.exit("no corpus at " + CORPUS)
    views = {}
    for name in sorted(os.listdir(CORPUS)):
        if not name.endswith(".pdf"):
            continue
        path = os.path.join(CORPUS, name)
        info = pdfinfo(path)
        xmp = exiftool_xmp(path)
        fields = {}
        for key in PDFINFO_KEYS.values():
            fields[key] = xmp.get(key) or info.get(key, "")
        views[name] = fields
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w", encoding="utf-8") as out:
        json.dump(views, out, ensure_ascii=False, indent=1, sort_keys=True)
        out.write("\n")
    print("recorded", len(views), "files in", OUT)


if __name__ == "__main__":
    main()
