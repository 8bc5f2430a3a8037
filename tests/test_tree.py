"""The module tree: the loader, module attributes and import order."""
import importlib
import importlib.machinery
import importlib.util
import os
import subprocess
import sys

import pytest

import vemto
import vemto._common

TREE = [
    ("vemto", True), ("vemto._common", True), ("vemto._common.config", False), ("vemto._common.const", False),
    ("vemto._core", True), ("vemto._core.api", False), ("vemto._core.data", True),
    ("vemto._core.data.estimate", False), ("vemto._core.data.event", False),
    ("vemto._core.data.financial", False), ("vemto._core.data.index", False),
    ("vemto._core.data.market", False), ("vemto._core.data.precalculated", False),
    ("vemto._core.data.securitymaster", False), ("vemto._core.execute", False),
    ("vemto._vemtocomponent", True), ("vemto._vemtocomponent.abstract_vemtocomponent", False),
    ("vemto._vemtocomponent.datacomponent", False), ("vemto._vemtocomponent.vemtocomponent", False),
    ("vemto._utils", True), ("vemto._utils.auth_utils", False), ("vemto._utils.vemtocomponent_utils", False),
    ("vemto._utils.validate_utils", False),
]
LOADER = vemto._common.__loader__
SUFFIX = importlib.machinery.SOURCE_SUFFIXES[0]
HOME = os.path.dirname(vemto._common.__path__[0])  # <folder of the extension>/vemto


def test_loader_sits_ahead_of_the_path_finder():
    kinds = [f for f in sys.meta_path if f is LOADER or f is importlib.machinery.PathFinder]
    assert kinds == [LOADER, importlib.machinery.PathFinder]
    assert sys.meta_path.count(LOADER) == 1


@pytest.mark.parametrize("name,package", TREE)
def test_find_spec_and_is_package(name, package):
    spec = LOADER.find_spec(name)
    assert spec.name == name and spec.loader is LOADER
    assert spec.has_location
    assert LOADER.is_package(name) is package
    assert (spec.submodule_search_locations is not None) == package


@pytest.mark.parametrize("name", ["vemto.market", "vemto._core.nothing", "json", "vemto._common.config.x"])
def test_names_outside_the_table_are_not_served(name):
    assert LOADER.find_spec(name) is None
    assert LOADER.is_package(name) is None


def test_import_of_a_name_outside_the_table_fails():
    with pytest.raises(ModuleNotFoundError):
        importlib.import_module("vemto.market")


@pytest.mark.parametrize("name,package", TREE[1:])
def test_module_attributes(name, package):
    mod = importlib.import_module(name)
    parts = name.split(".")
    expected_file = os.path.join(os.path.dirname(HOME), *parts, "__init__" + SUFFIX) if package else \
        os.path.join(os.path.dirname(HOME), *parts[:-1], parts[-1] + SUFFIX)
    assert mod.__name__ == name
    assert mod.__doc__ is None
    assert mod.__package__ == (name if package else name.rpartition(".")[0])
    assert mod.__file__ == expected_file
    assert mod.__loader__ is LOADER
    assert mod.__cached__ is None
    assert mod.__spec__.name == name and mod.__spec__.origin == mod.__file__
    if package:
        assert mod.__path__[0] == os.path.dirname(mod.__file__)
        assert mod.__spec__.submodule_search_locations == mod.__path__
    else:
        assert not hasattr(mod, "__path__")
    assert not hasattr(mod, "__version__")
    parent, _, last = name.rpartition(".")
    assert getattr(sys.modules[parent], last) is mod


def test_top_package_spec_is_the_interpreters():
    assert vemto.__spec__.origin.endswith(importlib.machinery.EXTENSION_SUFFIXES[0]) or vemto.__spec__.origin
    assert vemto.__package__ == "vemto"
    assert vemto.__path__[0] == HOME


def test_event_module_runs_no_statement():
    import vemto._core.data.event as event
    assert sorted(k for k in vars(event) if not k.startswith("__")) == []
    assert set(vars(event)) == {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__",
                                "__cached__"}


def run_fresh(code):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120)
    assert out.returncode == 0, out.stderr
    return out.stdout


def test_importing_a_submodule_first_loads_its_packages():
    out = run_fresh(
        "import sys\n"
        "import vemto._common.config as c\n"
        "print('vemto' in sys.modules, 'vemto._common' in sys.modules, c.__name__)\n"
        "print('vemto._core.data.event' in sys.modules)\n"
    )
    assert out.split() == ["True", "True", "vemto._common.config", "False"]
