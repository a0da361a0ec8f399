#!/usr/bin/env python3
"""Hostile files through the real executable.

Each row builds one file, runs `telvo-diru convert` or `values` on it under an
address-space cap (prlimit --as) and a time cap, and checks the exit code and
what the user reads. A row fails when the program crashes, hits either cap, or
says something other than the expected clear Turkish message.

    hostile_files.py TELVO_DIRU [ROW-NAME-FILTER]
"""

import io
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import xml.dom.minidom
import zipfile

GB = 1 << 30

BIN = sys.argv[1]
ONLY = sys.argv[2] if len(sys.argv) > 2 else ""

# --- building files ------------------------------------------------------------------

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    "</Types>"
)
ROOT_RELS = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
    "</Relationships>"
)
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
REL_SHEET = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"
REL_SST = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings"


def sheet_xml(rows, extra=""):
    return f'<?xml version="1.0" encoding="UTF-8"?><worksheet {NS}><sheetData>{rows}</sheetData>{extra}</worksheet>'


def xlsx(sheets, shared=None, targets=None, level=6, stream=None):
    """A workbook of `sheets` (part texts, or bytes); `targets` names the part of each sheet
    (several sheets may name one part); `stream` = (part name, chunk, count) writes a huge part."""
    buf = io.BytesIO()
    targets = targets or [f"worksheets/sheet{i + 1}.xml" for i in range(len(sheets))]
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, compresslevel=level) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        names = "".join(f'<sheet name="Sayfa{i + 1}" sheetId="{i + 1}" r:id="rId{i + 1}"/>' for i in range(len(targets)))
        z.writestr("xl/workbook.xml", f'<?xml version="1.0" encoding="UTF-8"?><workbook {NS}><sheets>{names}</sheets></workbook>')
        rels = "".join(f'<Relationship Id="rId{i + 1}" Type="{REL_SHEET}" Target="{t}"/>' for i, t in enumerate(targets))
        if shared is not None:
            rels += f'<Relationship Id="rIdS" Type="{REL_SST}" Target="sharedStrings.xml"/>'
            z.writestr("xl/sharedStrings.xml", shared)
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{rels}</Relationships>')
        written = set()
        for t, s in zip(targets, sheets):
            if t in written or s is None:
                continue
            written.add(t)
            z.writestr("xl/" + t, s)
        if stream:
            name, head, chunk, count, tail = stream
            with z.open(name, "w", force_zip64=True) as f:
                f.write(head)
                for _ in range(count):
                    f.write(chunk)
                f.write(tail)
    return buf.getvalue()


def telvo(workbook_json, manifest=None):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("manifest.json", json.dumps(manifest or {"format": "telvo", "version": 1, "kind": "workbook"}))
        z.writestr("workbook.json", workbook_json)
    return buf.getvalue()


def telvo_cells(cells, extra=None):
    sheet = {"id": "s1", "name": "Sayfa1", "cellData": cells}
    sheet.update(extra or {})
    return telvo(json.dumps({"sheetOrder": ["s1"], "sheets": {"s1": sheet}}))


def formula_book(formula):
    return telvo_cells({"0": {"0": {"f": formula}}})


def repetitive_rows(rows, cols):
    row = "".join(f"<c><v>{c}</v></c>" for c in range(cols))
    chunk = (f"<row>{row}</row>" * 1000).encode()
    return xlsx([None], stream=("xl/worksheets/sheet1.xml", f'<worksheet {NS}><sheetData>'.encode(), chunk, rows // 1000,
                                b"</sheetData></worksheet>"), level=9)


def many_merges(n):
    merges = "".join(f'<mergeCell ref="A{2 * i + 1}:B{2 * i + 2}"/>' for i in range(n))
    return xlsx([sheet_xml('<row r="1"><c r="A1"><v>1</v></c></row>', f'<mergeCells count="{n}">{merges}</mergeCells>')])


def nested(depth):
    return xlsx([sheet_xml('<row r="1"><c r="A1"><v>7</v></c></row>' + "<x>" * depth + "</x>" * depth)])


