#!/usr/bin/env python3
"""Writes the seeds of xlsx_part_fuzz: small parts of the test workbooks, each
prefixed with the byte that picks its place in the fuzzer's fixed workbook.

    make_part_seeds.py OUT_DIR WORKBOOK...
"""
import hashlib
import os
import re
import sys
import zipfile

KINDS = [
    (0, re.compile(r"xl/worksheets/sheet\d+\.xml$")),
    (1, re.compile(r"xl/sharedStrings\.xml$")),
    (2, re.compile(r"xl/styles\.xml$")),
    (3, re.compile(r"xl/workbook\.xml$")),
    (4, re.compile(r"xl/_rels/workbook\.xml\.rels$")),
    (5, re.compile(r"xl/worksheets/_rels/sheet\d+\.xml\.rels$")),
    (6, re.compile(r"xl/comments\d*\.xml$")),
    (7, re.compile(r"\[Content_Types\]\.xml$")),
    (8, re.compile(r"xl/drawings/drawing\d+\.xml$")),
]
MAX_PART = 12 * 1024

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
seen = set()
for path in sys.argv[2:]:
    try:
        z = zipfile.ZipFile(path)
    except (zipfile.BadZipFile, OSError):
        continue
    for info in z.infolist():
        if info.file_size > MAX_PART:
            continue
        for selector, pattern in KINDS:
            if pattern.search(info.filename):
                data = bytes([selector]) + z.read(info)
                digest = hashlib.sha1(data).hexdigest()[:16]
                if digest not in seen:
                    seen.add(digest)
                    with open(os.path.join(out, digest), "wb") as f:
                        f.write(data)
                break
print(f"{len(seen)} seeds in {out}")
