#!/usr/bin/env python3
"""`telvo-diru pdf` through the real executable and headless Chromium.

Each workbook is printed to PDF; the page count and the text of every page
(pdftotext) must match the page plan worked out by hand from the file's
settings: print areas, titles, breaks, fitting, and the headers and footers
with their codes.

    print_pdf.py TELVO_DIRU DATA_DIR
"""

import os
import re
import subprocess
import sys
import tempfile

BIN, DATA = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def pdf(book, *args, expect_ok=True):
    out = os.path.join(tmp, "out.pdf")
    if os.path.exists(out):
        os.remove(out)
    r = subprocess.run([BIN, "pdf", book, out, *args], capture_output=True, text=True, timeout=300)
    if not expect_ok:
        return r, None
    check(r.returncode == 0, f"{os.path.basename(book)} {args}: exit {r.returncode} {r.stderr.strip()}")
    return r, out


def pages_of(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    count = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    texts = []
    for n in range(1, count + 1):
        t = subprocess.run(["pdftotext", "-layout", "-f", str(n), "-l", str(n), path, "-"], capture_output=True, text=True, check=True).stdout
        texts.append([" ".join(line.split()) for line in t.splitlines() if line.strip()])
    return texts


def expect_pages(book, args, expected):
    """expected: one list of lines per page (whitespace collapsed, in order)."""
    _, out = pdf(os.path.join(DATA, book) if not os.path.isabs(book) else book, *args)
    if not out or not os.path.exists(out):
        check(False, f"{book} {args}: no PDF")
        return []
    pages = pages_of(out)
    check(len(pages) == len(expected), f"{book} {args}: {len(pages)} pages, expected {len(expected)}")
    for i, (got, want) in enumerate(zip(pages, expected)):
        if want is not None:
            check(got == want, f"{book} {args} page {i + 1}: {got} != {want}")
    return pages


NUMBERS = ["1 4 7", "2 5 8", "3 6 9"]

with tempfile.TemporaryDirectory() as tmp:
    # A1:C4 on every sheet, one page each, the pages in tab order.
    expect_pages("RepeatingRowsCols.xlsx", ["--all"], [
        NUMBERS + ["no repeating rows or columns"],
        NUMBERS + ["repeating rows"],
        NUMBERS + ["repeating columns"],
        NUMBERS + ["repeating rows and columns"],
    ])
    expect_pages("RepeatingRowsCols.xlsx", ["--sheet", "Sheet3"], [NUMBERS + ["repeating columns"]])
    # Print area $A$1; area A1:G20 with a title row; titles A:A and 1:1; breaks beyond A1.
    for book in ("print_area01.xlsx", "print_options06.xlsx", "repeat03.xlsx", "page_breaks06.xlsx"):
        expect_pages(book, [], [["Foo"]])
    # Two print areas on an empty sheet (the active one), then A1:D5 cut by the breaks at row 2 and column 2.
    expect_pages("Sheets.xlsx", [], [None, None])
    expect_pages("Sheets.xlsx", ["--sheet", "Page Breaks"], [None] * 4)
    # Three sheets each fitted to one page.
    pages = expect_pages("AverageTaxRates.xlsx", ["--all"], [None] * 3)
    # Fitted to one page wide by two tall: the print area D5:T111 fits on one.
    expect_pages("47089.xlsm", ["--sheet", "HouseShippingInstruction"], [None])

    # Nothing on the sheet: nothing printed, no file.
    r, _ = pdf(os.path.join(DATA, "header_image01.xlsx"), expect_ok=False)
    check(r.returncode == 1 and "Yazdıracak bir şey bulamadık." in r.stderr, f"empty sheet: {r.returncode} {r.stderr!r}")
    check(not os.path.exists(os.path.join(tmp, "out.pdf")), "empty sheet: a PDF was written")
    r, _ = pdf(os.path.join(DATA, "Sheets.xlsx"), "--sheet", "Yok", expect_ok=False)
    check(r.returncode == 1 and "Sayfa bulunamadı: Yok" in r.stderr, f"unknown sheet: {r.stderr!r}")

    # Headers and footers with codes, a repeated title row and Turkish number display.
    # 100 rows of 20 px on 971.3 px (A4, normal margins): rows 1-48, then the title row and 47 rows
    # (49-95), then the title row and rows 96-100.
    import openpyxl
    from openpyxl.worksheet.page import PageMargins

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Veri"
    ws["A1"] = "Tutar"
    for r in range(2, 101):
        ws.cell(row=r, column=1, value=(r - 1) * 1000 + 0.5).number_format = "#,##0.00"
    ws.page_margins = PageMargins(left=0.7, right=0.7, top=0.75, bottom=0.75, header=0.3, footer=0.3)
    ws.print_title_rows = "1:1"
    ws.oddHeader.left.text = "Rapor"
    ws.oddHeader.right.text = "Sayfa &P / &N"
    ws.oddFooter.left.text = "&A"
    ws.oddFooter.center.text = "&F"
    ws.oddFooter.right.text = "&D &T"
    book = os.path.join(tmp, "rapor.xlsx")
    wb.save(book)

    def amount(row):
        return f"{(row - 1) * 1000:,}".replace(",", ".") + ",50"

    _, out = pdf(book)
    pages = pages_of(out) if out and os.path.exists(out) else []
    check(len(pages) == 3, f"report: {len(pages)} pages")
    spans = [(2, 48, False), (49, 95, True), (96, 100, True)]
    for i, (page, (first, last, titled)) in enumerate(zip(pages, spans)):
        n = i + 1
        check(page[0] == f"Rapor Sayfa {n} / 3", f"report page {n} header: {page[0]!r}")
        check(re.fullmatch(r"Veri rapor\.xlsx \d\d\.\d\d\.\d{4} \d\d:\d\d", page[-1]) is not None, f"report page {n} footer: {page[-1]!r}")
        body = page[1:-1]
        want = ["Tutar"] + [amount(r) for r in range(first, last + 1)]
        check(body == want, f"report page {n} body: {body[:3]}…{body[-2:]} != {want[:3]}…{want[-2:]}")

if failures:
    print(f"{len(failures)} failure(s)")
    sys.exit(1)
print("print_pdf: ok")
