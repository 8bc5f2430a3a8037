"""Enumerations, date bounds and lookup tables."""
import enum
import json

import pandas as pd
import pytest

import vemto._common.const as const

COUNTS = {"VemtoComponentType": 2, "SMValueType": 40, "FrequencyType": 25, "RankType": 5, "PeriodType": 8,
          "FinancialDataComponentType": 4, "EstimateDataComponentType": 4, "MarketDataComponentType": 12,
          "PrecalculatedDataComponentType": 1, "IndexDataComponentType": 2, "OtherDataComponentType": 2}


@pytest.mark.parametrize("name,count", COUNTS.items())
def test_enumeration_classes(name, count):
    cls = getattr(const, name)
    assert cls.__bases__ == (str, enum.Enum)
    assert cls.__module__ == "vemto._common.const" and cls.__qualname__ == name
    assert len(cls) == count
    assert len({m.value for m in cls}) == count  # no aliases
    for member in cls:
        assert isinstance(member, str) and member == member.value and hash(member) == hash(member.value)
        assert cls(member.value) is member and cls(member) is member and cls[member.name] is member
        assert str(member) == f"{name}.{member.name}"
        assert json.dumps(member) == json.dumps(member.value)
    # Formatting follows the running interpreter's rule for str-based enumerations.
    twin = enum.Enum(name, [(m.name, m.value) for m in cls], type=str)
    assert [format(m) for m in cls] == [format(m) for m in twin]


def test_definition_order():
    names = [k for k, v in vars(const).items() if isinstance(v, type) and issubclass(v, enum.Enum) and v is not enum.Enum]
    assert names == list(COUNTS)
    assert [m.value for m in const.SMValueType][:3] == ["tradingitemid", "securityid", "companyid"]
    assert [m.value for m in const.SMValueType][-1] == "fsym_entityid"


@pytest.mark.parametrize("cls,value,member", [
    ("SMValueType", "FIGI", "FIFI"),
    ("FrequencyType", "us", "MICROSECONDS_ALIAS"),
    ("FrequencyType", "U", "MICROSECONDS"),
    ("FrequencyType", "ms", "MILISECONDS_ALIAS"),
    ("FrequencyType", "A", "YEAR_END"),
    ("PeriodType", "A", "A"),
    ("IndexDataComponentType", "SM", "Weights"),
    ("IndexDataComponentType", "VemtoValue", "Shares"),
    ("OtherDataComponentType", "VemtoValue", "VEMTOVALUE"),
    ("MarketDataComponentType", "Market Capitalization", "MARKETCAP"),
])
def test_lookups(cls, value, member):
    assert getattr(const, cls)(value) is getattr(getattr(const, cls), member)


def test_members_of_shared_values_are_distinct_but_equal():
    assert const.FrequencyType.YEAR_END == const.PeriodType.A == "A"
    assert const.FrequencyType.YEAR_END is not const.PeriodType.A
    assert const.IndexDataComponentType.Weights == const.OtherDataComponentType.SM
    assert const.FrequencyType.MICROSECONDS is not const.FrequencyType.MICROSECONDS_ALIAS


@pytest.mark.parametrize("call", [lambda: const.FrequencyType("6M"), lambda: const.SMValueType("figi")])
def test_unknown_values_are_refused(call):
    with pytest.raises(ValueError):
        call()


def test_unknown_member_names():
    with pytest.raises(AttributeError):
        const.SMValueType.FIGI
    with pytest.raises(KeyError):
        const.SMValueType["FIGI"]


def test_date_bounds():
    assert const.BEGINNING_DATE == pd.Timestamp("1700-01-01") and const.BEGINNING_DATE.tz is None
    assert const.ACTIVE_DATE == pd.Timestamp("2199-12-31")
    assert pd.Timestamp("2199-12-31 00:00:01") > const.ACTIVE_DATE


def test_lookup_tables():
    assert const.FREQUENCY_TYPE[const.FrequencyType.MONTH_END] == 11
    assert list(const.FREQUENCY_TYPE) == [m.value for m in const.FrequencyType]
    assert [const.FREQUENCY_TYPE[v] for v in ("N", "us", "H", "BH", "D", "B", "W", "SM", "BQS", "AS", "A")] == \
        [1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 13]
    assert all(type(k) is str for k in const.FREQUENCY_TYPE)
    assert const.RANK_MAP == {"standard": "min", "modified": "max", "dense": "dense", "ordinal": "first",
                              "fractional": "average"}
    assert const.PERIOD2FREQUENCY == {"Annual": "A", "A": "A", "Semi-Annual": "6M", "SA": "6M",
                                      "Quarterly": "Q", "Q": "Q", "YTD": "Q", "LTM": "Q"}


def test_functions_table():
    f = const.FUNCTIONS
    assert list(f) == ["__add__", "__sub__", "__mul__", "__truediv__", "__mod__", "__pow__", "__eq__", "__ne__",
                       "__gt__", "__ge__", "__lt__", "__le__", "__and__", "__or__", "__xor__"]
    assert f["__pow__"] == {"op": "**", "type": "binary"}
    assert f["__eq__"]["type"] == "logical" and list(f["__eq__"]) == ["op", "type"]
    assert [k for k, v in f.items() if v["type"] == "logical"] == list(f)[6:]
    assert not any(k.startswith("__r") for k in f)


def test_all_and_star_import():
    assert const.__all__ == ["BEGINNING_DATE", "ACTIVE_DATE", "VemtoComponentType", "SMValueType", "FrequencyType",
                             "PeriodType", "RankType", "MarketDataComponentType", "FinancialDataComponentType",
                             "EstimateDataComponentType", "PrecalculatedDataComponentType",
                             "IndexDataComponentType", "OtherDataComponentType", "FUNCTIONS", "PACKAGE_NAME"]
    ns = {}
    exec("from vemto._common.const import *", ns)
    assert sorted(k for k in ns if k != "__builtins__") == sorted(const.__all__)
    assert const.PACKAGE_NAME == "k7t2"
    assert const.pd is pd and const.Enum is enum.Enum
