"""Run the data service over HTTPS: python3 -m service [--state DIR] [--host H] [--port P]."""
import argparse
import errno
import ipaddress
import os
import signal
import socket
import sys
import tempfile

from werkzeug.serving import make_server

from .app import create_app
from .data import get_dataset
from .tls import ensure_certificate


def _loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def _bind(host, port):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        sock.bind((host, port))
    except OSError as exc:
        sock.close()
        print(f"vemto data service: cannot listen on {host}:{port}: {exc.strerror}", file=sys.stderr)
        if exc.errno == errno.EACCES and port < 1024:
            print("Ports below 1024 need root or CAP_NET_BIND_SERVICE; run as root, grant the capability "
                  "to python3, or pick a port above 1023 with --port.", file=sys.stderr)
        elif exc.errno == errno.EADDRINUSE:
            print("Another program uses this port; stop it or pick another with --port.", file=sys.stderr)
        sys.exit(2)
    sock.listen(128)
    sock.set_inheritable(True)
    return sock


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m service", description=__doc__)
    parser.add_argument("--state", default=os.environ.get("VEMTO_SERVICE_STATE",
                                                          os.path.join(tempfile.gettempdir(), "vemto-service")),
                        help="folder for the certificate, its CA (ca.pem) and the pid file")
    parser.add_argument("--host", default="127.0.0.1", help="loopback address to bind (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=443, help="port (default 443, needs root)")
    opts = parser.parse_args(argv)
    if not _loopback(opts.host):
        parser.error(f"--host {opts.host}: the service listens on loopback addresses only")

    state = os.path.abspath(opts.state)
    ca, cert, key = ensure_certificate(state)
    sock = _bind(opts.host, opts.port)
    port = sock.getsockname()[1]
    get_dataset()  # build the data before the first request waits for it
    server = make_server(opts.host, port, create_app(), threaded=True, ssl_context=(cert, key),
                         fd=sock.fileno())
    pid_file = os.path.join(state, "service.pid")
    with open(pid_file, "w") as fh:
        fh.write(f"{os.getpid()}\n")

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    print(f"vemto data service listening on https://localhost:{port} (CA: {ca})", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
        if os.path.exists(pid_file):
            os.unlink(pid_file)
    return 0


if __name__ == "__main__":
    sys.exit(main())
