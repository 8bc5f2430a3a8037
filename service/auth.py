"""Authentication: the login route, and the hook that admits every other request by its bearer token."""
from flask import Blueprint, g, request

from .store import ServiceError
from .json_limits import json_body
from .state import store

bp = Blueprint("auth", __name__)
PUBLIC_PATHS = {"/auth/login"}


@bp.route("/auth/login", methods=["POST"])
def login():
    body = json_body()
    if not isinstance(body, dict) or not isinstance(body.get("username"), str) \
            or not isinstance(body.get("password"), str):
        raise ServiceError("login needs 'username' and 'password' texts", 422)
    token = store().login(body["username"], body["password"])
    return {"access_token": token, "token_type": "bearer"}


@bp.before_app_request
def authenticate():
    if request.path in PUBLIC_PATHS:
        return None
    header = request.headers.get("Authorization", "")
    scheme, _, token = header.partition(" ")
    if scheme != "Bearer" or not token:
        raise ServiceError("Not authenticated: send 'Authorization: Bearer <token>'", 401)
    user = store().user_for(token)
    if user is None:
        raise ServiceError("Invalid or unknown token", 401)
    g.user = user
    return None
