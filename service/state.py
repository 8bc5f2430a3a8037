"""The app's state as the routes reach it: the store, the data set and universes, the caller."""
from flask import current_app, g


def store():
    return current_app.extensions["vemto_store"]


def dataset():
    return current_app.extensions["vemto_dataset"]


def universes():
    return current_app.extensions["vemto_universes"]


def user():
    """The caller, set by the authentication hook before any route runs."""
    return g.user
