"""The Flask application: an app factory joining one blueprint per family of endpoints.

The store, the data set and the universes built on them are reached through
the app (`app.extensions`); every route but the login passes the
authentication hook first.
"""
import logging

from flask import Flask, request
from werkzeug.exceptions import HTTPException

from . import auth, catalogues, jobs, queries, records, universes
from .data import get_dataset
from .store import ServiceError, Store

log = logging.getLogger("vemto.service")
BLUEPRINTS = (auth.bp, records.bp, queries.bp, jobs.bp, universes.bp, catalogues.bp)


def create_app(store=None, dataset=None):
    app = Flask("vemto_service")
    # members in the order the service builds them (Flask 2.2 moved the setting onto a provider)
    if hasattr(app, "json"):
        app.json.sort_keys = False
    else:
        app.config["JSON_SORT_KEYS"] = False
    store = store or Store()
    dataset = dataset or get_dataset()
    app.extensions.update(vemto_store=store, vemto_dataset=dataset,
                          vemto_universes=universes.Universes(store, dataset))
    for bp in BLUEPRINTS:
        app.register_blueprint(bp)
    app.register_error_handler(ServiceError, lambda exc: ({"detail": exc.detail}, exc.status))
    app.register_error_handler(HTTPException, lambda exc: ({"detail": exc.description or exc.name}, exc.code))
    app.register_error_handler(Exception, internal_error)
    return app


def internal_error(exc):
    log.exception("unexpected failure in %s %s", request.method, request.path)
    return {"detail": f"internal error ({type(exc).__name__})"}, 500
