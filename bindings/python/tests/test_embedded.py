"""The embedded preview: its failures, a shown preview printing through its
event in a host's X11 window, and the log."""

import os
import pathlib
import subprocess
import sys

import pytest

import quorreportprint as qrp
from conftest import pdf_text

HERE = pathlib.Path(__file__).resolve().parent


def test_show_no_form_report_failures(samples, tmp_path):
    template = samples / "blank.rav"
    config = samples / "list" / "report.xml"
    settings = samples / "list" / "settings.xml"
    cases = [
        # A control that names no window cannot take the preview.
        (config, "报表打印控件调用出错！"),
        (tmp_path / "missing.xml", "打印报表配置文件不存在！"),
    ]
    for cfg, message in cases:
        with pytest.raises(qrp.QrpError) as err:
            qrp.show_no_form_report(0, template, cfg, settings, width=400, height=300)
        assert err.value.message == message
        assert err.value.function == "ShowNoFormReport"
    qrp.process_events(0)  # no window open: nothing to do, and no failure


def test_the_log_receives_the_cause_of_a_failure(samples, tmp_path):
    lines = []
    qrp.set_log(lambda level, text: lines.append((level, text)))
    try:
        missing = tmp_path / "missing.rav"
        with pytest.raises(qrp.QrpError):
            qrp.print_report(missing, samples / "list" / "report.xml",
                             samples / "list" / "settings.xml")
    finally:
        qrp.set_log(None)
    assert any(level == qrp.LOG_ERROR and str(missing) in text for level, text in lines), lines
    lines.clear()
    with pytest.raises(qrp.QrpError):
        qrp.print_report(missing, samples / "list" / "report.xml", samples / "list" / "settings.xml")
    assert lines == []  # the default log again


@pytest.fixture
def x_display():
    """A private X server (Xvfb) for a window of a host."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as ready:
            number = ready.readline().strip()
        assert number, "Xvfb did not start"
        yield f":{number}"
    finally:
        server.terminate()
        server.wait(timeout=10)


def test_shown_preview_prints_through_its_event(samples, pdf_dir, x_display):
    # A process of its own: the library's windows take their platform once.
    env = dict(os.environ, DISPLAY=x_display, QT_QPA_PLATFORM="xcb")
    run = subprocess.run([sys.executable, str(HERE / "embedded_host.py"), str(samples)],
                         env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "printed" in run.stdout
    assert "closed" in run.stdout
    text = pdf_text(pdf_dir)
    assert "月度明细" in text and "A0300" in text
