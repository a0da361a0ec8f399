#!/usr/bin/env python3
"""Writes an .xlsx whose cell-function code travels in its custom XML item.

Usage: cell_function_book.py OUT.xlsx CODE.py CELL=VALUE...   (e.g. A1=21 "B1==Iki_Kati(A1)")
"""

import sys
import zipfile

import openpyxl


def write(path, cells, code):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sayfa1"
    for ref, value in cells.items():
        ws[ref] = value
    wb.save(path)
    item = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<telvoPython xmlns="urn:telvo:grid:python:1" surum="1">'
            '<modul ad="fonksiyonlar">' + code.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            + "</modul></telvoPython>")
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    rels = parts["xl/_rels/workbook.xml.rels"].decode().replace(
        "</Relationships>",
        '<Relationship Id="rIdPy" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml" '
        'Target="../customXml/item1.xml"/></Relationships>')
    parts["xl/_rels/workbook.xml.rels"] = rels.encode()
    parts["customXml/item1.xml"] = item.encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for n, b in parts.items():
            z.writestr(n, b)


if __name__ == "__main__":
    out, code_path, *pairs = sys.argv[1:]
    cells = {}
    for p in pairs:
        ref, _, value = p.partition("=")
        cells[ref] = float(value) if value.replace(".", "", 1).isdigit() else value
    with open(code_path, encoding="utf-8") as f:
        write(out, cells, f.read())
