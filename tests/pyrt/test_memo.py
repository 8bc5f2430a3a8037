"""Every runtime cache used while another thread changes what it depends on."""
import abc
import inspect
import os
import sys
import types

from .defs import E, make_def_like


def test_caches_hold_under_threads_that_change_what_they_depend_on(probe):
    """Readers use every runtime cache while one thread keeps changing what the caches depend on; once it
    stops, every answer is Python's. Longer with PYRT_STRESS_SECONDS (e.g. under ./dev test --sanitize)."""
    import threading
    import time

    from vemto._common.const import VemtoComponentType
    from vemto._vemtocomponent.vemtocomponent import _VemtoComponent

    seconds = float(os.environ.get("PYRT_STRESS_SECONDS", "0.5"))
    fn = probe.echo("f", [("a", "p", int), ("b", "p", E, 1)])

    class A(abc.ABC):
        pass

    class C:
        pass

    class K:
        pass

    Root = type("Root", (), {"greet": lambda self: "root"})
    Mid = probe.make_class(types.ModuleType("m"), "Mid", [Root])
    holder = type("Holder", (), {"x": K()})
    ns = {"__name__": "m", "g": 0}
    read_g = probe.global_reader(ns, "g")

    def node(name):
        return _VemtoComponent(component_type=VemtoComponentType.DATA_COMPONENT, component_name=name,
                               component_args={}, children=[])

    a, b = node("a"), node("b")
    stop = threading.Event()
    errors = []

    def reader():
        try:
            while not stop.is_set():
                inspect.signature(fn)
                probe.isinstance(C(), A)
                probe.getattr(holder, "x")
                Mid().call_super("greet")
                read_g()
                (a + b).n_periods_mean(3)
                a.round(2)
        except Exception as exc:  # noqa: BLE001 - reported below
            errors.append(exc)

    def mutator():
        i = 0
        while not stop.is_set():
            i += 1
            fn.__annotations__ = {"a": (int, str)[i % 2]}
            fn.__annotations__["b"] = (float, bytes)[i % 2]
            if i % 2:
                A.register(C)
            else:
                A._abc_registry_clear()
                A._abc_caches_clear()
            if i % 2:
                K.__get__ = lambda self, obj, cls: "got"
            else:
                del K.__get__
            Root.greet = (lambda self: "one") if i % 2 else (lambda self: "two")
            ns["g"] = i

    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    threads = [threading.Thread(target=reader) for _ in range(4)] + [threading.Thread(target=mutator)]
    try:
        for t in threads:
            t.start()
        time.sleep(seconds)
    finally:
        stop.set()
        for t in threads:
            t.join()
        sys.setswitchinterval(old)
    assert errors == []

    def settled():
        python = make_def_like(annotated_like)
        python.__annotations__ = dict(fn.__annotations__)
        assert str(inspect.signature(fn)) == str(inspect.signature(python))
        assert probe.isinstance(C(), A) == isinstance(C(), A)
        assert probe.getattr(holder, "x") == holder.x
        assert Mid().call_super("greet") == Root().greet()
        assert read_g() == ns["g"]
    settled()
    fn.__annotations__["a"] = complex
    A.register(C)
    K.__get__ = lambda self, obj, cls: "last"
    settled()


def annotated_like(a, b=1):
    pass
