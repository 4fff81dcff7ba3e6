"""Workbooks of export(): read back by openpyxl and converted by LibreOffice,
as a user's spreadsheet program would see them."""

import csv
import datetime
import os
import shutil
import signal
import subprocess

import openpyxl
import pytest

import quorreportprint as qrp

CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<Report Title="销售明细" Type="RvCustom">
  <Band Type="Header">
    <Row Height="12">
      <Item Type="RvText" Align="Center" Font="Font:宋体;Size:16;Style:Bold">销售明细</Item>
    </Row>
  </Band>
  <Band Type="DataTitle">
    <Row Type="RvTitleParent" Height="8">
      <TitleFiled BeginIndex="3" Count="2" Type="RvText">金额</TitleFiled>
    </Row>
    <Row Type="RvTitleDetail" Height="8"/>
  </Band>
  <Band Type="DataView">
    <DataField Field="CODE" Title="编号" Visible="1" Length="25" Type="RvString"/>
    <DataField Field="DAY" Title="日期" Visible="1" Length="25" Type="RvDate" Format="yyyy-mm-dd"/>
    <DataField Field="AMOUNT" Title="本期" Visible="1" Length="30" Type="RvCurrency" Format="#,##0.00" Align="Right"/>
    <DataField Field="RATE" Title="比例" Visible="1" Length="20" Type="RvFloat" Format="0.0%" Align="Right"/>
    <DataField Field="SECRET" Title="内部" Visible="0" Length="20" Type="RvString"/>
    <DataField Field="NOTE" Title="备注" Visible="1" Length="40" Type="RvString"/>
  </Band>
  <Band Type="Total">
    <Item BeginIndex="1" Count="2" Type="RvText">合计</Item>
    <Item BeginIndex="3" Count="1" Type="RvTotal"/>
  </Band>
  <Band Type="Footer">
    <Row Height="8">
      <Item Type="RvText" Align="Left">制表：张三</Item>
    </Row>
  </Band>
