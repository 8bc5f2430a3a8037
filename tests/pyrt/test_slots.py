"""Parameter lists declared once as slots, and the qualified names of closures."""
import inspect
import os
import subprocess
import sys

import pytest


def test_a_list_built_from_its_slots_binds_and_reads_by_name(probe):
    fn = probe.slotted([0, 1, 2])
    assert list(inspect.signature(fn).parameters) == ["first", "second", "third"]
    assert fn(1, third=3, second=2) == (1, 2, 3)


@pytest.mark.parametrize(
    "order, text",
    [
        ([1, 0, 2], "parameter 'second' of slotted() is listed at 0 of 3, its slot is 1 of 3"),
        ([0, 1], "parameter 'first' of slotted() is listed at 0 of 2, its slot is 0 of 3"),
        ([0, 1, -1], "parameter 'third' of slotted() is not of the same slot list as the others"),
        ([0, 1, -2], "parameter 'third' of slotted() is not of the same slot list as the others"),
    ],
)
def test_a_list_out_of_its_slots_order_is_refused(probe, order, text):
    with pytest.raises(SystemError) as caught:
        probe.slotted(order)
    assert str(caught.value) == text


def test_the_checked_build_stops_a_body_that_reads_another_lists_slot(probe):
    if not probe.checked_frames:
        pytest.skip("frame reads are checked in the sanitizer build")
    folder = os.path.dirname(probe.__file__)
    code = f"import sys; sys.path.insert(0, {folder!r}); import pyrt_probe; pyrt_probe.misread()(1, 2, 3)"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert done.returncode != 0
    assert "pyrt: misread read slot 1 of (second, third); its parameters are 3, declared as (first, second, third)" in done.stderr


def test_a_closure_is_named_after_its_function_as_created(probe):
    outer = probe.closure_maker("Holder.outer")
    assert outer().__qualname__ == "Holder.outer.<locals>.inner"
    # As the compiler's names do, the closure keeps the name the function had when it was made.
    outer.__qualname__ = "renamed"
    assert outer().__qualname__ == "Holder.outer.<locals>.inner"
