"""Shared set-up: the built-in PDF printer only, the project's samples, and a
fresh PDF folder per test."""

import os
import pathlib
import shutil
import subprocess

import pytest

# The printer backends are chosen once per process, at the library's first use.
os.environ["QRP_PRINTERS"] = "pdf"

SAMPLES = pathlib.Path(
    os.environ.get("QRP_SAMPLES") or pathlib.Path(__file__).resolve().parents[3] / "samples"
)


@pytest.fixture
def samples():
    assert (SAMPLES / "list" / "report.xml").is_file(), f"no samples at {SAMPLES}"
    return SAMPLES


@pytest.fixture
def pdf_dir(tmp_path, monkeypatch):
    out = tmp_path / "pdf"
    out.mkdir()
    monkeypatch.setenv("QRP_PDF_DIR", str(out))
    return out


@pytest.fixture
def list_report(samples, tmp_path):
    """A writable copy of the list sample's configuration and settings."""
    config = tmp_path / "report.xml"
    settings = tmp_path / "settings.xml"
    shutil.copy(samples / "list" / "report.xml", config)
    shutil.copy(samples / "list" / "settings.xml", settings)
    return config, settings


def pdf_text(pdf_dir):
    """The text of the one PDF the printer wrote."""
    pdfs = sorted(pdf_dir.glob("*.pdf"))
    assert len(pdfs) == 1, f"expected one PDF, found {pdfs}"
    return subprocess.run(["pdftotext", "-layout", str(pdfs[0]), "-"], check=True,
                          capture_output=True, text=True).stdout
