"""Threads building nodes and calling validated functions while another thread keeps changing what the
package's caches depend on: initialisers, annotations, a later __signature__, an ABC's answer. Every
result must be one that some state of the objects allows, and once the changes stop every answer must be
the settled one. VEMTO_STRESS_SECONDS lengthens the run (a fraction of a second by default)."""
import inspect
import os
import sys
import threading
import time
import types
from abc import ABC

import pytest

from vemto._common.const import OtherDataComponentType, VemtoComponentType
from vemto._utils.auth_utils import _find_file_path
from vemto._utils.validate_utils import _validate_args
from vemto._vemtocomponent import vemtocomponent as vc
from vemto._vemtocomponent.abstract_vemtocomponent import _AbstractVemtoComponent
from vemto._vemtocomponent.vemtocomponent import _VemtoComponent

SECONDS = float(os.environ.get("VEMTO_STRESS_SECONDS", "0.6"))
WORKERS = 3
DATA = VemtoComponentType.DATA_COMPONENT
FUNCTION = VemtoComponentType.FUNCTION_COMPONENT
VemtoValue = vars(vc)["__VemtoValue"]


def leaf(name):
    return _VemtoComponent(component_type=DATA, component_name=name, component_args={}, children=[])


def node_query(name, *children):
    return {"component_type": FUNCTION, "component_name": name, "component_args": {}, "children": list(children)}


def value_query(number):
    return {"component_type": DATA, "component_name": OtherDataComponentType.VEMTOVALUE,
            "component_args": {"data": number}, "children": []}


class Switch:
    """A number whose realness follows `Flipping.real`, as an ABC with its own hook answers it."""


class Flipping(ABC):
    real = True

    @classmethod
    def __subclasshook__(cls, other):
        if other in (int, float, bool):
            return True
        return other is Switch and cls.real or NotImplemented


def flip(real):
    Flipping.real = real
    Flipping._abc_caches_clear()


def forwarding(original, seen):
    def __init__(self, **kwargs):
        seen.append(1)
        original(self, **kwargs)
    return __init__


LABEL = inspect.Signature([inspect.Parameter("label", inspect.Parameter.POSITIONAL_OR_KEYWORD, annotation=bytes)])


def mutations(resample_fn):
    """Each step changes one thing a cache depends on and a later step puts it back."""
    seen = []
    value_init, node_init = VemtoValue.__init__, _VemtoComponent.__init__
    annotations = resample_fn.__annotations__

    def set_init(owner, init):
        def step():
            owner.__init__ = init
            owner.__init__  # the class gets its next version tag before the next node is made
        return step

    def set_frequency(kind):
        def step():
            resample_fn.__annotations__["frequency"] = kind
        return step

    def assign_annotations(ann):
        def step():
            resample_fn.__annotations__ = ann
        return step

    def set_signature():
        _find_file_path.__signature__ = LABEL

    def drop_signature():
        _find_file_path.__dict__.pop("__signature__", None)

    return [
        set_init(VemtoValue, forwarding(value_init, seen)), set_init(VemtoValue, value_init),
        set_init(_VemtoComponent, forwarding(node_init, seen)), set_init(_VemtoComponent, node_init),
        set_frequency(int), set_frequency(str),
        assign_annotations(dict(annotations, frequency=int)), assign_annotations(annotations),
        set_signature, drop_signature,
        lambda: flip(False), lambda: flip(True),
    ]


def work(stop, failures, a, b, path_checker):
    """Builds and calls until told to stop; any result no state allows is a failure."""
    rounds = 0
    try:
        while not stop.is_set():
            assert (a + b)._query == node_query("__add__", a._query, b._query)
            assert (a + 3)._query == node_query("__add__", a._query, value_query(3))
            assert (2.5 - a)._query == node_query("__rsub__", value_query(2.5), a._query)
            s = Switch()
            try:
                assert (a + s)._query == node_query("__add__", a._query, value_query(s))
            except TypeError as e:
                assert str(e).startswith("unsupported operand type(s) for +")
            try:
                node = a.resample("M")
                assert node._query["component_name"] == "resample"
            except TypeError as e:
                assert str(e) == "Type of frequency is <class 'str'> and not <class 'int'>"
            with pytest.raises(TypeError) as raised:
                path_checker(5)
            assert str(raised.value) in ("Type of file_name is <class 'int'> and not <class 'str'>",
                                         "Type of label is <class 'int'> and not <class 'bytes'>")
            rounds += 1
    except BaseException as e:  # handed to the test's own thread
        failures.append(e)
    return rounds


@pytest.fixture
def stressed(monkeypatch):
    """The objects the run changes, each put back afterwards."""
    resample_fn = inspect.unwrap(_VemtoComponent.resample)
    monkeypatch.setattr(vc, "numbers", types.SimpleNamespace(Real=Flipping))
    annotations = resample_fn.__annotations__
    original = dict(annotations)
    monkeypatch.setattr(resample_fn, "__annotations__", annotations)
    monkeypatch.setattr(VemtoValue, "__init__", VemtoValue.__init__)
    monkeypatch.setattr(_VemtoComponent, "__init__", _VemtoComponent.__init__)
    monkeypatch.setattr(_find_file_path, "marker", 1, raising=False)  # a __dict__ before the __signature__
    old_interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)  # thread switches between the steps, not only between whole calls
    yield resample_fn
    sys.setswitchinterval(old_interval)
    annotations.clear()  # the run may stop between an edit and the edit that undoes it
    annotations.update(original)
    _find_file_path.__dict__.pop("__signature__", None)
    flip(True)


def test_caches_give_a_state_s_answer_while_another_thread_changes_it(stressed):
    resample_fn = stressed
    a, b = leaf("Close"), leaf("Open")
    path_checker = _validate_args(_find_file_path)
    steps = mutations(resample_fn)
    stop, failures, counts = threading.Event(), [], []
    workers = [threading.Thread(target=lambda: counts.append(work(stop, failures, a, b, path_checker)))
               for _ in range(WORKERS)]
    for t in workers:
        t.start()
    deadline, changes = time.monotonic() + SECONDS, 0
    while time.monotonic() < deadline and not failures:
        steps[changes % len(steps)]()
        changes += 1
    stop.set()
    for t in workers:
        t.join()
    if failures:
        raise failures[0]
    assert len(counts) == WORKERS and all(counts) and changes >= len(steps)

    # Settled: the last state of each object is the one every answer now follows.
    flip(False)
    with pytest.raises(TypeError, match=r"^unsupported operand type\(s\) for \+"):
        a + Switch()
    flip(True)
    assert (a + Switch())._query["children"][1]["component_name"] == OtherDataComponentType.VEMTOVALUE
    resample_fn.__annotations__["frequency"] = int
    with pytest.raises(TypeError, match="^Type of frequency is <class 'str'> and not <class 'int'>$"):
        a.resample("M")
    resample_fn.__annotations__["frequency"] = str
    assert a.resample("M")._query["component_name"] == "resample"
    _find_file_path.__signature__ = LABEL
    with pytest.raises(TypeError, match="^Type of label is"):
        path_checker(5)
    del _find_file_path.__signature__
    with pytest.raises(TypeError, match="^Type of file_name is"):
        path_checker(5)
    seen = []
    VemtoValue.__init__ = forwarding(VemtoValue.__init__, seen)
    assert (a + 3)._query == node_query("__add__", a._query, value_query(3)) and seen == [1]
