#!/bin/sh
# Builds orders.sqlite from orders.csv beside this script: one table "orders"
# whose declared column types give the dataset its field types (ORDERDATE a
# date, AMOUNT a currency).
set -eu
cd "$(dirname "$0")"
rm -f orders.sqlite
sqlite3 orders.sqlite <<'SQL'
CREATE TABLE orders (
  ORDERNO INTEGER PRIMARY KEY,
  ORDERDATE DATE NOT NULL,
  CUSTOMER TEXT NOT NULL,
  QTY INTEGER NOT NULL,
  AMOUNT DECIMAL(12,2) NOT NULL
);
.mode csv
.import --skip 1 orders.csv orders
SQL
echo "orders.sqlite: $(sqlite3 orders.sqlite 'SELECT COUNT(*) FROM orders') rows"
