"""Serve intercepted requests from the Flask app, for tests without a network.

    with responses.RequestsMock() as rsps:
        attach(rsps)
        requests.get("https://localhost:443/packagelist", headers=...)
"""
import re
import urllib.parse

from .app import create_app

VERBS = ("GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS")


def attach(rsps, app=None, base="https://localhost:443"):
    """Register callbacks on `rsps` that hand every request under `base` to `app`.

    Returns the app (a new one with a fresh store when none is given).
    """
    app = app or create_app()
    client = app.test_client()
    base = base.rstrip("/")
    pattern = re.compile(re.escape(base) + r"(?:[/?].*)?$")

    def forward(request):
        parts = urllib.parse.urlsplit(request.url)
        body = request.body
        if isinstance(body, str):
            body = body.encode("utf-8")
        headers = {k: v for k, v in request.headers.items() if k.lower() != "content-length"}
        # the path stays percent-encoded and the query string raw, as on the wire
        resp = client.open(parts.path or "/", method=request.method, query_string=parts.query,
                           data=body or b"", headers=headers)
        out = {k: v for k, v in resp.headers.items() if k.lower() not in ("content-length",)}
        return resp.status_code, out, resp.get_data()

    for verb in VERBS:
        rsps.add_callback(verb, pattern, callback=forward, content_type=None)
    return app
