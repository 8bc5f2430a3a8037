"""The service address settings."""
import vemto._common.config as config

ENDPOINTS = ["URL_SERVICE", "URL_UNIVERSE", "URL_INDEX", "URL_DATAITEM", "URL_FUNCTION", "URL_PACKAGE",
             "URL_LOGIN", "URL_DBINFO", "URL_UPDATE", "URL_DATAFUNCTION", "URL_STATUS", "URL_VALIDATE"]
PATHS = ["/service", "/universe", "/indexlist", "/dataitemlist", "/functionlist", "/packagelist",
         "/auth/login", "/dbinfo", "/update", "/datafunctionlist", "/status", "/validate"]


def test_names_and_values():
    assert config.__all__ == ["HEADERS"] + ENDPOINTS
    assert config.MODE == "KESTRAVO"
    assert config.KESTRAVOSERVER == "localhost"
    assert config.KESTRAVOPORT == "443" and type(config.KESTRAVOPORT) is str
    assert config.URL == "https://localhost:443"
    assert [getattr(config, n) for n in ENDPOINTS] == [config.URL + p for p in PATHS]
    assert config.HEADERS == {"Content-Type": "application/json; charset=utf-8"}


def test_star_import_takes_exactly_all():
    ns = {}
    exec("from vemto._common.config import *", ns)
    assert sorted(k for k in ns if k != "__builtins__") == sorted(config.__all__)


def test_module_order_of_names():
    names = [k for k in vars(config) if not k.startswith("__") or k == "__all__"]
    assert names == ["__all__", "MODE", "HEADERS", "KESTRAVOSERVER", "KESTRAVOPORT", "URL"] + ENDPOINTS
