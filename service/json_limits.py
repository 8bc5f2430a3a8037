"""JSON bodies within the nesting limit, the query tree's depth limit, and the names of JSON kinds for error texts."""
import json

from flask import request

from .store import ServiceError

# the deepest query tree the evaluator takes, in levels of nodes
MAX_DEPTH = 200
# a query tree of the evaluator's greatest depth nests about twice as deep, one object and one list a level
MAX_NESTING = 2 * MAX_DEPTH + 16


def json_body():
    return parse_json(request.get_data(as_text=True), "request body")


def parse_json(text, what):
    """Decoded JSON text, refused when it is not JSON or nests past MAX_NESTING."""
    try:
        value = json.loads(text)
    except RecursionError:
        value = None
        deep = True
    except ValueError as exc:
        raise ServiceError(f"{what} is not JSON: {exc}") from None
    else:
        deep = nesting(value) > MAX_NESTING
    if deep:
        raise ServiceError(f"{what} nests lists and objects deeper than {MAX_NESTING} levels")
    return value


def nesting(value):
    """How deeply lists and objects nest in a decoded JSON value; walked without recursion."""
    deepest, stack = 0, [(value, 1)]
    while stack:
        item, depth = stack.pop()
        if isinstance(item, dict):
            item = item.values()
        elif not isinstance(item, list):
            continue
        deepest = max(deepest, depth)
        stack.extend((child, depth + 1) for child in item if isinstance(child, (list, dict)))
    return deepest


def json_kind(value):
    """The JSON name of a decoded value's type, for error texts."""
    for kind, name in ((bool, "a boolean"), (str, "a text"), (int, "a number"), (float, "a number"),
                       (list, "a list"), (dict, "an object")):
        if isinstance(value, kind):
            return name
    return "null"


def single_item_list(body, what):
    if not isinstance(body, list) or len(body) != 1:
        raise ServiceError(f"request body must be a JSON list holding one {what}")
    return body[0]
