#!/usr/bin/python3
"""The reference list report drawn with ReportLab's canvas, for comparison:

    reportlab_list.py ROWS IN.csv OUT.pdf

Draws what quorprint prints for report.xml on A4: the header (title and
"第 n 页"), the two title rows (a parent title over 数量 and 金额), one ruled
line per row, the totals line, the footer line and "第n/N页" under the body
of every page, with the same fonts (Liberation Sans for Latin text, AR PL
UMing CN for Chinese), the same geometry and the same rows per page. The
page count is known before drawing: a first pass paginates the rows (every
line has the same height), the second draws. ROWS is the number of rows to
read from IN.csv (all when it has fewer).
"""
import csv
import datetime
import sys
from decimal import Decimal

from reportlab.lib.pagesizes import A4
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

LATIN = "Latin"
CHINESE = "Chinese"
pdfmetrics.registerFont(
    TTFont(LATIN, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"))
pdfmetrics.registerFont(
    TTFont(CHINESE, "/usr/share/fonts/truetype/arphic/uming.ttc", subfontIndex=0))

INCH = 72.0
PAGE_W, PAGE_H = A4
MARGIN = 0.465 * INCH          # left and right edge of the body
TOP = 0.575 * INCH             # top of the header
BODY_BOTTOM = PAGE_H - 0.5 * INCH
HEADER_ROWS = (12 / 25.4 * INCH, 6 / 25.4 * INCH)
TITLE_ROW = 8 / 25.4 * INCH
TITLE_GAP = 0.1 * INCH         # between the title rows and the first line
LINE = 0.25 * INCH             # a data line and the totals line
FOOTER_ROW = 8 / 25.4 * INCH
PAD = 0.02 * INCH              # text inside the cell rules
ITEM_MARGIN = 5 / 25.4 * INCH  # header and footer items from the body's edges
RULE = 0.75                    # line width in points
SIZE = 10

# (title, configured length in mm, font, right aligned); the lengths are
# stretched to the body width as the list report does.
COLUMNS = [
    ("编号", 22, LATIN, False),
    ("客户名称", 52, CHINESE, False),
    ("日期", 24, LATIN, False),
    ("数量", 16, LATIN, True),
    ("金额", 28, LATIN, True),
    ("备注", 32, CHINESE, False),
]
PARENT = (3, 5, "销售")  # covers columns 3 and 4 (0-based, end exclusive)

BODY_W = PAGE_W - 2 * MARGIN
_total_mm = sum(c[1] for c in COLUMNS)
EDGES = [MARGIN]
for _c in COLUMNS:
    EDGES.append(EDGES[-1] + BODY_W * _c[1] / _total_mm)

TITLE_TOP = TOP + sum(HEADER_ROWS)
FIRST_LINE = TITLE_TOP + 2 * TITLE_ROW + TITLE_GAP


def y(down):
    """ReportLab measures from the bottom of the page."""
    return PAGE_H - down


def runs(text):
    """Splits a text into runs of one font: Chinese for CJK, else Latin."""
    out = []
    for ch in text:
        font = CHINESE if ord(ch) >= 0x2E80 else LATIN
        if out and out[-1][0] == font:
            out[-1][1] += ch
        else:
            out.append([font, ch])
    return out


def mixed_width(text, size):
    return sum(pdfmetrics.stringWidth(t, f, size) for f, t in runs(text))


def draw_mixed(c, x, base, text, size):
    for font, t in runs(text):
        c.setFont(font, size)
        c.drawString(x, y(base), t)
        x += pdfmetrics.stringWidth(t, font, size)


# Baselines below the top of their box, as the engine places the texts.
LINE_BASE = {LATIN: 0.2074 * INCH, CHINESE: 0.206 * INCH}
TITLE_BASE = {1: 0.1999 * INCH, 2: 0.3574 * INCH}  # by the rows the title spans
PAGE_NUMBER_BASE = 0.145 * INCH


def read_rows(path, limit):
    rows = []
    with open(path, encoding="utf-8", newline="") as f:
        for rec in csv.DictReader(f):
            if len(rows) == limit:
                break
            rows.append(rec)
    return rows


def cells(rec):
    day = datetime.date.fromisoformat(rec["DATE"])
    return [rec["CODE"], rec["CUSTOMER"], day.strftime("%Y-%m-%d"), str(int(rec["QTY"])),
            f"{Decimal(rec['AMOUNT']):,.2f}", rec["NOTE"]]


def paginate(count):
    """Rows on each page, and whether totals and footer need a page of their own."""
    per_page = int((BODY_BOTTOM - FIRST_LINE) // LINE)
    pages = []
    left = count
    while left > per_page:
        pages.append(per_page)
        left -= per_page
    pages.append(left)
    tail = LINE + FOOTER_ROW
    if FIRST_LINE + left * LINE + tail > BODY_BOTTOM:
        pages.append(0)
    return pages


def draw_header(c, page):
    c.setFont(CHINESE, 16)
    c.setLineWidth(0.48)
    t = c.beginText()
    t.setTextRenderMode(2)  # fill and stroke: UMing has no bold face
    t.setFont(CHINESE, 16)
    title = "销售明细"
    t.setTextOrigin((MARGIN + PAGE_W - MARGIN - pdfmetrics.stringWidth(title, CHINESE, 16)) / 2,
                    y(TOP + HEADER_ROWS[0] - 0.07 * INCH))
    t.textOut(title)
    t.setTextRenderMode(0)  # the mode is the canvas's: back to fill for the rest
    c.drawText(t)
    text = f"第{page}页"
    right = PAGE_W - MARGIN - ITEM_MARGIN
    draw_mixed(c, right - mixed_width(text, SIZE), TOP + sum(HEADER_ROWS) - 0.04 * INCH, text, SIZE)


def draw_titles(c):
    c.setLineWidth(RULE)
    top, mid, bottom = TITLE_TOP, TITLE_TOP + TITLE_ROW, TITLE_TOP + 2 * TITLE_ROW
    c.line(EDGES[0], y(top), EDGES[0], y(bottom))
    c.line(EDGES[0], y(bottom), EDGES[-1], y(bottom))
    c.line(EDGES[0], y(top), EDGES[-1], y(top))
    first, end, parent = PARENT
    c.setFont(CHINESE, SIZE)
    c.drawCentredString((EDGES[first] + EDGES[end]) / 2, y(top + TITLE_BASE[1]),
                        parent)
    c.line(EDGES[end], y(top), EDGES[end], y(mid))
    c.line(EDGES[first], y(mid), EDGES[end], y(mid))
    for i, col in enumerate(COLUMNS):
        under = first <= i < end
        box_top = mid if under else top
        c.drawCentredString((EDGES[i] + EDGES[i + 1]) / 2,
                            y(box_top + TITLE_BASE[1 if under else 2]), col[0])
        c.line(EDGES[i + 1], y(box_top), EDGES[i + 1], y(bottom))


def draw_line(c, top, values):
    c.line(EDGES[0], y(top), EDGES[0], y(top + LINE))
    c.line(EDGES[0], y(top + LINE), EDGES[-1], y(top + LINE))
    for i, col in enumerate(COLUMNS):
        font = col[2]
        c.setFont(font, SIZE)
        base = y(top + LINE_BASE[font])
        if col[3]:
            c.drawRightString(EDGES[i + 1] - PAD, base, values[i])
        else:
            c.drawString(EDGES[i] + PAD, base, values[i])
        c.line(EDGES[i + 1], y(top), EDGES[i + 1], y(top + LINE))


def draw_totals(c, top, qty, amount):
    c.line(EDGES[0], y(top), EDGES[0], y(top + LINE))
    c.line(EDGES[0], y(top), EDGES[-1], y(top))
    c.line(EDGES[0], y(top + LINE), EDGES[-1], y(top + LINE))
    c.setFont(CHINESE, SIZE)
    c.drawCentredString((EDGES[0] + EDGES[3]) / 2, y(top + LINE_BASE[CHINESE]), "合计")
    c.setFont(LATIN, SIZE)
    base = y(top + LINE_BASE[LATIN])
    c.drawRightString(EDGES[4] - PAD, base, str(qty))
    c.drawRightString(EDGES[5] - PAD, base, f"{amount:,.2f}")
    for edge in (EDGES[3], EDGES[4], EDGES[5], EDGES[6]):
        c.line(edge, y(top), edge, y(top + LINE))
    top += LINE
    base = top + FOOTER_ROW - 0.031 * INCH
    c.setFont(CHINESE, SIZE)
    c.drawString(MARGIN + ITEM_MARGIN, y(base), "制表：张三")
    c.drawRightString(PAGE_W - MARGIN - ITEM_MARGIN, y(base), "审核：")


def draw_page_number(c, page, pages):
    text = f"第{page}/{pages}页"
    base = BODY_BOTTOM + PAGE_NUMBER_BASE
    draw_mixed(c, PAGE_W - MARGIN - mixed_width(text, 11), base, text, 11)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: reportlab_list.py ROWS IN.csv OUT.pdf")
    rows = read_rows(sys.argv[2], int(sys.argv[1]))
    pages = paginate(len(rows))
    c = canvas.Canvas(sys.argv[3], pagesize=A4)
    c.setTitle("销售明细")
    qty, amount = 0, Decimal(0)
    index = 0
    for number, on_page in enumerate(pages, start=1):
        draw_header(c, number)
        draw_titles(c)
        top = FIRST_LINE
        for rec in rows[index:index + on_page]:
            draw_line(c, top, cells(rec))
            qty += int(rec["QTY"])
            amount += Decimal(rec["AMOUNT"])
            top += LINE
        index += on_page
        if number == len(pages):
            draw_totals(c, top, qty, amount)
        draw_page_number(c, number, len(pages))
        c.showPage()
    c.save()


if __name__ == "__main__":
    main()
