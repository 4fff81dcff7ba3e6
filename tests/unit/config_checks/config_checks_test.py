#!/usr/bin/env python3
"""quorprint check on the list sample broken one way at a time: each gives
exactly one finding, which names the element or field and what it reads; the
samples themselves give none.

    config_checks_test.py QUORPRINT SAMPLES WORK
"""
import os
import shutil
import subprocess
import sys

quorprint, samples, work = sys.argv[1:4]
blank = os.path.join(samples, "blank.rav")
failures = []

# name: (file edited, text, replacement, words the one finding holds)
CASES = {
    "element_not_datafield": ("report.xml", '<DataField Field="NOTE"', '<Column Field="NOTE"',
                              ["<Column>", "DataField"]),
    "unknown_attribute": ("report.xml", 'Field="CODE" Title="编号" Visible="1" Length="25"',
                          'Field="CODE" Title="编号" Visible="1" Lenght="25" Length="25"',
                          ["DataField CODE", "Lenght", "是不是 Length"]),
    "visible_missing": ("report.xml", 'Title="备注" Visible="0"', 'Title="备注"',
                        ["DataField NOTE", "Visible"]),
    "visible_yes": ("report.xml", 'Title="备注" Visible="0"', 'Title="备注" Visible="yes"',
                    ["DataField NOTE", 'Visible="yes"']),
    "visible_true": ("report.xml", 'Title="备注" Visible="0"', 'Title="备注" Visible="true"',
                     ["DataField NOTE", 'Visible="true"']),
    "all_hidden": ("report.xml", 'Visible="1"', 'Visible="0"', ["DataView", "所有列都隐藏"]),
    "type_misspelt": ("report.xml", 'Length="25" Type="RvString"', 'Length="25" Type="RvStrin"',
                      ["DataField CODE", "RvStrin", "是不是 RvString"]),
    "length_not_number": ("report.xml", 'Field="CODE" Title="编号" Visible="1" Length="25"',
                          'Field="CODE" Title="编号" Visible="1" Length="abc"',
                          ["DataField CODE", 'Length="abc"']),
    "format_two_points": ("report.xml", 'Field="AMOUNT" Title="本期" Visible="1" Length="35" Type="RvCurrency" Format="#,##0.00"',
                          'Field="AMOUNT" Title="本期" Visible="1" Length="35" Type="RvCurrency" Format="#,##0.00.00"',
                          ["DataField AMOUNT", "#,##0.00.00", "小数点"]),
    "align_misspelt": ("report.xml", 'Type="RvCurrency" Format="#,##0.00" Align="Right"/>\n    <DataField Field="YEARSUM"',
                       'Type="RvCurrency" Format="#,##0.00" Align="Rigth"/>\n    <DataField Field="YEARSUM"',
                       ["DataField AMOUNT", "Rigth", "Right"]),
    "header_row_misspelt": ("report.xml", "页'</Item>\n    </Row>", "页'</Item>\n    </Rwo>",
                            ['Header', "<Rwo>", "Row"]),
    "font_size": ("report.xml", 'Size:16;', 'Size:big;', ["Header", "Size:big"]),
    "paper_the_printer_lacks": ("settings.xml", "<Paper>A4</Paper>", "<Paper>A4X-Wide</Paper>",
                                ["Paper", "A4X-Wide", "PDF"]),
    "scale_not_number": ("settings.xml", "<ScaleType>0</ScaleType>\n      <Scale>100</Scale>",
                         "<ScaleType>1</ScaleType>\n      <Scale>abc</Scale>", ['Scale="abc"']),
    "currency_cells_text": ("data.csv", None, None, ["DataField AMOUNT", "¥1625.93", "合计为 0"]),
}


def check(config, settings, *data):
    return subprocess.run([quorprint, "check", "--template", blank, "--config", config,
                           "--settings", settings, *data], capture_output=True, text=True)


shutil.rmtree(work, ignore_errors=True)
for name, (target, text, replacement, words) in CASES.items():
    folder = os.path.join(work, name)
    shutil.copytree(os.path.join(samples, "list"), folder)
    path = os.path.join(folder, target)
    content = open(path, encoding="utf-8").read()
    if text is None:  # every amount of the first column written with its currency sign
        lines = content.splitlines()
        content = "\n".join([lines[0]] + [
            ",".join([c[0], "¥" + c[1]] + c[2:]) for c in (l.split(",") for l in lines[1:])]) + "\n"
    else:
        if text not in content:
            failures.append(f"{name}: the sample has no {text!r}")
            continue
        content = content.replace(text, replacement)
        if name == "header_row_misspelt":
            content = content.replace('<Row Height="6">', '<Rwo Height="6">')
    open(path, "w", encoding="utf-8").write(content)
    done = check(os.path.join(folder, "report.xml"), os.path.join(folder, "settings.xml"),
                 "--data", os.path.join(folder, "data.csv"))
    found = done.stdout.splitlines()
    if done.returncode != 1 or len(found) != 1 or not all(w in found[0] for w in words):
        failures.append(f"{name}: exit {done.returncode}, findings {found}, wanted one with {words}"
                        f"{done.stderr}")

# The samples and their variants of every kind print clean.
CLEAN = [
    ("list", ["--data", "list/data.csv"]),
    ("account", ["--data", "account/data.csv"]),
    ("position", ["--params", "position/params.txt", "--picture", "Logo=position/logo.png"]),
]
for kind, data in CLEAN:
    done = check(os.path.join(samples, kind, "report.xml"),
                 os.path.join(samples, kind, "settings.xml"),
                 *[os.path.join(samples, d) if "/" in d and "=" not in d else
                   d.replace("=", "=" + samples + "/", 1) if "=" in d else d for d in data])
    if done.returncode != 0 or done.stdout:
        failures.append(f"sample {kind}: {done.returncode} {done.stdout}{done.stderr}")
done = subprocess.run([quorprint, "check", "--template", os.path.join(samples, "model", "orders.rav"),
                       "--config", os.path.join(samples, "model", "orders.xml"),
                       "--settings", os.path.join(samples, "model", "printers.xml"),
                       "--data", os.path.join(samples, "model", "orders.csv")],
                      capture_output=True, text=True)
if done.returncode != 0 or done.stdout:
    failures.append(f"sample model: {done.returncode} {done.stdout}{done.stderr}")

for failure in failures:
    print("FAIL:", failure)
print(f"{len(CASES) + 4 - len(failures)} of {len(CASES) + 4} cases passed")
sys.exit(1 if failures else 0)