def billion_laughs():
    ents = '<!ENTITY a0 "ha">' + "".join(f'<!ENTITY a{i} "{("&a" + str(i - 1) + ";") * 10}">' for i in range(1, 10))
    return xlsx([f'<?xml version="1.0"?><!DOCTYPE worksheet [{ents}]><worksheet {NS}><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&a9;</t></is></c></row></sheetData></worksheet>'])


def slip_names():
    base = zipfile.ZipFile(io.BytesIO(xlsx([sheet_xml('<row r="1"><c r="A1"><v>5</v></c></row>')])))
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for info in base.infolist():
            z.writestr(info.filename, base.read(info))
        z.writestr("../../kacak.txt", "dışarı")
        z.writestr("/tmp/kacak-mutlak.txt", "dışarı")
    return buf.getvalue()


BAD_SST = ('<?xml version="1.0" encoding="UTF-8"?><sst ' + NS + ' count="2" uniqueCount="2">').encode() + \
          b"<si><t>ge\xe7ersiz \xff bayt</t></si><si><t>NUL\x00bayt</t></si></sst>"


# --- the table --------------------------------------------------------------------------

def ok_values(expected_prefix):
    def check(out, err):
        return out.startswith(expected_prefix), f"stdout starts {out[:80]!r}, wanted {expected_prefix!r}"
    return check


def xlsx_well_formed(path):
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if name.endswith(".xml") or name.endswith(".rels"):
                xml.dom.minidom.parseString(z.read(name))


ROWS = []


def row(name, file_name, build, args, rc=0, err=None, out=None, mem=2 * GB, secs=60, after=None):
    ROWS.append(dict(name=name, file=file_name, build=build, args=args, rc=rc, err=err, out=out, mem=mem, secs=secs, after=after))


NOT_XLSX = "Dosya bir Excel çalışma kitabı değil"
TOO_LARGE = "çok büyük ya da aşırı sıkıştırılmış"
DAMAGED = "Excel dosyası bozuk"
TOO_MANY = "Dosya çok büyük: en çok 10.000.000 dolu hücre açılabilir."
OUT_OF_GRID = "tablonun sınırları (1.048.576 satır, 16.384 sütun) dışında hücre var"
NO_SHEETS = "Dosyada hiç sayfa yok."
CSV_TOO_LARGE = "CSV çok büyük"

row("not a zip", "a.xlsx", lambda: b"merhaba, ben bir zip degilim", ["values"], rc=1, err=NOT_XLSX)
row("truncated zip", "a.xlsx", lambda: xlsx([sheet_xml("")])[:300], ["values"], rc=1, err=NOT_XLSX)
row("2 GB sheet part deflated to a few MB", "a.xlsx",
    lambda: xlsx([None], stream=("xl/worksheets/sheet1.xml", b"<worksheet><sheetData>", b" " * (16 << 20), 128, b"</sheetData></worksheet>"),
                 level=9), ["values"], rc=1, err=TOO_LARGE, secs=90)
row("50 million cells of repetitive rows", "a.xlsx", lambda: repetitive_rows(2_500_000, 20), ["values"], rc=1, err=TOO_MANY, secs=120)
row("45 sheets pointing at one million-cell part", "a.xlsx",
    lambda: xlsx([None] * 45, targets=["worksheets/sheet1.xml"] * 45,
                 stream=("xl/worksheets/sheet1.xml", f'<worksheet {NS}><sheetData>'.encode(),
                         ("<row>" + "".join(f"<c><v>{c}</v></c>" for c in range(10)) + "</row>").encode() * 1000, 100,
                         b"</sheetData></worksheet>")), ["values"], rc=1, err=TOO_MANY, secs=120)
row("cell at XFD1048576 and a dimension claiming the sheet: values --json", "a.xlsx",
    lambda: xlsx([sheet_xml('<row r="1048576"><c r="XFD1048576"><v>42</v></c></row>').replace("<sheetData>", '<dimension ref="A1:XFD1048576"/><sheetData>')]),
    ["values", "--json"], out=None, secs=60,
    after=lambda out, err: (out.rstrip().endswith("42]]") and out.count("[]") == 1048575, f"tail {out[-60:]!r}"))
