"""The argument validator: binding, annotation checks, the name rules and write-back."""
import functools
import inspect
import math
import numbers

import pandas as pd
import pytest

from vemto._common.const import FrequencyType, PeriodType, RankType, SMValueType
from vemto._utils import validate_utils
from vemto._utils.validate_utils import _validate_args
from vemto._utils.auth_utils import _find_file_path


def recorder(signature_fn):
    """A wrapper with signature_fn's parameters that records exactly how it is called,
    as the package's request decorators wrap operations."""
    calls = []

    @functools.wraps(signature_fn)
    def record(*args, **kwargs):
        calls.append((args, kwargs))
        return signature_fn(*args, **kwargs)

    record.calls = calls
    return record


def checked(signature_fn):
    inner = recorder(signature_fn)
    return _validate_args(inner), inner.calls


def by_frequency(frequency): pass
def by_periodtype(periodtype): pass
def by_shownid(shownid: list): pass
def by_rank_method(rank_method): pass


CONVERSIONS = [
    (by_frequency, "D", FrequencyType.CALENDAR_DAY),
    (by_frequency, "us", FrequencyType.MICROSECONDS_ALIAS),
    (by_frequency, FrequencyType.WEEKS, FrequencyType.WEEKS),
    (by_periodtype, "A", PeriodType.A),
    (by_periodtype, "Semi-Annual", PeriodType.SEMI_ANNUAL),
    (by_rank_method, "dense", RankType.DENSE),
    (by_shownid, ["ticker", "FIGI"], [SMValueType.TICKER, SMValueType.FIFI]),
]


@pytest.mark.parametrize("fn, value, member", CONVERSIONS)
@pytest.mark.parametrize("how", ["positional", "keyword"])
def test_named_parameters_are_converted_and_written_back_where_given(fn, value, member, how):
    validated, calls = checked(fn)
    name = next(iter(inspect.signature(fn).parameters))
    if how == "positional":
        validated(value)
        (args, kwargs), = calls
        assert kwargs == {}
        got, = args
    else:
        validated(**{name: value})
        (args, kwargs), = calls
        assert args == ()
        assert list(kwargs) == [name]
        got = kwargs[name]
    assert got == member
    if isinstance(member, list):
        assert [type(m) for m in got] == [SMValueType] * len(member)
        assert got is not value
    else:
        assert got is member


@pytest.mark.parametrize(
    "fn, value, enum, bad",
    [
        (by_frequency, "6M", FrequencyType, "6M"),
        (by_periodtype, "Yearly", PeriodType, "Yearly"),
        (by_rank_method, "min", RankType, "min"),
        (by_shownid, ["ticker", "FIGI?", "nope"], SMValueType, "FIGI?"),
    ],
)
def test_unknown_codes_fail_with_the_enumerations_own_error(fn, value, enum, bad):
    validated, calls = checked(fn)
    with pytest.raises(ValueError) as reference:
        enum(bad)
    with pytest.raises(ValueError) as raised:
        validated(value)
    assert type(raised.value) is type(reference.value)
    assert str(raised.value) == str(reference.value)
    assert calls == []


class Ops:
    @_validate_args
    @recorder
    def cross_sectional_rank(self, rank_method: str = "standard"):
        pass

    @_validate_args
    @recorder
    def resample(self, frequency: str, how: str = "last"):
        pass


def test_a_converted_default_is_added_by_keyword_and_a_positional_value_stays_positional():
    node = Ops()
    calls = Ops.cross_sectional_rank.__wrapped__.calls
    calls.clear()
    node.cross_sectional_rank()
    node.cross_sectional_rank("dense")
    node.cross_sectional_rank(rank_method="ordinal")
    assert calls[0] == ((node,), {"rank_method": RankType.STANDARD})
    assert calls[0][1]["rank_method"] is RankType.STANDARD
    assert calls[1] == ((node, RankType.DENSE), {})
    assert calls[1][0][1] is RankType.DENSE
    assert calls[2][1]["rank_method"] is RankType.ORDINAL


def test_the_instance_is_not_checked_but_a_first_parameter_of_another_name_is():
    node = Ops()
    calls = Ops.resample.__wrapped__.calls
    calls.clear()
    node.resample("D", "first")
    assert calls[-1] == ((node, FrequencyType.CALENDAR_DAY, "first"), {})

    def screen(obj: Ops, frequency):
        return frequency

    validated, calls = checked(screen)
    assert validated(node, "B") is FrequencyType.BUSINESS_DAY
    assert calls[-1][0][1] is FrequencyType.BUSINESS_DAY
    with pytest.raises(TypeError, match=r"^Type of obj is <class 'str'> and not <class '.*Ops'>$"):
        validated("not a node", "B")


