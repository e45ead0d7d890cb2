"""An independent reader and writer of .xlsx workbooks for the workbook
store tests (openpyxl). Files are opened by the test, so a name ending in
.xls is read like any other.

  workbook_tool.py read FILE     JSON: [{"title": ..., "cells": {"A1": text}, "bold": [...]}]
                                 (texts with the "_xHHHH_" escapes undone)
  workbook_tool.py parts FILE    JSON: {part name: sha1 of its content}
  workbook_tool.py make FILE     a workbook of two sheets, styles and shared strings
  workbook_tool.py full FILE     a workbook whose last row is the last a sheet has
  workbook_tool.py odd FILE      a hand-made package: the first <sheet> is sheet2.xml,
                                 named by an absolute target, its elements prefixed
                                 ("x:"), its sheet data empty ("<x:sheetData/>")
"""
import hashlib
import json
import sys
import zipfile

import openpyxl
from openpyxl.styles import Font, PatternFill
from openpyxl.utils.escape import unescape


def read(path):
    with open(path, "rb") as fh:
        wb = openpyxl.load_workbook(fh)
    out = []
    for ws in wb.worksheets:
        cells, bold = {}, []
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None:
                    # openpyxl undoes the format's "_xHHHH_" escapes in shared
                    # strings only; inline strings get the same rule here.
                    cells[c.coordinate] = (unescape(c.value) if isinstance(c.value, str)
                                           else repr(c.value))
                if c.font is not None and c.font.b:
                    bold.append(c.coordinate)
        out.append({"title": ws.title, "cells": cells, "bold": bold})
    return out


def parts(path):
    with open(path, "rb") as fh, zipfile.ZipFile(fh) as z:
        return {n: hashlib.sha1(z.read(n)).hexdigest() for n in z.namelist()}


def make(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Readings"
    ws["A1"] = "Station"
    ws["A1"].font = Font(bold=True)
    ws["B1"] = "Level"
    ws["B1"].fill = PatternFill("solid", fgColor="FFFF00")
    ws["A2"] = "ST0"
    ws["B2"] = 1.5
    ws["A3"] = "ST0"  # a shared string used twice
    ws["C4"] = "last"
    other = wb.create_sheet("Notes")
    other["A1"] = "keep me"
    with open(path, "wb") as fh:
        wb.save(fh)
    # This openpyxl writes inline strings only: the two "ST0" cells move to
    # a shared string table, as Excel keeps them.
    with open(path, "rb") as fh, zipfile.ZipFile(fh) as z:
        items = [(i, z.read(i.filename)) for i in z.infolist()]
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings"
    out = []
    for info, data in items:
        text = data.decode("utf-8")
        if info.filename == "xl/worksheets/sheet1.xml":
            for ref in ("A2", "A3"):
                text = text.replace('<c r="%s" t="inlineStr"><is><t>ST0</t></is></c>' % ref,
                                    '<c r="%s" t="s"><v>0</v></c>' % ref)
        elif info.filename == "[Content_Types].xml":
            text = text.replace("</Types>", '<Override PartName="/xl/sharedStrings.xml" '
                                'ContentType="application/vnd.openxmlformats-officedocument.'
                                'spreadsheetml.sharedStrings+xml"/></Types>')
        elif info.filename == "xl/_rels/workbook.xml.rels":
            text = text.replace("</Relationships>", '<Relationship Id="rIdSst" Type="%s" '
                                'Target="sharedStrings.xml"/></Relationships>' % rel)
        out.append((info.filename, text.encode("utf-8")))
    out.append(("xl/sharedStrings.xml",
                ('<sst xmlns="%s" count="2" uniqueCount="1"><si><t>ST0</t></si></sst>'
                 % main).encode("utf-8")))
    with open(path, "wb") as fh, zipfile.ZipFile(fh, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in out:
            z.writestr(name, data)


def full(path):
    wb = openpyxl.Workbook()
    wb.active["A1048576"] = "bottom"
    with open(path, "wb") as fh:
        wb.save(fh)


def odd(path):
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    pkg = "http://schemas.openxmlformats.org/package/2006/relationships"
    ct = "application/vnd.openxmlformats-officedocument.spreadsheetml."
    parts = {
        "[Content_Types].xml":
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/'
            'vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="%ssheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="%sworksheet+xml"/>'
            '<Override PartName="/xl/worksheets/sheet2.xml" ContentType="%sworksheet+xml"/>'
            '</Types>' % (ct, ct, ct),
        "_rels/.rels":
            '<Relationships xmlns="%s"><Relationship Id="r1" Type="%s/officeDocument" '
            'Target="/xl/workbook.xml"/></Relationships>' % (pkg, rel),
        "xl/workbook.xml":
            '<workbook xmlns="%s" xmlns:r="%s"><sheets>'
            '<sheet name="Second" sheetId="2" r:id="rId2"/>'
            '<sheet name="First" sheetId="1" r:id="rId1"/></sheets></workbook>' % (main, rel),
        "xl/_rels/workbook.xml.rels":
            '<Relationships xmlns="%s">'
            '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
            '<Relationship Id="rId2" Type="%s/worksheet" Target="/xl/worksheets/sheet2.xml"/>'
            '</Relationships>' % (pkg, rel, rel),
        "xl/worksheets/sheet2.xml":
            '<x:worksheet xmlns:x="%s"><x:dimension ref="A1"/><x:sheetData/></x:worksheet>'
            % main,
        "xl/worksheets/sheet1.xml":
            '<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>'
            'untouched</t></is></c></row></sheetData></worksheet>' % main,
    }
    with open(path, "wb") as fh, zipfile.ZipFile(fh, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


if __name__ == "__main__":
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "read":
        print(json.dumps(read(path)))
    elif mode == "parts":
        print(json.dumps(parts(path)))
    elif mode == "make":
        make(path)
    elif mode == "full":
        full(path)
    elif mode == "odd":
        odd(path)
    else:
        sys.exit(2)