row("cell at XFD1048576: CSV would be 17 GB", "a.xlsx",
    lambda: xlsx([sheet_xml('<row r="1048576"><c r="XFD1048576"><v>42</v></c></row>')]), ["values"], rc=1, err=CSV_TOO_LARGE)
row("cell at XFD1048576 converts to xlsx", "a.xlsx",
    lambda: xlsx([sheet_xml('<row r="1048576"><c r="XFD1048576"><v>42</v></c></row>')]), ["convert", "@out.xlsx"],
    after=lambda out, err, outfile=None: (True, ""))
row("cells without r= running past column XFD", "a.xlsx",
    lambda: xlsx([sheet_xml("<row r=\"1\">" + "<c><v>1</v></c>" * 16385 + "</row>")]), ["values"], rc=1, err=DAMAGED)
row("rows without r= running past row 1048576", "a.xlsx",
    lambda: xlsx([sheet_xml('<row r="1048576"><c r="A1048576"><v>1</v></c></row><row><c><v>2</v></c></row>')]), ["values"], rc=1, err=DAMAGED)
row("100,000 nested elements", "a.xlsx", lambda: nested(100_000), ["values"], out="7")
row("entity expansion", "a.xlsx", billion_laughs, ["values"], rc=1, err=DAMAGED)
row("invalid UTF-8 and NUL in shared strings: values", "a.xlsx",
    lambda: xlsx([sheet_xml('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>')], shared=BAD_SST),
    ["values"], out="ge\ufffdersiz \ufffd bayt;NUL\x00bayt")
row("invalid UTF-8 in shared strings: .telvo reopens", "a.xlsx",
    lambda: xlsx([sheet_xml('<row r="1"><c r="A1" t="s"><v>0</v></c></row>')], shared=BAD_SST), ["convert", "@out.telvo"],
    after="reopen")
row("invalid UTF-8 in shared strings: .xlsx is well-formed", "a.xlsx",
    lambda: xlsx([sheet_xml('<row r="1"><c r="A1" t="s"><v>0</v></c></row>')], shared=BAD_SST), ["convert", "@out.xlsx"],
    after="well-formed")
row("1,000,000 merges", "a.xlsx", lambda: many_merges(1_000_000), ["values"], out="1", secs=60)
row("overlapping merges are not written back", "a.xlsx",
    lambda: xlsx([sheet_xml('<row r="1"><c r="A1"><v>1</v></c></row>',
                            '<mergeCells count="3"><mergeCell ref="A1:C3"/><mergeCell ref="B2:D4"/><mergeCell ref="E1:F1"/></mergeCells>')]),
    ["convert", "@out.xlsx"], after="merges")
row("shared formula pointing off the sheet", "a.xlsx",
    lambda: xlsx([sheet_xml('<row r="1"><c r="A1"><f t="shared" ref="A1:A2" si="0">A1048576+1</f><v>1</v></c></row>'
                            '<row r="2"><c r="A2"><f t="shared" si="0"/><v>1</v></c></row>')]), ["values"], out="1\n#REF!")
row("zip entries named ../ stay inside", "a.xlsx", slip_names, ["values"], out="5",
    after=lambda out, err: (not os.path.exists("/tmp/kacak-mutlak.txt"), "an entry was written outside"))
row("workbook with no sheets: xlsx", "a.xlsx", lambda: xlsx([]), ["values", "--json"], rc=1, err=NO_SHEETS)
row("workbook with no sheets: telvo", "a.telvo", lambda: telvo(json.dumps({"sheets": {}})), ["values", "--json"], rc=1, err=NO_SHEETS)
row("telvo: cell at row 2147483646", "a.telvo", lambda: telvo_cells({"2147483646": {"0": {"v": 1}}}), ["values"], rc=1, err=OUT_OF_GRID)
row("telvo: cell at column 2147483646", "a.telvo", lambda: telvo_cells({"0": {"2147483646": {"v": 1}}}), ["values"], rc=1, err=OUT_OF_GRID)
row("telvo: malformed JSON", "a.telvo", lambda: telvo('{"sheets": {"s1": {"cellData": {"0": '), ["values"], rc=1,
    err="Telvo belgesi bozuk: workbook.json okunamadı.")
