"""In-memory state: users, tokens, database records, data queries, universes, jobs.

Nothing is written to disk; a restart begins from the demo users and the
predefined universes again.
"""
import datetime as dt
import hashlib
import hmac
import os
import secrets
import threading

# user name -> (environment variable holding the password, default password)
DEMO_USERS = {
    "demo": ("VEMTO_SERVICE_DEMO_PASSWORD", "vemto-demo"),
    "analyst": ("VEMTO_SERVICE_ANALYST_PASSWORD", "vemto-analyst"),
}
DBINFO_FIELDS = ("dbname", "host", "port", "db", "dbusername", "dbpassword",
                 "dialect", "vendor", "priority")
SYSTEM = "system"  # owner shown for the predefined, read-only universes


class ServiceError(Exception):
    """A refusal that becomes an error reply with `detail`."""

    def __init__(self, detail, status=400):
        super().__init__(detail)
        self.detail = detail
        self.status = status


def sha512_hex(text):
    return hashlib.sha512(text.encode("utf-8")).hexdigest()


def now():
    return dt.datetime.now(dt.timezone.utc).replace(microsecond=0)


def configured_users(environ=None):
    """User name -> SHA-512 hex digest of the password from the settings."""
    environ = os.environ if environ is None else environ
    return {name: sha512_hex(environ.get(var, default)) for name, (var, default) in DEMO_USERS.items()}


class Shelf:
    """Named objects of one kind, each owned by a user and possibly shared.

    A name is looked up for a user in this order: the user's own object, a
    predefined one (owner SYSTEM), then one shared with the user. Every
    method holds the store's lock, so a lookup or listing sees the shelf
    before or after a change, never during one; listings hand out copies.
    """

    def __init__(self, kind, lock=None):
        self.kind = kind
        self.lock = lock or threading.RLock()
        self.objects = {}  # (owner, name) -> record

    def find(self, user, name):
        with self.lock:
            for key in ((user, name), (SYSTEM, name)):
                if key in self.objects:
                    return self.objects[key]
            shared = [o for (_, n), o in self.objects.items() if n == name and user in o["shares"]]
        if len(shared) > 1:
            owners = ", ".join(sorted(o["owner"] for o in shared))
            raise ServiceError(f"{self.kind} '{name}' is shared with you by several users ({owners})", 409)
        return shared[0] if shared else None

    def get(self, user, name):
        obj = self.find(user, name)
        if obj is None:
            raise ServiceError(f"{self.kind} '{name}' not found", 404)
        return obj

    @staticmethod
    def writable(obj, user):
        return obj["owner"] == user or obj["shares"].get(user) is True

    def check_write(self, obj, user):
        if self.writable(obj, user):
            return
        if obj["owner"] == SYSTEM:
            raise ServiceError(f"{self.kind} '{obj['name']}' is predefined and read-only", 403)
        raise ServiceError(f"{self.kind} '{obj['name']}' of user '{obj['owner']}' is shared with you read-only", 403)

    def put(self, user, name, payload):
        """Create the user's own object, or replace the content of one they may write."""
        with self.lock:
            obj = self.find(user, name)
            if obj is None:
                stamp = now()
                obj = {"owner": user, "name": name, "shares": {}, "created": stamp, "updated": stamp,
                       "payload": payload}
                self.objects[(user, name)] = obj
                return obj, True
            self.check_write(obj, user)
            obj["payload"], obj["updated"] = payload, now()
            return obj, False

    def delete(self, user, name):
        with self.lock:
            obj = self.get(user, name)
            self.check_write(obj, user)
            del self.objects[(obj["owner"], obj["name"])]
            return obj

    def share(self, user, name, target, writable, users):
        with self.lock:
            obj = self.get(user, name)
            if obj["owner"] != user:
                raise ServiceError(f"only the owner can share {self.kind} '{name}'", 403)
            if target not in users:
                raise ServiceError(f"unknown user '{target}'", 404)
            if target == user:
                raise ServiceError(f"{self.kind} '{name}' is already yours: 'username' names its owner", 400)
            obj["shares"][target] = bool(writable)
            return obj

    def owned(self, user):
        return self._listing(lambda owner, obj: owner == user)

    def shared_with(self, user):
        return self._listing(lambda owner, obj: user in obj["shares"])

    def _listing(self, keep):
        # copies, with their own share tables, so the caller reads them after the lock is let go
        with self.lock:
            return [dict(o, shares=dict(o["shares"])) for (owner, _), o in sorted(self.objects.items())
                    if keep(owner, o)]


class Store:
    def __init__(self, users=None):
        self.lock = threading.RLock()
        self.users = configured_users() if users is None else dict(users)
        self._dummy = sha512_hex(secrets.token_hex(16))
        self.tokens = {}  # sha256 of token -> user name
        self.dbinfo = {name: {} for name in self.users}
        self.dataqueries = Shelf("data query", self.lock)
        self.universes = Shelf("universe", self.lock)
        self.jobs = []

    # -- authentication ---------------------------------------------------
    def login(self, username, password_digest):
        expected = self.users.get(username, self._dummy)
        given = password_digest.lower() if isinstance(password_digest, str) else ""
        # compare even for unknown users, so both refusals take the same path
        ok = hmac.compare_digest(given.encode("ascii", "replace"), expected.encode("ascii"))
        if not ok or username not in self.users:
            raise ServiceError("Incorrect username or password", 401)
        token = secrets.token_urlsafe(32)
        with self.lock:
            self.tokens[hashlib.sha256(token.encode()).hexdigest()] = username
        return token

    def user_for(self, token):
        return self.tokens.get(hashlib.sha256(token.encode()).hexdigest())

    # -- jobs ---------------------------------------------------------------
    def jobs_of(self, user):
        with self.lock:
            return [job for job in self.jobs if job["username"] == user]

    def add_job(self, user, tasktype, params, status, detail, submitted):
        with self.lock:
            job = {"jobid": len(self.jobs) + 1, "username": user, "tasktype": tasktype,
                   "status": status, "submitted": submitted, "finished": now(),
                   "universename": params.get("universename"),
                   "newuniversename": params.get("newuniversename"), "detail": detail}
            self.jobs.append(job)
            return job
