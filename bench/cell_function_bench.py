#!/usr/bin/env python3
"""Python cell functions through the real executable: sandbox start to
ready, one call, and 10,000 calls of a trivial function in one
recalculation (distinct arguments, so the result cache does not fold them).

Each figure is the median of a few runs of `telvo-diru values --trust-code`
minus the same workbook computed without its code (the floor: reading the
file, the formula engine, printing), measured in the same run.

Usage: bench/cell_function_bench.py build/desktop/telvo-diru [runs]
"""

import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

import openpyxl

CODE = 'import telvo\n\n@telvo.fonksiyon\ndef Iki_Kati(sayi):\n    return sayi * 2\n'


def workbook(path, cells, code):
    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, cells + 1):
        ws.cell(row=r, column=1, value=r)
        ws.cell(row=r, column=2, value="=Iki_Kati(A%d)" % r)
    wb.save(path)
    if code is None:
        return
    item = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<telvoPython xmlns="urn:telvo:grid:python:1" surum="1">'
            '<modul ad="fonksiyonlar">' + code.replace("&", "&amp;").replace("<", "&lt;") + "</modul></telvoPython>")
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    rels = parts["xl/_rels/workbook.xml.rels"].decode().replace(
        "</Relationships>", '<Relationship Id="rIdPy" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml" Target="../customXml/item1.xml"/></Relationships>')
    parts["xl/_rels/workbook.xml.rels"] = rels.encode()
    parts["customXml/item1.xml"] = item.encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for n, b in parts.items():
            z.writestr(n, b)


def run(binary, path, env):
    t = time.perf_counter()
    p = subprocess.run([binary, "values", path, "--json", "--trust-code"], capture_output=True, text=True, env=env, check=True)
    wall = (time.perf_counter() - t) * 1000
    ready = re.search(r"sandbox ready in (\d+) ms", p.stderr)
    return wall, int(ready.group(1)) if ready else None, p.stdout


def main():
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = tempfile.mkdtemp(prefix="telvo-bench-")
    env = dict(os.environ, TELVO_HOME=work)
    for cells in (1, 10000):
        with_code = os.path.join(work, "kod-%d.xlsx" % cells)
        without = os.path.join(work, "kodsuz-%d.xlsx" % cells)
        workbook(with_code, cells, CODE)
        workbook(without, cells, None)
        walls, readies, floors = [], [], []
        for _ in range(runs):
            wall, ready, out = run(binary, with_code, env)
            assert ("[%d,%d]" % (cells, 2 * cells)) in out.replace(" ", ""), out[-200:]
            walls.append(wall)
            readies.append(ready)
            floors.append(run(binary, without, env)[0])
        wall, floor = statistics.median(walls), statistics.median(floors)
        ready = statistics.median(r for r in readies if r is not None)
        calls = wall - floor - ready
        print("%5d call(s): total %.0f ms, floor %.0f ms, sandbox start to ready %.0f ms, calls %.1f ms (%.3f ms per call)"
              % (cells, wall, floor, ready, calls, calls / cells))
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
