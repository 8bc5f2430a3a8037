"""The real HTTPS server, started as `python3 -m service` on a free port."""
import hashlib
import json
import os
import socket
import subprocess
import threading

import pytest
import requests

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVICE_PYTHON = "/usr/bin/python3"  # the service runs on the system interpreter, whatever runs pytest


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(state, port):
    return subprocess.Popen([SERVICE_PYTHON, "-m", "service", "--state", str(state), "--port", str(port)],
                            cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def first_line(proc, limit=60):
    """The first line of output, or '' when the process ends or stays silent too long."""
    lines = []
    reader = threading.Thread(target=lambda: lines.append(proc.stdout.readline()), daemon=True)
    reader.start()
    reader.join(limit)
    return lines[0] if lines else ""


@pytest.fixture
def server(tmp_path):
    port = free_port()
    proc = start(tmp_path, port)
    line = first_line(proc)
    try:
        assert line.startswith(f"vemto data service listening on https://localhost:{port}"), \
            line + proc.stderr.read() if proc.poll() is not None else line
        yield f"https://localhost:{port}", tmp_path
    finally:
        proc.terminate()
        proc.communicate(timeout=30)
    assert not (tmp_path / "service.pid").exists()


def test_serves_https_verified_against_the_generated_ca(server):
    base, state = server
    ca = str(state / "ca.pem")
    assert (state / "service.pid").read_text().strip().isdigit()
    assert oct((state / "server-key.pem").stat().st_mode & 0o777) == "0o600"
    with pytest.raises(requests.exceptions.SSLError):
        requests.get(base + "/packagelist", verify=True)  # the system store does not know our CA
    body = json.dumps({"username": "demo", "password": hashlib.sha512(b"vemto-demo").hexdigest()})
    reply = requests.post(base + "/auth/login", data=body, verify=ca)
    assert reply.status_code == 200
    headers = {"Authorization": "Bearer " + reply.json()["access_token"]}
    listing = requests.get(base + "/packagelist", headers=headers, verify=ca)
    assert listing.status_code == 200 and listing.json()["dtype"] == "DataFrame"
    assert requests.get(base + "/packagelist", verify=ca).status_code == 401


def test_port_in_use_is_reported_and_exits_nonzero(tmp_path):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        proc = start(tmp_path, taken.getsockname()[1])
        out, err = proc.communicate(timeout=60)
    assert proc.returncode != 0
    assert "cannot listen on 127.0.0.1" in err and "listening" not in out


def test_refuses_addresses_other_than_loopback(tmp_path):
    proc = subprocess.run([SERVICE_PYTHON, "-m", "service", "--state", str(tmp_path), "--host", "0.0.0.0",
                           "--port", str(free_port())], cwd=ROOT, capture_output=True, text=True, timeout=60)
    assert proc.returncode != 0 and "loopback" in proc.stderr


@pytest.mark.parametrize("maker", ["trustme", "openssl"])
def test_certificate_verifies_for_localhost(tmp_path, maker):
    import ssl
    from service import tls

    paths = [str(tmp_path / name) for name in (tls.CA_FILE, tls.CERT_FILE, tls.KEY_FILE)]
    if maker == "trustme":
        tls._with_trustme(pytest.importorskip("trustme"), *paths)
    else:
        tls._with_openssl(*paths)
    ca, cert, key = paths
    assert oct(os.stat(key).st_mode & 0o777) == "0o600"
    server_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server_ctx.load_cert_chain(cert, key)
    left, right = socket.socketpair()
    with left, right:
        server = server_ctx.wrap_socket(left, server_side=True, do_handshake_on_connect=False)
        done = threading.Thread(target=server.do_handshake, daemon=True)
        done.start()
        # hostname checking is on in the default context, so this also checks the name
        client = ssl.create_default_context(cafile=ca).wrap_socket(right, server_hostname="localhost")
        with server, client:
            assert client.getpeercert()["subjectAltName"] == (("DNS", "localhost"), ("IP Address", "127.0.0.1"))
            done.join(30)
    # the same files again: an existing certificate is kept, not remade
    before = (tmp_path / tls.CERT_FILE).read_text()
    assert tls.ensure_certificate(str(tmp_path)) == tuple(paths) and (tmp_path / tls.CERT_FILE).read_text() == before
