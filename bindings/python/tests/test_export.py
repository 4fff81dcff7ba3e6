"""export(): qrp_export from Python, also from several threads at once."""

import re
import subprocess
import threading

import pytest

import quorreportprint as qrp


def codes(pdf):
    text = subprocess.run(["pdftotext", "-q", str(pdf), "-"], check=True,
                          capture_output=True, text=True).stdout
    return sorted(re.findall(r"X\d+Y\d+", text))


def rows(t, count):
    return qrp.DataSet.from_rows(
        [("CODE", qrp.FieldType.STRING), ("AMOUNT", qrp.FieldType.CURRENCY),
         ("YEARSUM", qrp.FieldType.CURRENCY), ("NOTE", qrp.FieldType.STRING)],
        [(f"X{t}Y{i}", i + 0.5, i + 0.5, "备注") for i in range(count)])


def test_threads_export_their_own_rows(samples, list_report, tmp_path, pdf_dir):
    config, settings = list_report
    failures = []

    def work(t):
        try:
            out = tmp_path / f"t{t}.pdf"
            qrp.export(samples / "blank.rav", config, settings, out, dataset=rows(t, 20 + t * 9))
            assert codes(out) == sorted(f"X{t}Y{i}" for i in range(20 + t * 9))
        except Exception as err:  # noqa: BLE001 - reported below
            failures.append((t, err))

    threads = [threading.Thread(target=work, args=(t,)) for t in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    assert list(pdf_dir.iterdir()) == []  # nothing went to the printer


def test_png_pages_and_their_resolution(samples, list_report, tmp_path):
    config, settings = list_report
    qrp.export(samples / "blank.rav", config, settings, tmp_path / "page-%d.png",
               dataset=rows(0, 60), dpi=48)
    pages = sorted(tmp_path.glob("page-*.png"))
    assert len(pages) == 2
    info = subprocess.run(["file", str(pages[0])], check=True, capture_output=True,
                          text=True).stdout
    assert "PNG image data, 397 x 562" in info  # A4 at 48 dots per inch


def test_failures_raise_with_the_message_and_cause(samples, list_report, tmp_path):
    config, settings = list_report
    with pytest.raises(qrp.QrpError) as err:
        qrp.export(tmp_path / "none.rav", config, settings, tmp_path / "x.pdf")
    assert err.value.message == "打印报表模板文件不存在！"
    assert "none.rav" in err.value.cause
    with pytest.raises(qrp.QrpError) as err:
        qrp.export(samples / "blank.rav", config, settings, tmp_path / "x.docx")
    assert err.value.message.startswith("不支持的导出格式：docx")
    assert not (tmp_path / "x.pdf").exists()
