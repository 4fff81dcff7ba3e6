import pytest

import quorreportprint as qrp


def test_lines_names_and_values():
    s = qrp.Strings(["NAME=张三", "Code=a=b", "plain", "name=second"])
    assert len(s) == 4
    assert list(s) == ["NAME=张三", "Code=a=b", "plain", "name=second"]
    cases = [
        ("NAME", "张三"),    # the first line of that name
        ("name", "张三"),    # A to Z compared without case
        ("CODE", "a=b"),     # split at the first "="
        ("plain", None),     # a line without "=" has no name
        ("missing", None),
    ]
    for name, value in cases:
        assert s.value(name) == value, name
    assert s.to_dict() == {"NAME": "张三", "Code": "a=b", "name": "second"}
    assert s[-1] == "name=second"
    with pytest.raises(IndexError):
        s[4]


def test_from_mapping_and_clear():
    s = qrp.Strings({"A": 1, "B": None, "C": "三"})
    assert list(s) == ["A=1", "B=", "C=三"]
    s.clear()
    assert len(s) == 0
    s.close()
    with pytest.raises(ValueError):
        len(s)


def test_library_version_is_the_binding_version():
    assert qrp.library_version() == qrp.__version__
