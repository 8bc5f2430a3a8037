"""The token file: finding its folder along sys.path, writing the token, the missing-token error."""
import errno
import json
import os
import stat
import sys

import pytest
import requests

from vemto._utils.auth_utils import TokenDoesNotExistError, _create_token, _find_file_path


def reply(text):
    response = requests.models.Response()
    response.status_code = 200
    response._content = text.encode("utf-8")
    response.encoding = "utf-8"
    return response


def login_reply(token):
    return reply(json.dumps({"access_token": token, "token_type": "bearer"}))


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


@pytest.fixture
def places(tmp_path, monkeypatch, restore_sys_path):
    """Folders a, b (each holding k7t2), c (without) and a working directory w; sys.path holds only
    what the test puts there."""
    dirs = {}
    for name in "abcw":
        dirs[name] = tmp_path / name
        dirs[name].mkdir()
    for name in "ab":
        (dirs[name] / "k7t2").mkdir()
    monkeypatch.chdir(dirs["w"])
    sys.path[:] = []
    return {k: str(v) for k, v in dirs.items()}


def test_the_earliest_entry_of_sys_path_wins(places):
    sys.path[:] = [places["c"], places["b"], places["a"]]
    assert _find_file_path("k7t2") == places["b"] + "/k7t2"
    sys.path[:] = [places["a"], places["b"]]
    assert _find_file_path("k7t2") == places["a"] + "/k7t2"


def test_the_working_directory_is_searched_last(places):
    os.mkdir("k7t2")
    sys.path[:] = [places["c"]]
    assert _find_file_path("k7t2") == places["w"] + "/k7t2"
    assert sys.path == [places["c"], places["w"]]
    sys.path[:] = [places["c"], places["b"]]
    assert _find_file_path("k7t2") == places["b"] + "/k7t2"


def test_earlier_working_directories_stay_ahead_of_later_ones(places, monkeypatch):
    monkeypatch.chdir(places["a"])
    assert _find_file_path("k7t2") == places["a"] + "/k7t2"
    monkeypatch.chdir(places["b"])
    assert _find_file_path("k7t2") == places["a"] + "/k7t2"
    assert sys.path == [places["a"], places["b"]]


def test_sys_path_grows_at_most_once_per_distinct_directory(places, monkeypatch):
    sys.path[:] = [places["c"]]
    for _ in range(3):
        with pytest.raises(FileNotFoundError):
            _find_file_path("k7t2")
    assert sys.path == [places["c"], places["w"]]
    monkeypatch.chdir(places["a"])
    for _ in range(3):
        _find_file_path("k7t2")
    assert sys.path == [places["c"], places["w"], places["a"]]
    # Already on the path from the start: not added again, found at its place.
    sys.path[:] = [places["b"], places["a"]]
    assert _find_file_path("k7t2") == places["b"] + "/k7t2"
    assert sys.path == [places["b"], places["a"]]


def test_entries_are_joined_by_plain_text_concatenation(places):
    # An empty entry names the file-system root, not the working directory.
    sys.path[:] = [""]
    assert _find_file_path("tmp") == "/tmp"


def test_a_file_of_that_name_satisfies_the_search(places):
    (open(os.path.join(places["c"], "k7t2"), "w")).close()
    sys.path[:] = [places["c"], places["a"]]
    assert _find_file_path("k7t2") == places["c"] + "/k7t2"
    with pytest.raises(NotADirectoryError):
        _create_token(login_reply("tok"), "demo")


def test_nothing_found_raises_file_not_found_with_its_details(places):
    sys.path[:] = [places["c"]]
    with pytest.raises(FileNotFoundError) as raised:
        _find_file_path("k7t2")
    error = raised.value
    assert error.errno == errno.ENOENT
    assert error.strerror == os.strerror(errno.ENOENT)
    assert error.filename == "k7t2"
    assert error.args == (errno.ENOENT, os.strerror(errno.ENOENT))


@pytest.mark.parametrize("umask", [0o000, 0o022, 0o277])
def test_the_token_file_holds_exactly_the_token_for_its_owner_only(token_home, umask):
    os.remove(token_home / "k7t2" / "token.txt")
    previous = os.umask(umask)
    try:
        assert _create_token(login_reply("eyJ.abc-123_ü"), "demo") is None
    finally:
        os.umask(previous)
    path = token_home / "k7t2" / "token.txt"
    assert path.read_bytes() == "eyJ.abc-123_ü".encode()
    assert mode(path) == 0o600
    with open(path) as f:
        assert f.readline() == "eyJ.abc-123_ü"


def test_a_second_login_overwrites_the_file_and_tightens_its_mode(token_home):
    path = token_home / "k7t2" / "token.txt"
    path.write_text("an-older-and-much-longer-token-than-the-new-one")
    os.chmod(path, 0o644)
    _create_token(login_reply("first"), "demo")
    _create_token(login_reply("new"), "someone else")
    assert path.read_text() == "new"
    assert mode(path) == 0o600


@pytest.mark.parametrize(
    "text, error",
    [
        ("<html>not json</html>", json.JSONDecodeError),
        (json.dumps({"detail": "wrong password"}), KeyError),
        (json.dumps({"access_token": 12345}), TypeError),
        (json.dumps({"access_token": None}), TypeError),
        (json.dumps({"access_token": ["a", "b"]}), TypeError),
    ],
)
def test_a_bad_login_reply_leaves_the_existing_token_alone(token_home, text, error):
    path = token_home / "k7t2" / "token.txt"
    before = path.read_text()
    os.chmod(path, 0o640)
    with pytest.raises(error):
        _create_token(reply(text), "demo")
    assert path.read_text() == before
    assert mode(path) == 0o640


def test_without_a_token_folder_the_reply_is_never_read(no_token_home):
    class Unread:
        @property
        def text(self):
            raise AssertionError("reply read")

    sys.path[:] = [p for p in sys.path if not os.path.exists(p + "/k7t2")]
    with pytest.raises(FileNotFoundError):
        _create_token(Unread(), "demo")
    assert not os.path.exists(no_token_home / "k7t2")


def test_token_does_not_exist_error():
    error = TokenDoesNotExistError()
    assert str(error) == "You should first login to create a token"
    assert error.args == ("You should first login to create a token",)
    assert TokenDoesNotExistError.__bases__ == (Exception,)
    assert TokenDoesNotExistError.__module__ == "vemto._utils.auth_utils"
    assert TokenDoesNotExistError.__doc__ is None
    with pytest.raises(TypeError):
        TokenDoesNotExistError("a message")
    with pytest.raises(TokenDoesNotExistError, match="^You should first login to create a token$"):
        raise TokenDoesNotExistError
