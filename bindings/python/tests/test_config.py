import pytest

import quorreportprint as qrp


def test_field_list(list_report):
    config, _ = list_report
    columns, fields = qrp.get_config_field_list(config)
    assert columns == [(True, "编号"), (True, "本期"), (True, "累计"), (False, "备注")]
    assert fields == {"CODE": "编号", "AMOUNT": "本期", "YEARSUM": "累计", "NOTE": "备注"}


def test_titles_and_visibility(list_report):
    config, _ = list_report
    qrp.set_config_field_title(config, {"NOTE": "说明"})
    qrp.set_config_index_title(config, {1: "代码"})
    qrp.set_config_field_list(config, [False, True, True, True])
    columns, _ = qrp.get_config_field_list(config)
    assert columns == [(False, "代码"), (True, "本期"), (True, "累计"), (True, "说明")]
    assert qrp.config_adjust_pos(config) is True


def test_an_edit_is_all_or_nothing(list_report):
    config, _ = list_report
    before = config.read_bytes()
    cases = [
        (qrp.set_config_field_title, {"CODE": "新", "XYZ": "其他"}, "XYZ"),
        (qrp.set_config_index_title, {9: "其他"}, "9"),
        (qrp.set_config_field_list, "1a11", "更新状态列表存在不合法元素！"),
        (qrp.set_config_field_list, "10", "配置文件中报表的字段数目与更新状态列表不一致！"),
    ]
    for edit, arg, needle in cases:
        with pytest.raises(qrp.QrpError) as err:
            edit(config, arg)
        assert needle in err.value.message, (edit.__name__, err.value.message)
    assert config.read_bytes() == before


def test_missing_configuration(tmp_path):
    with pytest.raises(qrp.QrpError) as err:
        qrp.get_config_field_list(tmp_path / "missing.xml")
    assert err.value.message == "配置文件不存在！"
    # The message names no file; its cause names the one looked for.
    assert str(tmp_path / "missing.xml") in err.value.cause


def test_a_count_mismatch_says_how_many_were_expected(list_report):
    config, _ = list_report
    with pytest.raises(qrp.QrpError) as err:
        qrp.set_config_field_list(config, [True, False])
    assert "有 4 列" in err.value.cause and "有 2 个" in err.value.cause
