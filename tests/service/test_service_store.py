"""The store under concurrent requests: every lookup sees it before or after a save, never during."""
import sys
import threading
import time

import pytest
from service.store import ServiceError, Store, configured_users


@pytest.fixture
def fast_switching():
    # threads change hands every few bytecodes, so a scan that is not protected meets a save midway
    before = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(before)


def test_lookups_and_listings_run_clean_beside_saves_and_deletes(fast_switching):
    store = Store(users=configured_users({}))
    shelf = store.universes
    for i in range(300):
        shelf.put("demo", f"kept {i}", [])
    shelf.share("demo", "kept 0", "analyst", False, store.users)
    errors, stop = [], threading.Event()

    def guarded(step):
        def run():
            while not stop.is_set():
                try:
                    step()
                except ServiceError:
                    pass  # a refusal is an answer; anything else is a fault
                except Exception as exc:  # noqa: BLE001 - collected for the assertion
                    errors.append(exc)
                    return
        return run

    counter = iter(range(10 ** 9))

    def save_and_delete():
        i = next(counter)
        shelf.put("demo", f"new {i}", [])
        shelf.share("demo", f"new {i}", "analyst", i % 2 == 0, store.users)
        if i % 3:
            shelf.delete("demo", f"new {i}")

    def look_up():
        assert shelf.find("analyst", "kept 0")["owner"] == "demo"
        assert shelf.find("analyst", "never saved") is None
        shelf.owned("demo")
        for obj in shelf.shared_with("analyst"):
            sorted(obj["shares"])

    threads = [threading.Thread(target=guarded(save_and_delete))] + \
        [threading.Thread(target=guarded(look_up)) for _ in range(3)]
    for t in threads:
        t.start()
    time.sleep(1.5)
    stop.set()
    for t in threads:
        t.join(30)
    assert errors == []