</Report>
"""

ROWS = 130  # a few printed pages: titles repeat on every page, once in the sheet
FORMULA_LIKE = ["=1+1", "+86 10 1234", "-5", "@SUM(A1)"]


def row(i):
    note = FORMULA_LIKE[i % len(FORMULA_LIKE)] if i < 8 else f"第{i}笔𠀀"
    return (f"C{i:04d}", datetime.date(2026, 1, 1) + datetime.timedelta(days=i),
            f"{i * 10.25:.2f}", f"{(i % 10) / 10:.2f}", "秘密", note)


@pytest.fixture
def report(samples, tmp_path):
    """The report, its rows as a GB18030 CSV file, and the expected rows."""
    config = tmp_path / "sales.xml"
    config.write_text(CONFIG, encoding="utf-8")
    settings = tmp_path / "settings.xml"
    shutil.copy(samples / "list" / "settings.xml", settings)
    data = tmp_path / "sales.csv"
    rows = [row(i) for i in range(ROWS)]
    with open(data, "w", encoding="gb18030", newline="") as f:
        w = csv.writer(f)
        w.writerow(["CODE", "DAY", "AMOUNT", "RATE", "SECRET", "NOTE"])
        w.writerows(rows)
    return samples / "blank.rav", config, settings, data, rows


def export(report, path):
    template, config, settings, data, _ = report
    dataset = qrp.DataSet(qrp._library().qrp_dataset_open_csv_ex(
        str(data).encode(), b"GB18030", None))
    qrp.export(template, config, settings, path, dataset=dataset)


def test_a_list_report_is_a_table_of_typed_cells(report, tmp_path):
    out = tmp_path / "sales.xlsx"
    export(report, out)
    rows = report[4]
    wb = openpyxl.load_workbook(out)
    ws = wb.active
    assert ws.title == "销售明细"
    cells = [list(r) for r in ws.iter_rows(values_only=True)]
    # The header's text, the column titles once, as printed: 编号 and 日期
    # over both title rows, 金额 over 本期 and 比例; the hidden column left out.
    assert cells[0][0] == "销售明细"
    assert cells[1] == ["编号", "日期", "金额", None, "备注"]
    assert cells[2] == [None, None, "本期", "比例", None]
    merged = {str(r) for r in ws.merged_cells.ranges}
    assert {"A1:E1", "A2:A3", "B2:B3", "C2:D2", "E2:E3"} <= merged
    assert ws.freeze_panes == "A4"
    assert ws.print_title_rows == "$1:$3"
    assert all("秘密" not in str(v) for r in cells for v in r)
    # One row per data row, typed and formatted as the columns print.
    data = cells[3:3 + ROWS]
    assert [r[0] for r in data] == [r[0] for r in rows]
    first = ws["A4":"E4"][0]
    assert first[1].is_date and first[1].number_format == "yyyy-mm-dd"
    assert first[1].value == datetime.datetime(2026, 1, 1)
    assert first[2].number_format == "#,##0.00"
    assert first[3].number_format == "0.0%"
    assert [r[2] for r in data] == [pytest.approx(float(r[2])) for r in rows]
    # FormatFloat prints "%" as it is: 0.3 printed "0.3%" is 0.3 % in the sheet.
    assert [r[3] for r in data] == [pytest.approx(float(r[3]) / 100) for r in rows]
    # Texts that look like formulas stay texts; Chinese and GB18030's
    # four-byte characters arrive whole.
    assert [r[4] for r in data[:4]] == FORMULA_LIKE
    assert data[20][4] == "第20笔𠀀"
    assert not any(c.data_type == "f" for c in ws["E"])
    # The total is a formula over the data rows; the footer below it.
    total = cells[3 + ROWS]
    assert total[0] == "合计" and "A{0}:B{0}".format(4 + ROWS) in merged
    assert total[2] == f"=SUM(C4:C{3 + ROWS})"
    assert cells[4 + ROWS][0] == "制表：张三"
    assert len(cells) == 5 + ROWS
    # Widths as printed, the page setup of the settings.
    widths = [ws.column_dimensions[c].width for c in "ABCDE"]
    assert all(w > 5 for w in widths)
    assert widths[4] > widths[3]
    assert ws.page_setup.paperSize == 9  # A4


def test_libreoffice_reads_the_rows_and_computes_the_totals(report, tmp_path):
    out = tmp_path / "sales.xlsx"
    export(report, out)
    profile = tmp_path / "lo-profile"
    proc = subprocess.Popen(
        ["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
         "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true",
         "--outdir", str(tmp_path), str(out)],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        output, _ = proc.communicate(timeout=180)
    finally:
        if proc.poll() is None:  # only our own soffice and its children
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    converted = tmp_path / "sales.csv"
    assert converted.exists(), output.decode(errors="replace")
    with open(converted, encoding="utf-8") as f:
        lines = list(csv.reader(f))
    rows = report[4]
    data = lines[3:3 + ROWS]
    assert [r[0] for r in data] == [r[0] for r in rows]
    # Formatted as the report printed them.
    assert data[1][1] == "2026-01-02"
    assert data[1][2] == "10.25"
    assert data[12][2] == "123.00"
    assert data[3][3] == "0.3%"
    assert [r[4] for r in data[:4]] == FORMULA_LIKE
    # LibreOffice computes the total: the sum of the data, as printed.
    expected = sum(float(r[2]) for r in rows)
    assert lines[3 + ROWS][0] == "合计"
    assert lines[3 + ROWS][2] == f"{expected:,.2f}"


def test_a_text_beyond_the_cell_limit_is_cut_with_a_warning(report, tmp_path):
    template, config, settings, _, _ = report
    long_text = "长" * 40000
    dataset = qrp.DataSet.from_rows(
        [("CODE", qrp.FieldType.STRING), ("DAY", qrp.FieldType.DATETIME),
         ("AMOUNT", qrp.FieldType.CURRENCY), ("RATE", qrp.FieldType.FLOAT),
         ("SECRET", qrp.FieldType.STRING), ("NOTE", qrp.FieldType.STRING)],
        [("C1", datetime.date(2026, 1, 1), 1, 0.5, "", long_text)])
    warnings = []
    qrp.set_log(lambda level, text: warnings.append(text))
    try:
        qrp.export(template, config, settings, tmp_path / "long.xlsx", dataset=dataset)
    finally:
        qrp.set_log(None)
    ws = openpyxl.load_workbook(tmp_path / "long.xlsx").active
    assert ws["E4"].value == "长" * 32767
    assert any("32767" in w and "E" in w for w in warnings), warnings


def test_an_account_report_is_its_texts_on_a_grid(samples, tmp_path):
    out = tmp_path / "account.xlsx"
    qrp.export(samples / "blank.rav", samples / "account" / "report.xml",
               samples / "account" / "settings.xml", out,
               dataset=qrp.DataSet.from_csv(samples / "account" / "data.csv"))
    ws = openpyxl.load_workbook(out).active
    texts = [v for r in ws.iter_rows(values_only=True) for v in r if v is not None]
    pdf = tmp_path / "account.pdf"
    qrp.export(samples / "blank.rav", samples / "account" / "report.xml",
               samples / "account" / "settings.xml", pdf,
               dataset=qrp.DataSet.from_csv(samples / "account" / "data.csv"))
    printed = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True,
                             check=True).stdout
    strings = [t for t in texts if isinstance(t, str)]
    assert strings and all(s.split("\n")[0] in printed for s in strings)
    assert any(isinstance(t, (int, float)) for t in texts)  # numeric fields stay numbers


def test_a_report_without_rows_keeps_its_titles_and_totals(report, tmp_path):
    template, config, settings, _, _ = report
    dataset = qrp.DataSet.from_rows(
        [("CODE", qrp.FieldType.STRING), ("DAY", qrp.FieldType.DATETIME),
         ("AMOUNT", qrp.FieldType.CURRENCY), ("RATE", qrp.FieldType.FLOAT),
         ("SECRET", qrp.FieldType.STRING), ("NOTE", qrp.FieldType.STRING)], [])
    qrp.export(template, config, settings, tmp_path / "empty.xlsx", dataset=dataset)
    ws = openpyxl.load_workbook(tmp_path / "empty.xlsx").active
    cells = [list(r) for r in ws.iter_rows(values_only=True)]
    assert cells[1] == ["编号", "日期", "金额", None, "备注"]
    assert cells[2] == [None, None, "本期", "比例", None]
    assert cells[3][0] == "合计" and cells[3][2] == 0
    assert cells[4][0] == "制表：张三"
