import datetime
import decimal
import sqlite3

import pytest

import quorreportprint as qrp
from quorreportprint import FieldType as T


def test_rows_take_the_types_of_their_values():
    ds = qrp.DataSet.from_rows(
        ["NAME", "QTY", "PRICE", "AMOUNT", "DAY", "PAID"],
        [
            ["螺丝", 3, 1.5, decimal.Decimal("4.50"), datetime.date(2024, 3, 1), True],
            [None, None, None, None, datetime.datetime(2024, 3, 2, 8, 30), False],
        ],
    )
    assert ds.fields == [("NAME", T.STRING), ("QTY", T.INTEGER), ("PRICE", T.FLOAT),
                         ("AMOUNT", T.CURRENCY), ("DAY", T.DATETIME), ("PAID", T.BOOLEAN)]
    assert ds.record_count == 2
    assert ds.text(0, 0) == "螺丝"
    assert ds.text(1, 0) == ""  # null
    assert ds.text(0, 1) == "3"
    with pytest.raises(IndexError):
        ds.text(2, 0)


def test_a_value_that_does_not_convert_is_refused():
    with pytest.raises(qrp.QrpError):
        qrp.DataSet.from_rows([("QTY", T.INTEGER)], [["drei"]])
    with pytest.raises(ValueError):
        qrp.DataSet.from_rows(["A", "B"], [[1]])


def test_csv_sqlite_and_sort(samples):
    csv = qrp.DataSet.from_csv(samples / "list" / "data.csv")
    assert [f[0] for f in csv.fields] == ["CODE", "AMOUNT", "YEARSUM", "NOTE"]
    assert csv.record_count == 300
    assert csv.active
    csv.sort("AMOUNT DESC ")
    assert csv.index_field_names == "AMOUNT"
    amounts = [float(row[1]) for row in csv.rows()]
    assert amounts == sorted(amounts, reverse=True)

    db = qrp.DataSet.from_sqlite(samples / "model" / "orders.sqlite", "SELECT * FROM orders")
    assert db.record_count > 0


def test_errors_carry_the_library_message(tmp_path):
    with pytest.raises(qrp.QrpError) as err:
        qrp.DataSet.from_csv(tmp_path / "missing.csv")
    assert err.value.message
    assert err.value.function == "qrp_dataset_open_csv"
    assert str(tmp_path / "missing.csv") in err.value.cause  # this call's, not a stale one
    assert err.value.code == qrp.ErrorCode.FILE_MISSING
    ragged = tmp_path / "ragged.csv"
    ragged.write_text("A,B\n1,2\n3\n", encoding="utf-8")
    with pytest.raises(qrp.QrpError, match="3") as err:
        qrp.DataSet.from_csv(ragged)
    assert err.value.code == qrp.ErrorCode.DATA


def test_every_failing_dataset_call_has_a_cause_and_a_code():
    cases = [
        (lambda: qrp.DataSet.from_rows([("N", qrp.FieldType.INTEGER), ("n", qrp.FieldType.STRING)], []),
         "qrp_dataset_add_field", qrp.ErrorCode.DATA, "n"),
        (lambda: qrp.DataSet.from_rows([("N", qrp.FieldType.INTEGER)], [("abc",)]),
         "qrp_dataset_append", qrp.ErrorCode.DATA, "abc"),
    ]
    for make, function, code, part in cases:
        with pytest.raises(qrp.QrpError) as err:
            make()
        assert err.value.function == function
        assert err.value.code == code
        assert part in err.value.cause


def test_dbapi_cursor_is_read_forward():
    con = sqlite3.connect(":memory:")
    con.execute("CREATE TABLE t (CODE TEXT, QTY INTEGER)")
    con.executemany("INSERT INTO t VALUES (?, ?)", [("A", 1), ("B", 2)])
    ds = qrp.DataSet.from_cursor(con.execute("SELECT * FROM t"))
    assert ds.fields == [("CODE", T.STRING), ("QTY", T.INTEGER)]
    assert ds.record_count == -1  # a cursor cannot tell
    with pytest.raises(qrp.QrpError):
        ds.sort("CODE ASC ")


def test_cursor_without_result_set():
    con = sqlite3.connect(":memory:")
    with pytest.raises(ValueError):
        qrp.DataSet.from_cursor(con.execute("CREATE TABLE t (A)"))