@pytest.mark.parametrize(
    "annotation, value, ok",
    [
        (int, True, True),
        (int, 3, True),
        (str, FrequencyType.HOURS, True),
        (numbers.Real, 1.5, True),
        (numbers.Real, 2, True),
        (str, None, True),
        (list, None, True),
        (str, 1, False),
        (int, 1.0, False),
        (list, "ticker", False),
        (numbers.Real, "1", False),
    ],
)
def test_annotation_check_is_by_subclass_of_the_exact_type(annotation, value, ok):
    def op(x: annotation):
        return x

    validated = _validate_args(op)
    if ok:
        assert validated(value) is value
    else:
        message = f"Type of x is {type(value)} and not {annotation}"
        with pytest.raises(TypeError) as raised:
            validated(value)
        assert str(raised.value) == message


def test_defaults_are_checked_too_and_missing_values_are_left_to_the_call():
    def op(a: int, b: str = 5):
        return a, b

    with pytest.raises(TypeError, match=r"^Type of b is <class 'int'> and not <class 'str'>$"):
        _validate_args(op)(1)

    def needs(a: int, b: str):
        return a, b

    with pytest.raises(TypeError) as raised:
        _validate_args(needs)(1)
    with pytest.raises(TypeError) as reference:
        needs(1)
    assert str(raised.value) == str(reference.value)


def test_the_first_failure_in_signature_order_wins_and_stops_the_call():
    def op(a: int, frequency: int, startdate=None):
        pass

    validated, calls = checked(op)
    with pytest.raises(TypeError, match="^Type of a "):
        validated("x", "bogus", "1500-01-01")
    # The annotation check of a parameter comes before its rule.
    with pytest.raises(TypeError, match="^Type of frequency "):
        validated(1, "bogus", "1500-01-01")
    with pytest.raises(ValueError):
        validated(1, 5, "1500-01-01")
    assert calls == []


def test_the_callers_objects_are_never_changed():
    def op(shownid: list, frequency=None, rank_method=None):
        pass

    validated, calls = checked(op)
    ids = ["ticker", "ISIN"]
    keywords = {"frequency": "D", "rank_method": "dense"}
    validated(ids, **keywords)
    assert ids == ["ticker", "ISIN"] and all(type(i) is str for i in ids)
    assert keywords == {"frequency": "D", "rank_method": "dense"}
    assert type(keywords["frequency"]) is str
    (args, kwargs), = calls
    assert args[0] is not ids

    # A failure after some conversions drops them with the call's own copies.
    with pytest.raises(ValueError):
        validated(ids, frequency="D", rank_method="bogus")
    assert ids == ["ticker", "ISIN"] and all(type(i) is str for i in ids)


def dated(startdate=None, enddate=None, as_of_date=None):
    return startdate, enddate, as_of_date


@pytest.mark.parametrize(
    "value, ok",
    [
        ("1700-01-01", True),
        ("2199-12-31", True),
        ("2199-12-31 00:00:00", True),
        ("2020-02-29", True),
        (pd.Timestamp("1700-01-01"), True),
        ("1699-12-31", False),
        ("1699-12-31 23:59:59", False),
        ("2200-01-01", False),
        ("2199-12-31 00:00:01", False),
        # Well-formed, but beyond what pandas can represent: out of range all the same.
        ("1600-01-01", False),
        ("2300-06-30", False),
    ],
)
@pytest.mark.parametrize("name", ["startdate", "enddate", "as_of_date"])
def test_dates_must_lie_in_the_accepted_range_bounds_included(value, ok, name):
    validated = _validate_args(dated)
    if ok:
        got = validated(**{name: value})
        # Only checked, never converted: the caller's value goes on as given.
        assert got[["startdate", "enddate", "as_of_date"].index(name)] is value
    else:
        with pytest.raises(AssertionError) as raised:
            validated(**{name: value})
        assert str(raised.value) == "Not a valid date."
        assert type(raised.value) is AssertionError


def test_a_text_that_is_no_date_fails_with_pandas_own_error():
    with pytest.raises(Exception) as reference:
        pd.to_datetime("not a date")
    with pytest.raises(Exception) as raised:
        _validate_args(dated)("not a date")
    assert type(raised.value) is type(reference.value)
    assert not isinstance(raised.value, AssertionError)


def test_the_date_bounds_are_looked_up_when_the_check_runs(monkeypatch):
    validated = _validate_args(dated)
    assert validated("2150-01-01")[0] == "2150-01-01"
    monkeypatch.setattr(validate_utils, "ACTIVE_DATE", pd.Timestamp("2100-01-01"))
    with pytest.raises(AssertionError):
        validated("2150-01-01")


