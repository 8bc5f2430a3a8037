"""The certificate for https://localhost, made once and kept in the state folder."""
import os

CA_FILE, CERT_FILE, KEY_FILE = "ca.pem", "server.pem", "server-key.pem"


def ensure_certificate(state):
    """Paths (ca, cert, key) in `state`; a new CA and certificate are made when missing."""
    os.makedirs(state, mode=0o700, exist_ok=True)
    paths = [os.path.join(state, f) for f in (CA_FILE, CERT_FILE, KEY_FILE)]
    if all(os.path.exists(p) for p in paths):
        return tuple(paths)
    import trustme

    ca = trustme.CA(organization_name="vemto data service (local)")
    cert = ca.issue_cert("localhost", "127.0.0.1")
    ca.cert_pem.write_to_path(paths[0])
    cert.cert_chain_pems[0].write_to_path(paths[1])
    for extra in cert.cert_chain_pems[1:]:
        extra.write_to_path(paths[1], append=True)
    # the key file is created private before the key is written into it
    fd = os.open(paths[2], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as fh:
        fh.write(cert.private_key_pem.bytes())
    return tuple(paths)
