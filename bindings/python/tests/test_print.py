import sqlite3

import pytest

import quorreportprint as qrp
from conftest import pdf_text


def args(samples):
    return (samples / "blank.rav", samples / "list" / "report.xml",
            samples / "list" / "settings.xml")


def codes_in(text):
    return [w for w in text.split() if len(w) == 5 and w[0] == "A" and w[1:].isdigit()]


def test_print_list_sample_from_csv(samples, pdf_dir):
    rows = qrp.DataSet.from_csv(samples / "list" / "data.csv")
    qrp.print_report(*args(samples), rows, params={"Operator": "张三"})
    text = pdf_text(pdf_dir)
    assert "月度明细" in text and "合计" in text
    codes = codes_in(text)
    assert codes[0] == "A0001" and codes[-1] == "A0300" and len(set(codes)) == 300


def test_print_from_a_dbapi_cursor(samples, pdf_dir):
    con = sqlite3.connect(":memory:")
    con.execute("CREATE TABLE t (CODE TEXT, AMOUNT REAL, YEARSUM REAL, NOTE TEXT)")
    con.executemany("INSERT INTO t VALUES (?, ?, ?, ?)",
                    [("A0002", 2.5, 2.5, "二"), ("A0001", 1.25, 3.75, None)])
    rows = qrp.DataSet.from_cursor(con.execute("SELECT * FROM t ORDER BY CODE DESC"))
    qrp.print_report(*args(samples), rows)
    text = pdf_text(pdf_dir)
    assert codes_in(text) == ["A0002", "A0001"]
    assert "3.75" in text


def test_an_exception_in_the_cursor_becomes_the_cause(samples, pdf_dir):
    class Broken:
        description = [("CODE",), ("AMOUNT",), ("YEARSUM",), ("NOTE",)]
        calls = 0

        def fetchone(self):
            self.calls += 1
            if self.calls > 1:
                raise RuntimeError("connection lost")
            return ("A0001", 1.0, 1.0, "")

    rows = qrp.DataSet.from_cursor(Broken())
    with pytest.raises(qrp.QrpError) as err:
        qrp.print_report(*args(samples), rows)
    assert isinstance(err.value.__cause__, RuntimeError)
    assert not list(pdf_dir.glob("*.pdf"))


def test_print_report_ex_sorts_by_the_callers_order(samples, pdf_dir):
    rows = qrp.DataSet.from_csv(samples / "list" / "data.csv")
    qrp.print_report_ex(*args(samples), rows, sort_fields="1CODE", offset_x=5)
    codes = codes_in(pdf_text(pdf_dir))
    assert codes[0] == "A0300" and codes[-1] == "A0001"


def test_failures_raise_with_the_library_message_and_cause(samples, tmp_path, pdf_dir):
    _, config, settings = args(samples)
    missing_template = tmp_path / "missing.rav"
    missing_config = tmp_path / "missing.xml"
    cases = [
        (missing_template, config, "打印报表模板文件不存在！", missing_template),
        (samples / "blank.rav", missing_config, "打印报表配置文件不存在！", missing_config),
    ]
    for template, cfg, message, missing in cases:
        with pytest.raises(qrp.QrpError) as err:
            qrp.print_report(template, cfg, settings)
        assert err.value.message == message
        assert err.value.function == "PrintReport"
        assert str(missing) in err.value.cause  # qrp_last_error names the file
        assert err.value.cause in str(err.value)
        assert err.value.code == qrp.ErrorCode.FILE_MISSING
    with pytest.raises(qrp.QrpError) as err:
        qrp.print_report_ex(missing_template, config, settings)
    assert err.value.message == "打印报表模板文件不存在！"
    assert not list(pdf_dir.glob("*.pdf"))


def test_check_printer(samples, tmp_path):
    qrp.check_printer(samples / "list" / "settings.xml")  # the current printer: PDF
    other = tmp_path / "settings.xml"
    text = (samples / "list" / "settings.xml").read_text(encoding="utf-8")
    other.write_text(text.replace("<DriverName></DriverName>",
                                  "<DriverName>没有这台打印机</DriverName>"), encoding="utf-8")
    with pytest.raises(qrp.QrpError) as err:
        qrp.check_printer(other)
    assert "没有这台打印机" in err.value.message


def test_parameters_and_pictures_reach_the_report(samples, pdf_dir):
    position = samples / "position"
    params = {"NO": "SH-1", "CUSTOMER": "华东贸易有限公司", "ADDRESS": "上海市浦东新区"}
    qrp.print_report(samples / "blank.rav", position / "report.xml", position / "settings.xml",
                     params=params, pictures={"Logo": position / "logo.png"})
    text = pdf_text(pdf_dir)
    assert "单号：SH-1" in text and "华东贸易有限公司" in text


def test_cursor_types_named_by_the_caller(samples, pdf_dir):
    con = sqlite3.connect(":memory:")
    con.execute("CREATE TABLE t (CODE TEXT, AMOUNT DECIMAL(12,2), YEARSUM REAL, NOTE TEXT)")
    # SQLite keeps 1200.00 as the integer 1200: typed from the first row the
    # column would be an integer one, and 12.5 would not fit it.
    con.executemany("INSERT INTO t VALUES (?, ?, ?, ?)",
                    [("A0001", 1200, 1200.0, ""), ("A0002", 12.5, 1212.5, "")])
    query = "SELECT * FROM t ORDER BY CODE"
    with pytest.raises(qrp.QrpError) as err:
        qrp.print_report(*args(samples), qrp.DataSet.from_cursor(con.execute(query)))
    assert "AMOUNT" in err.value.cause
    rows = qrp.DataSet.from_cursor(con.execute(query), types={"AMOUNT": qrp.FieldType.CURRENCY})
    qrp.print_report(*args(samples), rows)
    text = pdf_text(pdf_dir)
    assert "1,200.00" in text and "12.50" in text