SPECIAL = "@_!#$%^&*()<>?/|}{~:`\"'"


def universes(universename: str = None, newuniversename: str = None, universenames: list = None):
    return universename, newuniversename, universenames


@pytest.mark.parametrize("char", list(SPECIAL))
@pytest.mark.parametrize(
    "call",
    [
        lambda v, c: v(f"My{c}Universe"),
        lambda v, c: v(newuniversename=f"{c}x"),
        lambda v, c: v(universenames=["fine", f"x{c}"]),
    ],
    ids=["universename", "newuniversename", "universenames"],
)
def test_universe_names_refuse_every_special_character(char, call):
    with pytest.raises(TypeError) as raised:
        call(_validate_args(universes), char)
    assert str(raised.value) == "universename not to include special characters"


@pytest.mark.parametrize("name", ["US Large Cap-2.0", "back\\slash", "0123456789", "Ünïcode"])
def test_universe_names_of_letters_digits_spaces_hyphens_stops_and_backslashes_pass(name):
    validated = _validate_args(universes)
    assert validated(name, name, [name, name, 7]) == (name, name, [name, name, 7])


def test_the_log_base_must_be_positive_only_for_log():
    def log(self, base=math.e):
        return base

    def scale(self, base=1):
        return base

    validated_log = _validate_args(log)
    assert validated_log(None) == math.e
    assert validated_log(None, 0.5) == 0.5
    for bad in (0, -2, -0.0):
        with pytest.raises(Exception) as raised:
            validated_log(None, bad)
        assert type(raised.value) is Exception
        assert raised.value.args == ("base condition error",)
    assert _validate_args(scale)(None, -3) == -3


def test_unknown_keywords_and_surplus_values_reach_the_callable_unexamined():
    def op(frequency: str = None):
        return frequency

    validated = _validate_args(op)
    for call in (lambda f: f(frequency="D", bogus=object()), lambda f: f("D", "surplus")):
        with pytest.raises(TypeError) as raised:
            call(validated)
        with pytest.raises(TypeError) as reference:
            call(op)
        assert str(raised.value) == str(reference.value)

    def loose(a: int, *rest, **extra):
        return rest, extra

    assert _validate_args(loose)(1, "x", 2, bogus=3) == (("x", 2), {"bogus": 3})


def test_the_decorated_callable_keeps_its_identity_and_signature():
    def op(self, frequency: str = "D", *, flag: bool = False) -> int:
        """Resample."""
        return 1

    op.extra = "kept"
    validated = _validate_args(op)
    assert validated.__wrapped__ is op
    for attr in ("__name__", "__qualname__", "__doc__", "__module__", "__annotations__"):
        assert getattr(validated, attr) == getattr(op, attr)
    assert validated.extra == "kept"
    assert inspect.signature(validated) == inspect.signature(op)
    assert type(validated) is type(_validate_args)
    assert validated(None) == 1



def test_wraps_is_looked_up_when_the_decorator_runs(monkeypatch):
    def op(x):
        return x

    monkeypatch.setattr(validate_utils, "wraps", lambda function: lambda checker: checker)
    bare = _validate_args(op)
    assert bare.__qualname__ == "_validate_args.<locals>.type_checker"
    assert bare.__module__ == "vemto._utils.validate_utils"
    assert not hasattr(bare, "__wrapped__")
    assert bare(3) == 3


def test_works_on_the_packages_own_functions():
    validated = _validate_args(_find_file_path)
    assert inspect.signature(validated) == inspect.signature(_find_file_path)
    with pytest.raises(TypeError) as raised:
        validated(5)
    assert str(raised.value) == "Type of file_name is <class 'int'> and not <class 'str'>"


def test_the_signature_is_read_on_every_call():
    def op(frequency=None):
        return frequency

    def other(rank_method=None):
        pass

    validated = _validate_args(op)
    assert validated("D") is FrequencyType.CALENDAR_DAY
    op.__signature__ = inspect.signature(other)
    assert validated("dense") is RankType.DENSE


def test_the_function_s_result_and_exceptions_pass_through():
    sentinel = object()

    class Refused(Exception):
        pass

    def ok():
        return sentinel

    def refuses():
        raise Refused("no")

    assert _validate_args(ok)() is sentinel
    with pytest.raises(Refused, match="^no$"):
        _validate_args(refuses)()


