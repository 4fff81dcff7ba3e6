#!/usr/bin/env python3
"""quorprint new on a table of data files, each exported to PDF: the text of
the PDF holds every row, the totals row the right sums, and quorprint check
finds nothing in the configuration.

    starter_test.py QUORPRINT BLANK_RAV WORK
"""
import decimal
import os
import re
import shutil
import sqlite3
import subprocess
import sys

quorprint, blank, work = sys.argv[1:4]
failures = []


def run(*args, expect=0):
    done = subprocess.run([quorprint, *args], capture_output=True, text=True)
    if done.returncode != expect:
        raise AssertionError(f"quorprint {' '.join(args)}: exit {done.returncode}\n"
                             f"{done.stdout}{done.stderr}")
    return done


def amount(text):
    return decimal.Decimal(text.replace(",", ""))


def money(value):
    return f"{value:,.2f}"


def rows_of(header, rows):
    return "\n".join([",".join(header)] + [",".join(r) for r in rows]) + "\n"


def many(n):
    rows = [[f"R{i:06d}", f"{(i % 997) * 1.25 - 300:.2f}"] for i in range(1, n + 1)]
    return ["编号", "金额"], rows


# name: (header, rows, file encoding, the columns summed, expected DataField types)
big_header, big_rows = many(100_000)
CASES = {
    "utf8": (["编号", "客户", "金额"],
             [["A1", "华东贸易有限公司", "1200.50"], ["A2", "北方机械厂", "99.50"]],
             "utf-8", ["金额"], {"编号": "RvString", "客户": "RvString", "金额": "RvCurrency"}),
    "gb18030": (["编号", "客户", "金额"],
                [["B1", "南方电子", "10.00"], ["B2", "西部物流", "20.25"], ["B3", "东方文具店", "0.75"]],
                "gb18030", ["金额"], {"客户": "RvString", "金额": "RvCurrency"}),
    "dates": (["日期", "时间", "数量", "金额"],
              [["2024-03-01", "2024-03-01T08:30:00", "3", "1.10"],
               ["2024-12-31", "2024-12-31T17:05:00", "1200", "2.20"]],
              "utf-8", ["金额"], {"日期": "RvDate", "时间": "RvDate", "数量": "RvInt"}),
    "negative": (["编号", "单价", "金额"],
                 [["N1", "3.50", "-1,234.50"], ["N2", "4.00", "234.25"], ["N3", "1.00", "-0.75"]],
                 "utf-8", ["金额"], {"单价": "RvCurrency", "金额": "RvCurrency"}),
    "mixed": (["编号", "混合", "金额"],
              [["M1", "12", "1.00"], ["M2", "n/a", "2.00"], ["M3", "7.5", "3.00"]],
              "utf-8", ["金额"], {"混合": "RvString"}),
    "one_row": (["编号", "金额"], [["ONLY", "42.00"]], "utf-8", ["金额"], {}),
    "rows_100000": (big_header, big_rows, "utf-8", ["金额"], {}),
}


def check_report(name, config, settings, data_args, header, rows, summed, types):
    text_xml = open(config, encoding="utf-8").read()
    fields = dict(re.findall(r'<DataField Field="([^"]+)"[^>]*Type="(\w+)"', text_xml))
    for field, kind in types.items():
        if fields.get(field) != kind:
            raise AssertionError(f"{field} is {fields.get(field)}, not {kind}")
    for field in fields:
        line = re.search(rf'<DataField Field="{field}"[^>]*/>', text_xml).group(0)
        numeric = fields[field] in ("RvInt", "RvFloat", "RvCurrency")
        if numeric != ('Align="Right"' in line):
            raise AssertionError(f"{field}: {line}")
    pdf = os.path.join(work, name + ".pdf")
    run("export", "--template", blank, "--config", config, "--settings", settings,
        *data_args, "--pdf", pdf)
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True,
                          text=True, check=True).stdout
    # Every row's first cell stands at the start of a line, once.
    starts = [line.split()[0] for line in text.splitlines() if line.strip()]
    keys = [r[0] for r in rows]
    found = set(starts)
    lost = [k for k in keys if k not in found]
    if lost:
        raise AssertionError(f"{len(lost)} rows missing, first {lost[:3]}")
    keyset = set(keys)
    if len(keys) > 1000 and sum(1 for s in starts if s in keyset) != len(keys):
        raise AssertionError("rows printed more than once")
    total_line = next((line for line in text.splitlines() if "合计" in line), None)
    if summed and total_line is None:
        raise AssertionError("no totals row")
    for field in summed:
        j = header.index(field)
        want = money(sum(amount(r[j]) for r in rows))
        if want not in total_line.split():
            raise AssertionError(f"totals row {total_line!r} lacks {field} = {want}")
    if not summed and total_line is not None:
        raise AssertionError(f"a totals row without amounts: {total_line!r}")
    done = subprocess.run([quorprint, "check", "--template", blank, "--config", config,
                           "--settings", settings, *data_args], capture_output=True, text=True)
    return done


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
for name, (header, rows, encoding, summed, types) in CASES.items():
    try:
        csv = os.path.join(work, name + ".csv")
        with open(csv, "w", encoding=encoding, newline="") as f:
            f.write(rows_of(header, [[f'"{c}"' if "," in c else c for c in r] for r in rows]))
        config = os.path.join(work, name, "report.xml")
        run("new", "--data", csv, "--config", config)
        settings = os.path.join(work, name, "settings.xml")
        if not os.path.isfile(settings):
            raise AssertionError("no settings file beside the configuration")
        done = check_report(name, config, settings, ["--data", csv], header, rows, summed, types)
        if name == "mixed":
            # The reader's own warning on the column, the only finding.
            if done.returncode != 1 or "混合" not in done.stdout or len(done.stdout.splitlines()) != 1:
                raise AssertionError(f"check: {done.returncode} {done.stdout}{done.stderr}")
        elif done.returncode != 0:
            raise AssertionError(f"check found: {done.stdout}{done.stderr}")
    except AssertionError as e:
        failures.append(f"{name}: {e}")

