#!/usr/bin/env python3
"""Rows of the reference list report: make-data.py ROWS OUT.csv

The same ROWS always give the same file (a fixed linear congruential
sequence, no clock, no locale), so every run of the benchmark and the peer
script read identical data.
Columns: CODE, CUSTOMER (Chinese), DATE (ISO), QTY (integer),
AMOUNT (two decimals), NOTE (Chinese).
"""
import datetime
import sys

CITIES = ["北京", "上海", "广州", "深圳", "杭州", "南京", "成都", "武汉",
          "西安", "天津", "苏州", "重庆", "长沙", "青岛", "厦门", "沈阳"]
WORDS = ["华东", "恒通", "永丰", "宏达", "新世纪", "金桥", "长城", "东方",
         "瑞祥", "鑫源", "泰和", "联合", "海天", "中兴", "明珠", "远航"]
KINDS = ["贸易有限公司", "电子科技有限公司", "机械制造厂", "商贸中心",
         "建材有限公司", "食品有限公司", "物流有限公司", "纺织有限公司"]
NOTES = ["按时发货", "客户自提", "分批交货", "含运费", "月底结算",
         "加急订单", "样品试用", "预付三成", "质保一年", "退换货已处理",
         "", "季度返利"]


class Lcg:
    """Numerical Recipes' 32-bit generator: tiny, portable, fixed forever."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, bound):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) % bound


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make-data.py ROWS OUT.csv")
    rows = int(sys.argv[1])
    if rows < 0:
        sys.exit("make-data.py: ROWS must be 0 or more")
    rng = Lcg(20240301)
    start = datetime.date(2024, 1, 1)
    out = []
    out.append("CODE,CUSTOMER,DATE,QTY,AMOUNT,NOTE\n")
    for i in range(1, rows + 1):
        customer = (CITIES[rng.next(len(CITIES))] + WORDS[rng.next(len(WORDS))]
                    + KINDS[rng.next(len(KINDS))])
        day = start + datetime.timedelta(days=rng.next(366))
        qty = 1 + rng.next(500)
        cents = 100 + rng.next(5_000_000)  # 1.00 to 50,000.99
        note = NOTES[rng.next(len(NOTES))]
        out.append(f"A{i:06d},{customer},{day.isoformat()},{qty},"
                   f"{cents // 100}.{cents % 100:02d},{note}\n")
    with open(sys.argv[2], "w", encoding="utf-8", newline="") as f:
        f.writelines(out)


if __name__ == "__main__":
    main()