def test_a_chain_of_package_functions_honours_changed_wrapped_and_signature(restore_sys_path):
    import inspect

    from vemto._utils.auth_utils import _find_file_path

    inner = _validate_args(_find_file_path)          # a Function wrapping a Function
    outer = _validate_args(inner)
    with pytest.raises(TypeError, match="^Type of file_name is <class 'int'> and not <class 'str'>$"):
        outer(5)

    def replacement(count: int):
        return count

    inner.__wrapped__ = replacement  # outer now checks against the replacement's parameters
    with pytest.raises(TypeError, match="^Type of count is <class 'str'> and not <class 'int'>$"):
        outer("7")
    with pytest.raises(TypeError, match="^Type of file_name is"):  # inner still checks its own function
        outer(7)

    inner.__signature__ = inspect.Signature(
        [inspect.Parameter("label", inspect.Parameter.POSITIONAL_OR_KEYWORD, annotation=bytes)])
    with pytest.raises(TypeError, match="^Type of label is <class 'int'> and not <class 'bytes'>$"):
        outer(7)
    with pytest.raises(TypeError, match="^Type of file_name is"):
        outer(b"x")


@pytest.mark.parametrize("change, call, message", [
    (lambda ann, fn, mp: mp.setitem(ann, "frequency", int), lambda a: a.resample("M"),
     "Type of frequency is <class 'str'> and not <class 'int'>"),
    (lambda ann, fn, mp: mp.setattr(fn, "__annotations__", {"lookback": str}), lambda a: a.resample("M", 5),
     "Type of lookback is <class 'int'> and not <class 'str'>"),
    (lambda ann, fn, mp: mp.delitem(ann, "frequency"), lambda a: a.resample(5), None),
])
def test_changed_annotations_of_a_package_function_count_from_the_next_call(monkeypatch, change, call, message):
    from vemto._common.const import VemtoComponentType
    from vemto._vemtocomponent.vemtocomponent import _VemtoComponent

    a = _VemtoComponent(component_type=VemtoComponentType.DATA_COMPONENT, component_name="Close",
                        component_args={}, children=[])
    a.resample("M")
    with pytest.raises(TypeError):
        a.resample(5)
    innermost = inspect.unwrap(_VemtoComponent.resample)
    change(innermost.__annotations__, innermost, monkeypatch)
    if message is None:
        with pytest.raises(ValueError):  # past the annotation: the frequency lookup refuses 5
            call(a)
    else:
        with pytest.raises(TypeError) as raised:
            call(a)
        assert str(raised.value) == message
    monkeypatch.undo()
    a.resample("M")


def test_annotations_changed_while_the_plan_reads_them_are_read_again(monkeypatch):
    # A non-text key sharing a parameter's hash runs its __eq__ during the lookup of that parameter;
    # here it drops an annotation already read, which must not be trusted afterwards.
    from vemto._common.const import VemtoComponentType
    from vemto._vemtocomponent.vemtocomponent import _VemtoComponent

    class OnlyText:
        def __subclasscheck__(self, cls):
            return cls is str

    annotations = {}

    class Dropper:
        fired = False

        def __hash__(self):
            return hash("lookback")

        def __eq__(self, other):
            if not Dropper.fired:
                Dropper.fired = True
                annotations.pop("frequency", None)
            return False

    annotations[Dropper()] = None
    annotations["frequency"] = OnlyText()  # held by the dict alone
    innermost = inspect.unwrap(_VemtoComponent.resample)
    monkeypatch.setattr(innermost, "__annotations__", annotations)
    a = _VemtoComponent(component_type=VemtoComponentType.DATA_COMPONENT, component_name="Close",
                        component_args={}, children=[])
    a.resample("M")
    assert "frequency" not in annotations
    with pytest.raises(ValueError):  # no annotation left: the frequency lookup refuses 5
        a.resample(5)


def test_a_signature_given_later_to_a_function_with_attributes_counts_from_the_next_call(monkeypatch):
    monkeypatch.setattr(_find_file_path, "marker", 1, raising=False)  # its __dict__ exists before the change
    validated = _validate_args(_find_file_path)
    with pytest.raises(TypeError, match="^Type of file_name is <class 'int'> and not <class 'str'>$"):
        validated(5)
    _find_file_path.__signature__ = inspect.Signature(
        [inspect.Parameter("label", inspect.Parameter.POSITIONAL_OR_KEYWORD, annotation=bytes)])
    try:
        with pytest.raises(TypeError, match="^Type of label is <class 'int'> and not <class 'bytes'>$"):
            validated(7)
    finally:
        del _find_file_path.__signature__
    with pytest.raises(TypeError, match="^Type of file_name is"):
        validated(7)
