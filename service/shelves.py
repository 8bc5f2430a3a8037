"""Route steps that the families of named objects share: sharing and deleting on a shelf."""
from .params import arg, flag
from .replies import message
from .state import store, user


def share(shelf, param, title, writable_default=None):
    """Share the caller's object named by `param` with the user named by `username`."""
    name, target = arg(param, True), arg("username", True)
    writable = flag("writable", writable_default)
    shelf.share(user(), name, target, writable, store().users)
    return message(f"{title} '{name}' shared with '{target}' ({'writable' if writable else 'read-only'}).")


def delete(shelf, param, title):
    name = arg(param, required=True)
    shelf.delete(user(), name)
    return message(f"{title} '{name}' deleted.")
