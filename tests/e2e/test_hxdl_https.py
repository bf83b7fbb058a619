"""hx-dl over HTTPS: a server whose certificate chains to a test CA placed in
the prefix's own root store (never the host's) is downloaded from; one whose
certificate nobody vouches for is refused, since certificate checks are never
switched off."""
import datetime
import ipaddress
import os
import ssl
import subprocess

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

from conftest import DIST, TESTBIN, _env, free_port, run_ai, start_program, wine_path
from dl_range_server import File, Server

HXDL = DIST / "tools" / "hx-dl.exe"


def make_cert(name, issuer_cert=None, issuer_key=None, ca=False):
    key = ec.generate_private_key(ec.SECP256R1())
    now = datetime.datetime.now(datetime.timezone.utc)
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    b = (x509.CertificateBuilder().subject_name(subject)
         .issuer_name(issuer_cert.subject if issuer_cert else subject)
         .public_key(key.public_key()).serial_number(x509.random_serial_number())
         .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=30))
         .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    if not ca:
        b = b.add_extension(x509.SubjectAlternativeName([x509.DNSName("localhost"),
                                                         x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                            critical=False)
        b = b.add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
    cert = b.sign(issuer_key or key, hashes.SHA256())
    return cert, key


def tls_context(tmp_path, cert, key, chain=()):
    pem = tmp_path / f"{cert.serial_number}.pem"
    pem.write_bytes(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption())
                    + b"".join(c.public_bytes(serialization.Encoding.PEM) for c in (cert, *chain)))
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(pem)
    return ctx


def trust_in_prefix(env, cert, folder):
    """The CA into the prefix's machine root store, through the system's
    certificate API as an administrator would add one."""
    der = folder / f"{cert.serial_number}.cer"
    der.write_bytes(cert.public_bytes(serialization.Encoding.DER))
    subprocess.run(["wine", str(TESTBIN / "trustroot.exe"), wine_path(der)], env=_env(env), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def test_https_with_the_prefix_root_store_only(fresh_prefix, tmp_path):
    ca, ca_key = make_cert("Hexiu Test CA", ca=True)
    leaf, leaf_key = make_cert("localhost", ca, ca_key)
    trust_in_prefix(fresh_prefix, ca, tmp_path)
    good = Server(tls_context=tls_context(tmp_path, leaf, leaf_key, (ca,)))
    rogue_cert, rogue_key = make_cert("localhost")
    rogue = Server(tls_context=tls_context(tmp_path, rogue_cert, rogue_key))
    try:
        data = os.urandom(700_000)
        good.files["/s/secure.bin"] = File(data, etag='"tls"')
        rogue.files["/s/rogue.bin"] = File(b"never")
        out = tmp_path / "out"
        out.mkdir()
        port = free_port()
        env = {**fresh_prefix, "HX_DL_PORT": str(port)}
        start_program(HXDL, ["-dir", wine_path(tmp_path / "data"), "-port", port], env=env, port=port)
        cases = [(f"https://localhost:{good.port}/s/secure.bin", 0), (f"https://localhost:{rogue.port}/s/rogue.bin", 1)]
        for url, rc in cases:
            tid = run_ai(HXDL, "add", "--url", url, "--out", wine_path(out), env=env).json["id"]
            r = run_ai(HXDL, "wait", "--id", tid, env=env)
            assert r.rc == rc, (url, r)
            if rc:
                assert r.json["error"].startswith("请求失败: "), r
        assert (out / "secure.bin").read_bytes() == data
        assert not (out / "rogue.bin").exists()
    finally:
        good.close()
        rogue.close()
