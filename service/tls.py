"""The certificate for https://localhost, made once and kept in the state folder."""
import os
import subprocess
import tempfile

CA_FILE, CERT_FILE, KEY_FILE = "ca.pem", "server.pem", "server-key.pem"


def ensure_certificate(state):
    """Paths (ca, cert, key) in `state`; a new CA and certificate are made when missing."""
    os.makedirs(state, mode=0o700, exist_ok=True)
    paths = [os.path.join(state, f) for f in (CA_FILE, CERT_FILE, KEY_FILE)]
    if all(os.path.exists(p) for p in paths):
        return tuple(paths)
    try:
        import trustme
    except ImportError:
        _with_openssl(*paths)
    else:
        _with_trustme(trustme, *paths)
    return tuple(paths)


def _private_file(path):
    # created private before any key byte is written into it
    return os.fdopen(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "wb")


def _with_trustme(trustme, ca_path, cert_path, key_path):
    ca = trustme.CA(organization_name="vemto data service (local)")
    cert = ca.issue_cert("localhost", "127.0.0.1")
    ca.cert_pem.write_to_path(ca_path)
    with open(cert_path, "wb") as fh:
        for pem in cert.cert_chain_pems:
            fh.write(pem.bytes())
    with _private_file(key_path) as fh:
        fh.write(cert.private_key_pem.bytes())


def _with_openssl(ca_path, cert_path, key_path):
    """The same with the openssl command; every argument is fixed here, none comes from input."""
    with tempfile.TemporaryDirectory() as tmp:
        ca_key, csr, ext = (os.path.join(tmp, n) for n in ("ca-key.pem", "server.csr", "san.cnf"))
        with open(ext, "w") as fh:
            fh.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                     "extendedKeyUsage=serverAuth\n")
        with _private_file(key_path):
            pass
        run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj",
            "/O=vemto data service (local)/CN=vemto local CA", "-keyout", ca_key, "-out", ca_path)
        run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", key_path,
            "-out", csr)
        run("x509", "-req", "-in", csr, "-CA", ca_path, "-CAkey", ca_key, "-CAcreateserial",
            "-days", "825", "-extfile", ext, "-out", cert_path)