row("telvo: huge numbers", "a.telvo",
    lambda: telvo_cells({"0": {"0": {"v": 1e308}, "1": {"v": 7}}},
                        {"rowCount": 1e300, "columnCount": -1e300, "freeze": {"xSplit": 1e300, "ySplit": 3},
                         "mergeData": [{"startRow": 1e300, "startColumn": 0, "endRow": 1e301, "endColumn": 1}]}),
    ["values"], out="1e+308;7")
row("telvo: 2 GB of whitespace in a small file", "a.telvo",
    lambda: telvo_whitespace(), ["values"], rc=1, err="Telvo belgesi çok büyük", secs=60)
row("csv: 100 MB single line", "a.csv", lambda: b";" * (100 << 20) + b"son", ["convert", "@out.telvo"],
    err="bir sayfa en çok 16.384 sütun alır", secs=90)
row("csv: mixed line endings", "a.csv", lambda: b"a\rb\r\nc\nd", ["values"], out="a\nb\nc\nd")
row("csv: invalid UTF-8 and NUL", "a.csv", lambda: b"x\xff;y\x00z", ["values"], out="x\ufffd;y\x00z")
row("csv: 1.1 million rows", "a.csv", lambda: b"1\n" * 1_100_000, ["convert", "@out.telvo"],
    err="bir sayfa en çok 1.048.576 satır alır", secs=90)
row("formula: 100,000 characters", "a.telvo", lambda: formula_book("=" + "+".join(["1"] * 50_000)), ["values"],
    after=lambda out, err: (out.startswith("#"), f"wanted an error value, got {out[:40]!r}"))
row("formula: 10,000 nested parentheses", "a.telvo", lambda: formula_book("=" + "(" * 10_000 + "1" + ")" * 10_000), ["values"],
    after=lambda out, err: (out.startswith("#"), f"wanted an error value, got {out[:40]!r}"))
row("formula: 9,000 nested ABS(", "a.telvo", lambda: formula_book("=" + "ABS(" * 9_000 + "1" + ")" * 9_000), ["values"],
    after=lambda out, err: (out.startswith("#"), f"wanted an error value, got {out[:40]!r}"))
row("formula: SEQUENCE(1048576;16384)", "a.telvo", lambda: formula_book("=SUM(SEQUENCE(1048576,16384))"), ["values"], out="#NUM!")
row("formula: REPT to 2^31 characters", "a.telvo", lambda: formula_book('=LEN(REPT("x",2^31))'), ["values"], out="#VALUE!")
row("formula: COMBIN(1E15;5E14)", "a.telvo", lambda: formula_book("=COMBIN(1E15,5E14)"), ["values"], out="#NUM!", secs=20)
row("formula: REPT of empty text 1E15 times", "a.telvo", lambda: formula_book('=LEN(REPT("",1E15))'), ["values"], out="0", secs=20)
row("formula: broadcast of 16,000 × 16,000", "a.telvo", lambda: formula_book("=SUM(SEQUENCE(16000)+SEQUENCE(1,16000))"), ["values"],
    after=lambda out, err: (out.startswith("#"), f"wanted an error value, got {out[:40]!r}"), secs=30)
row("formula: INDIRECT to the whole sheet", "a.telvo", lambda: formula_book('=SUM(INDIRECT("A2:XFD1048576"))'), ["values"], out="0", secs=30)


def telvo_whitespace():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("manifest.json", json.dumps({"format": "telvo", "version": 1}))
        with z.open("workbook.json", "w", force_zip64=True) as f:
            f.write(b"{")
            chunk = b" " * (16 << 20)
            for _ in range(128):
                f.write(chunk)
            f.write(b"}")
    return buf.getvalue()


# --- running ------------------------------------------------------------------------------

def run(args, mem, secs):
    cmd = ["prlimit", f"--as={mem}", "--", BIN] + args
    start = time.monotonic()
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=secs)
    except subprocess.TimeoutExpired:
        return None, "", "", time.monotonic() - start
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace"), time.monotonic() - start