# An SQLite query, an account card, a title of one's own.
try:
    db = os.path.join(work, "orders.sqlite")
    con = sqlite3.connect(db)
    con.execute("CREATE TABLE orders (NO TEXT, CUSTOMER TEXT, AMOUNT MONEY)")
    con.executemany("INSERT INTO orders VALUES (?, ?, ?)",
                    [("S1", "甲公司", "10.50"), ("S2", "乙公司", "5.25")])
    con.commit()
    con.close()
    config = os.path.join(work, "sqlite", "orders.xml")
    query = "SELECT * FROM orders"
    run("new", "--data", db, "--query", query, "--config", config, "--title", "订单 <一览>")
    if 'Title="订单 &lt;一览&gt;"' not in open(config, encoding="utf-8").read():
        raise AssertionError("the title is not in the configuration")
    done = check_report("sqlite", config, os.path.join(work, "sqlite", "settings.xml"),
                        ["--sqlite", db, "--query", query],
                        ["NO", "CUSTOMER", "AMOUNT"], [["S1", "", "10.50"], ["S2", "", "5.25"]],
                        ["AMOUNT"], {"AMOUNT": "RvCurrency"})
    if done.returncode != 0:
        raise AssertionError(f"check found: {done.stdout}{done.stderr}")
except AssertionError as e:
    failures.append(f"sqlite: {e}")

try:
    csv = os.path.join(work, "utf8.csv")
    config = os.path.join(work, "account", "cards.xml")
    run("new", "--data", csv, "--config", config, "--type", "account")
    text_xml = open(config, encoding="utf-8").read()
    if 'Type="RvAccount"' not in text_xml or "Total" in text_xml:
        raise AssertionError(text_xml)
    pdf = os.path.join(work, "account.pdf")
    run("export", "--template", blank, "--config", config, "--settings",
        os.path.join(work, "account", "settings.xml"), "--data", csv, "--pdf", pdf)
    text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
    for word in ("客户", "华东贸易有限公司", "1,200.50", "北方机械厂"):
        if word not in text:
            raise AssertionError(f"the card lacks {word}")
except AssertionError as e:
    failures.append(f"account: {e}")

# An existing configuration is never replaced without --force; a settings
# file of other reports keeps them and gains this one.
try:
    config = os.path.join(work, "utf8", "report.xml")
    before = open(config, "rb").read()
    done = run("new", "--data", os.path.join(work, "one_row.csv"), "--config", config, expect=1)
    if "已存在" not in done.stderr or open(config, "rb").read() != before:
        raise AssertionError(f"replaced: {done.stderr}")
    settings = os.path.join(work, "utf8", "settings.xml")
    run("new", "--data", os.path.join(work, "one_row.csv"),
        "--config", os.path.join(work, "utf8", "second.xml"))
    names = re.findall(r"<Name>([^<]*)</Name>", open(settings, encoding="utf-8").read())
    if names != ["report.xml", "second.xml"]:
        raise AssertionError(f"settings entries {names}")
    run("new", "--data", os.path.join(work, "one_row.csv"), "--config", config, "--force")
    if b"ONLY" in before or "编号" not in open(config, encoding="utf-8").read():
        raise AssertionError("--force did not write")
    # A field the data field expression would cut is written hidden, with a warning.
    plus = os.path.join(work, "plus.csv")
    open(plus, "w", encoding="utf-8").write("编号,A+B,金额\nP1,x,1.00\n")
    done = run("new", "--data", plus, "--config", os.path.join(work, "plus", "report.xml"))
    if "A+B" not in done.stderr or \
            'Field="A+B" Title="A+B" Visible="0"' not in open(os.path.join(work, "plus", "report.xml"),
                                                            encoding="utf-8").read():
        raise AssertionError(f"a field with + : {done.stderr}")
    run("new", "--data", os.path.join(work, "missing.csv"), "--config",
        os.path.join(work, "x.xml"), expect=1)
    run("new", "--config", os.path.join(work, "x.xml"), expect=2)
    run("new", "--data", "a.csv", "--config", "x.xml", "--type", "tree", expect=2)
except AssertionError as e:
    failures.append(f"files: {e}")

for failure in failures:
    print("FAIL:", failure)
print(f"{len(CASES) + 3 - len(failures)} of {len(CASES) + 3} groups passed")
sys.exit(1 if failures else 0)
