import decimal
import re
import subprocess

import pytest

import quorreportprint as qrp


def test_a_starter_from_rows_prints_every_row_and_the_total(tmp_path, samples, pdf_dir):
    rows = qrp.DataSet.from_rows(
        ["CODE", "CUSTOMER", "AMOUNT"],
        [["P1", "华东贸易", decimal.Decimal("10.25")], ["P2", "北方机械", decimal.Decimal("5.50")]])
    config = tmp_path / "mine" / "report.xml"
    settings = tmp_path / "mine" / "settings.xml"
    qrp.new_report(rows, config, settings, title="我的报表")
    text = config.read_text(encoding="utf-8")
    assert 'Title="我的报表"' in text
    assert re.search(r'Field="AMOUNT"[^>]*Align="Right"', text)
    assert "<Name>report.xml</Name>" in settings.read_text(encoding="utf-8")
    qrp.print_report(samples / "blank.rav", config, settings, rows)
    pdfs = list(pdf_dir.glob("*.pdf"))
    assert len(pdfs) == 1
    printed = subprocess.run(["pdftotext", "-layout", str(pdfs[0]), "-"], check=True,
                             capture_output=True, text=True).stdout
    assert "P1" in printed and "北方机械" in printed
    assert re.search(r"合计\s+15\.75", printed), printed


def test_an_existing_configuration_stays(tmp_path, samples):
    rows = qrp.DataSet.from_csv(samples / "list" / "data.csv")
    config = tmp_path / "report.xml"
    config.write_text("<Report/>", encoding="utf-8")
    with pytest.raises(qrp.QrpError) as err:
        qrp.new_report(rows, config)
    assert "已存在" in err.value.message
    assert config.read_text(encoding="utf-8") == "<Report/>"
    qrp.new_report(rows, config, kind="account", overwrite=True)
    assert 'Type="RvAccount"' in config.read_text(encoding="utf-8")
    with pytest.raises(qrp.QrpError):
        qrp.new_report(rows, tmp_path / "x.xml", kind="tree")