def kill_during_convert(tmp):
    """kill -9 while `convert` replaces an existing output: the old file stays whole (or the new one is whole)."""
    old_in, new_in, out = (os.path.join(tmp, n) for n in ("eski.csv", "yeni.csv", "sonuc.telvo"))
    with open(old_in, "w") as f:
        f.write("eski\n" * 200_000)
    with open(new_in, "w") as f:
        f.write("yeni;1\n" * 200_000)
    subprocess.run([BIN, "convert", old_in, out], check=True, capture_output=True)
    problems = []
    for delay in (0.05, 0.15, 0.3, 0.5, 0.8):
        p = subprocess.Popen([BIN, "convert", new_in, out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        p.kill()
        p.wait()
        rc, first, err, _ = run(["values", out], 2 * GB, 60)
        first = first.split("\n", 1)[0]
        if rc != 0 or first not in ("eski", "yeni;1"):
            problems.append(f"after a kill at {delay} s the output reads {rc}: {first[:40]!r} {err[:80]!r}")
    leftovers = [n for n in os.listdir(tmp) if n.startswith(".sonuc.telvo.")]
    for n in leftovers:
        os.remove(os.path.join(tmp, n))
    return problems


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for r in ROWS:
            if ONLY and ONLY not in r["name"]:
                continue
            path = os.path.join(tmp, r["file"])
            with open(path, "wb") as f:
                f.write(r["build"]())
            out_path = None
            args = []
            verb = r["args"][0]
            for a in r["args"][1:]:
                if a.startswith("@"):
                    out_path = os.path.join(tmp, a[1:])
                    args.append(out_path)
                else:
                    args.append(a)
            full = [verb, path] + args
            rc, out, err, took = run(full, r["mem"], r["secs"])
            problems = []
            if rc is None:
                problems.append(f"over the time cap of {r['secs']} s")
            else:
                if rc < 0:
                    problems.append(f"killed by signal {-rc}")
                elif rc != r["rc"]:
                    problems.append(f"exit {rc}, wanted {r['rc']}")
                if r["err"] and r["err"] not in err:
                    problems.append(f"stderr {err.strip()[:200]!r} lacks {r['err']!r}")
                if "Bellek yetmedi" in err:
                    problems.append("hit the memory cap")
                if r["out"] is not None and out.rstrip("\n") != r["out"]:
                    problems.append(f"stdout {out[:120]!r}, wanted {r['out']!r}")
                after = r["after"]
                if rc == r["rc"] and after == "reopen":
                    rc2, out2, err2, _ = run(["values", out_path], r["mem"], r["secs"])
                    if rc2 != 0 or "ge\ufffdersiz \ufffd bayt" not in out2:
                        problems.append(f"reopening gave {rc2}: {out2[:80]!r} {err2[:120]!r}")
                elif rc == r["rc"] and after == "well-formed":
                    try:
                        xlsx_well_formed(out_path)
                    except Exception as e:  # noqa: BLE001 - any parse error is the finding
                        problems.append(f"written xlsx is not well-formed: {e}")
                elif rc == r["rc"] and after == "far-cell":
                    sheet = zipfile.ZipFile(out_path).read("xl/worksheets/sheet1.xml").decode()
                    if 'r="XFD1048576"' not in sheet:
                        problems.append("the cell at XFD1048576 was not written")
                elif rc == r["rc"] and after == "merges":
                    sheet = zipfile.ZipFile(out_path).read("xl/worksheets/sheet1.xml").decode()
                    refs = re.findall(r'<mergeCell ref="([^"]+)"', sheet)
                    if refs != ["A1:C3", "E1:F1"]:
                        problems.append(f"merges written: {refs}")
                elif rc == r["rc"] and callable(after):
                    good, why = after(out, err)
                    if not good:
                        problems.append(why)
            status = "ok  " if not problems else "FAIL"
            print(f"{status} {r['name']} ({took:.1f} s)" + ("".join("\n       " + p for p in problems)))
            sys.stdout.flush()
            failures += bool(problems)
            os.remove(path)
            if out_path and os.path.exists(out_path):
                os.remove(out_path)
        if not ONLY or ONLY in "kill during convert":
            problems = kill_during_convert(tmp)
            print(("ok   " if not problems else "FAIL ") + "kill -9 during convert" + "".join("\n       " + p for p in problems))
            failures += bool(problems)
    print(f"{failures} of the hostile-file rows failed" if failures else "every hostile-file row held")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
