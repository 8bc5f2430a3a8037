"""Stand-in for the vemto data service: a small Flask application over synthetic data.

Start it with `python3 -m service`; use it in process with `service.inprocess.attach`.
"""
from .app import create_app

__all__ = ["create_app"]
