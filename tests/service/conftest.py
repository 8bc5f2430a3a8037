"""Fixtures for the data service's own tests: an app with a fresh store per test."""
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for path in (ROOT, HERE):
    if path not in sys.path:
        sys.path.insert(0, path)

from service.app import create_app  # noqa: E402
from service.data import get_dataset  # noqa: E402
from service.store import Store, configured_users  # noqa: E402
from service_helpers import login  # noqa: E402


@pytest.fixture(scope="session")
def dataset():
    return get_dataset()


@pytest.fixture
def app(dataset):
    # the documented default passwords, whatever the environment says
    return create_app(Store(users=configured_users({})), dataset)


@pytest.fixture
def client(app):
    return app.test_client()


@pytest.fixture
def demo(client):
    return login(client, "demo")


@pytest.fixture
def analyst(client):
    return login(client, "analyst")
