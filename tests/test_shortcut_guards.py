"""Shortcuts while Python code runs inside them: what they read stays alive, and a value whose own hash or
equality is Python code meets that code as often as the general path would make it run."""
import numbers

import pytest

from vemto._common.const import FrequencyType, VemtoComponentType
from vemto._vemtocomponent.vemtocomponent import _VemtoComponent

ALLOCATIONS = 200


def leaf():
    return _VemtoComponent(component_type=VemtoComponentType.DATA_COMPONENT, component_name="Close",
                           component_args={}, children=[])


def drop_the_map_once(enum, spent):
    """Rebinds the enum's value map to a copy (freeing the one a lookup is reading), then makes dicts that a
    freed map's memory would be reused for; only the first time."""
    if spent:
        return
    spent.append(True)
    type.__setattr__(enum, "_value2member_map_", dict(enum._value2member_map_))
    spent.extend({"M": "HIJACKED", "QQ": "HIJACKED"} for _ in range(ALLOCATIONS))


@pytest.fixture
def own_value_map(monkeypatch):
    """FrequencyType's value map, restored after the test whatever the test rebinds it to; the class holds
    the only reference to the map in use."""
    monkeypatch.setattr(FrequencyType, "_value2member_map_", dict(FrequencyType._value2member_map_))


def frequency_of(value):
    return leaf().resample(value)._query["component_args"]["frequency"]


def test_a_value_whose_equality_drops_the_enum_map_gets_the_member(own_value_map):
    spent = []

    class Code(str):
        __hash__ = lambda self: hash("M")

        def __eq__(self, other):
            drop_the_map_once(FrequencyType, spent)
            return str.__eq__(self, other)

    assert frequency_of(Code("M")) is FrequencyType.MONTH_END
    spent.clear()
    assert FrequencyType(Code("M")) is FrequencyType.MONTH_END


def test_a_stored_key_whose_equality_drops_the_enum_map_gives_its_member(own_value_map):
    spent = []

    class Key:
        def __hash__(self):
            return hash("QQ")

        def __eq__(self, other):
            drop_the_map_once(FrequencyType, spent)
            return other == "QQ"

    FrequencyType._value2member_map_[Key()] = FrequencyType.QUARTER_END
    assert frequency_of("QQ") is FrequencyType.QUARTER_END
    spent.clear()
    assert FrequencyType("QQ") is FrequencyType.QUARTER_END


@pytest.mark.parametrize("text", ["M", "no such code"])
def test_a_value_with_its_own_hash_and_equality_runs_them_as_the_enum_call_does(text):
    seen = []

    class Code(str):
        def __hash__(self):
            seen.append("hash")
            return str.__hash__(self)

        def __eq__(self, other):
            seen.append("eq")
            return str.__eq__(self, other)

    def outcome(convert):
        seen.clear()
        try:
            result = convert(Code(text))
        except Exception as exc:
            result = (type(exc), str(exc))
        return result, list(seen)

    ours = outcome(frequency_of)
    theirs = outcome(FrequencyType)
    assert ours == theirs


# --- isinstance with numbers.Real, as the node operators ask it -----------------------------------------

def sum_of(operand):
    """What `leaf + operand` makes: the node's operator, or the TypeError of an operand that is no number."""
    try:
        return (leaf() + operand)._query["component_name"]
    except TypeError as exc:
        return "TypeError: " + str(exc).partition(":")[0]


@pytest.fixture
def collected():
    """Classes a test registers with or places below numbers.Real leave its registry and subclasses after it."""
    import gc
    yield
    gc.collect()
    numbers.Real._abc_caches_clear()


def test_a_class_registered_as_real_while_reals_own_check_runs_is_a_number_afterwards(collected):
    class Num:
        pass

    registered = []

    class CheckThatRegisters(type):
        def __subclasscheck__(cls, sub):
            if sub is Num and not registered:
                registered.append(Num)
                numbers.Real.register(Num)  # while numbers.Real's check asks its registry
            return False

    numbers.Real.register(CheckThatRegisters("Registered", (), {}))
    first = sum_of(Num())
    assert isinstance(Num(), numbers.Real)
    assert sum_of(Num()) == "__add__"
    assert first == "TypeError: unsupported operand type(s) for +"  # the check that ran across the change


def test_a_new_abc_below_real_that_claims_a_class_makes_it_a_number_once_reals_caches_are_cleared(collected):
    class Num:
        pass

    assert sum_of(Num()) == sum_of(Num()) == "TypeError: unsupported operand type(s) for +"

    class Claims(numbers.Real):
        @classmethod
        def __subclasshook__(cls, sub):
            return True if sub is Num else NotImplemented

    numbers.Real._abc_caches_clear()
    assert isinstance(Num(), numbers.Real)
    assert sum_of(Num()) == "__add__"


def answer_changed_by_the_metaclass(Num):
    answer = []

    class Checks(type):
        def __subclasscheck__(cls, sub):
            return bool(answer) and sub is Num

    numbers.Real.register(Checks("Registered", (), {}))
    return lambda: answer.append(True)


def answer_changed_below_a_registered_abc(Num):
    import abc

    class Registered(abc.ABC):
        pass

    numbers.Real.register(Registered)
    kept = []

    def claim():
        kept.append(type(Registered)("Claims", (Registered,), {
            "__subclasshook__": classmethod(lambda cls, sub: True if sub is Num else NotImplemented)}))
        Registered._abc_caches_clear()
    return claim


@pytest.mark.parametrize("registered", [answer_changed_by_the_metaclass, answer_changed_below_a_registered_abc],
                         ids=["own metaclass check", "registered ABC"])
def test_a_class_registered_with_real_that_changes_its_answer_is_asked_again(collected, registered):
    class Num:
        pass

    change = registered(Num)
    assert sum_of(Num()) == sum_of(Num()) == "TypeError: unsupported operand type(s) for +"
    change()
    numbers.Real._abc_caches_clear()
    assert isinstance(Num(), numbers.Real)
    assert sum_of(Num()) == "__add__"
