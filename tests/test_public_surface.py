"""The package's public names, the api module and the order in which `import vemto` loads the tree."""
import importlib
import inspect
import json
import os
import subprocess
import sys

import pytest

import vemto
import vemto._core.api as api
import vemto._core.execute as execute

OPERATIONS = ["login", "get_dbinfo", "delete_dbinfo", "create_dbinfo", "update_dbinfo", "save_dataquery",
              "load_dataquery", "list_dataquery", "list_dataquery_shared", "share_dataquery", "delete_dataquery",
              "get_universe", "list_universe", "list_universe_shared", "delete_universe", "share_universe",
              "combine_universe", "list_index", "list_dataitem", "list_package", "get_sm_types", "list_jobs",
              "get_data", "screen"]
CATALOGUES = ["financial", "estimate", "market", "precalculated", "securitymaster", "index"]

LOAD_ORDER = [
    "vemto", "vemto._core", "vemto._core.api", "vemto._core.data", "vemto._core.execute", "vemto._common",
    "vemto._common.config", "vemto._common.const", "vemto._utils", "vemto._utils.vemtocomponent_utils",
    "vemto._utils.validate_utils", "vemto._utils.auth_utils", "vemto._vemtocomponent",
    "vemto._vemtocomponent.vemtocomponent", "vemto._vemtocomponent.abstract_vemtocomponent",
    "vemto._core.data.financial", "vemto._vemtocomponent.datacomponent", "vemto._core.data.estimate",
    "vemto._core.data.market", "vemto._core.data.precalculated", "vemto._core.data.securitymaster",
    "vemto._core.data.index",
]


def public(namespace):
    return [k for k in namespace if not k.startswith("_")]


def test_star_import_of_the_package_binds_the_24_operations_and_six_modules():
    ns = {}
    exec("from vemto import *", ns)
    assert [k for k in ns if k != "__builtins__"] == OPERATIONS + CATALOGUES
    assert public(vars(vemto)) == OPERATIONS + CATALOGUES


def test_api_gathers_the_public_names_without_a_list_of_its_own():
    assert public(vars(api)) == OPERATIONS + CATALOGUES
    assert not hasattr(api, "__all__") and api.__doc__ is None


@pytest.mark.parametrize("name", OPERATIONS)
def test_each_operation_is_the_service_clients_own_object(name):
    assert getattr(vemto, name) is getattr(execute, name) is getattr(api, name)


@pytest.mark.parametrize("name", CATALOGUES)
def test_each_catalogue_is_its_module(name):
    module = sys.modules["vemto._core.data." + name]
    assert getattr(vemto, name) is module is getattr(api, name)


def test_get_data_keeps_its_identity():
    assert vemto.get_data.__name__ == "get_data"
    assert list(inspect.signature(vemto.get_data).parameters) == ["obj", "startdate", "enddate", "universename",
                                                                  "shownid"]


@pytest.mark.parametrize("name", ["SMValueType", "FrequencyType", "TokenDoesNotExistError", "event", "HEADERS",
                                  "URL_SERVICE", "PACKAGE_NAME", "datacomponent", "requests", "pd", "json",
                                  "_validate_args", "_list_dataitem_index", "_save_index_as_universe"])
def test_enumerations_utilities_and_private_functions_are_not_package_names(name):
    assert not hasattr(vemto, name)


def test_hidden_names_stay_reachable_through_their_modules():
    assert vemto._common.const.FrequencyType.__name__ == "FrequencyType"
    assert vemto._utils.TokenDoesNotExistError.__name__ == "TokenDoesNotExistError"
    assert callable(vemto._core.execute._list_dataitem_index)


def test_catalogues_are_attributes_not_modules_of_the_package():
    from vemto import market
    assert market is sys.modules["vemto._core.data.market"]
    assert "vemto.market" not in sys.modules
    with pytest.raises(ModuleNotFoundError):
        importlib.import_module("vemto.market")


# A finder at the front of sys.meta_path that only records what is asked for.
OBSERVER = """
import json, sys
class Observer:
    seen = []
    @classmethod
    def find_spec(cls, name, path=None, target=None):
        if name == "vemto" or name.startswith("vemto."):
            cls.seen.append(name)
        return None
sys.meta_path.insert(0, Observer)
import vemto._common.const
loaded = list(Observer.seen)
event_loaded = "vemto._core.data.event" in sys.modules
import vemto._core.data.event as event
print(json.dumps([loaded, event_loaded, [k for k in vars(event) if not k.startswith("_")]]))
"""


def test_a_fresh_interpreter_loads_the_tree_in_order():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", OBSERVER], capture_output=True, text=True, env=env, timeout=120)
    assert out.returncode == 0, out.stderr
    loaded, event_loaded, event_names = json.loads(out.stdout.splitlines()[-1])
    assert loaded == LOAD_ORDER
    # Nothing imports the event module; by its full name it loads and has no public names.
    assert event_loaded is False and event_names == []
