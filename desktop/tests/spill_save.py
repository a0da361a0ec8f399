#!/usr/bin/env python3
"""Spilled results through the real executable.

A workbook whose formulas return arrays is converted with `telvo-diru convert`:
Excel files keep the formulas and leave the spilled cells out (no constants
the original never had), reading them back calculates the same values, and a
CSV keeps the values the user sees.

    spill_save.py TELVO_DIRU
"""

import csv
import io
import json
import os
import subprocess
import sys
import tempfile
import xml.dom.minidom
import zipfile

BIN = sys.argv[1]

NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
PKG_RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
OFFICE_DOC = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"
REL_SHEET = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"

# A1 spills down A1:A3, C1 across C1:E1; B2 is a constant of its own.
ROWS = (
    '<row r="1"><c r="A1"><f>_xlfn.SEQUENCE(3)</f><v>1</v></c><c r="C1" t="b"><f>ISERR({1,2,3})</f><v>0</v></c></row>'
    '<row r="2"><c r="B2"><v>7</v></c></row>'
)
EXPECTED_ROWS = [[1, None, False, False, False], [2, 7], [3]]


def source_book():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(
            "[Content_Types].xml",
            '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            "</Types>",
        )
        z.writestr("_rels/.rels", f'<Relationships xmlns="{PKG_RELS}"><Relationship Id="rId1" Type="{OFFICE_DOC}" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml", f'<workbook {NS}><sheets><sheet name="Veri" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships xmlns="{PKG_RELS}"><Relationship Id="rId1" Type="{REL_SHEET}" Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<?xml version="1.0" encoding="UTF-8"?><worksheet {NS}><sheetData>{ROWS}</sheetData></worksheet>')
    return buf.getvalue()


def run(*args):
    return subprocess.run([BIN, *args], capture_output=True, timeout=120)


def sheet_cells(path):
    """Cell reference → (formula text or None, value text or None) of the first sheet part."""
    with zipfile.ZipFile(path) as z:
        part = next(n for n in z.namelist() if n.startswith("xl/worksheets/sheet") and n.endswith(".xml"))
        doc = xml.dom.minidom.parseString(z.read(part))
    cells = {}
    for c in doc.getElementsByTagName("c"):
        f = c.getElementsByTagName("f")
        v = c.getElementsByTagName("v")
        text = lambda nodes: nodes[0].firstChild.data if nodes and nodes[0].firstChild else None
        cells[c.getAttribute("r")] = (text(f), text(v))
    return cells


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "kaynak.xlsx")
        with open(src, "wb") as f:
            f.write(source_book())
        for ext in (".xlsx", ".xlsm"):
            out = os.path.join(tmp, "sonuc" + ext)
            r = run("convert", src, out)
            if r.returncode != 0:
                failures.append(f"{ext}: convert exited {r.returncode}: {r.stderr.decode(errors='replace')}")
                continue
            cells = sheet_cells(out)
            if cells.get("A1", (None,))[0] != "_xlfn.SEQUENCE(3)" or cells.get("C1", (None,))[0] != "ISERR({1,2,3})":
                failures.append(f"{ext}: anchors lost their formulas: {cells}")
            if cells.get("B2") != (None, "7"):
                failures.append(f"{ext}: the constant B2 changed: {cells.get('B2')}")
            written = sorted(ref for ref in ("A2", "A3", "D1", "E1") if ref in cells)
            if written:
                failures.append(f"{ext}: spilled cells written as constants: {written} in {cells}")
            r = run("values", out, "--json")
            rows = json.loads(r.stdout.decode() or "null") if r.returncode == 0 else None
            if rows != EXPECTED_ROWS:
                failures.append(f"{ext}: read back {rows}, want {EXPECTED_ROWS} ({r.stderr.decode(errors='replace')})")
        # A CSV holds what the user sees, spilled values included.
        out = os.path.join(tmp, "sonuc.csv")
        r = run("convert", src, out)
        with open(out, encoding="utf-8-sig", newline="") as f:
            rows = [row for row in csv.reader(f, delimiter=";")] if r.returncode == 0 else []
        if len(rows) < 3 or rows[0][0] != "1" or rows[1][0] != "2" or rows[2][0] != "3" or len(rows[0]) < 5 or not rows[0][4]:
            failures.append(f".csv: spilled values missing: {rows} ({r.stderr.decode(errors='replace')})")
    for line in failures:
        print("FAIL", line)
    print("spill_save:", "ok" if not failures else f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
