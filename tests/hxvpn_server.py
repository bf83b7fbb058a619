"""A loopback stand-in for the proxy client's server: TLS with a fresh
self-signed certificate, the password proof with the client's tag, and
MsgConnect answered by connecting to 127.0.0.1 at the asked port whatever
the name, so no lookup leaves the machine. Also a loopback HTTP target that
records what reaches it."""
import datetime
import hashlib
import hmac
import http.server
import ipaddress
import socket
import socketserver
import ssl
import struct
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

TAG = b"HXVPN1|"


def make_cert(folder):
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "hxvpn-test")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.SubjectAlternativeName([x509.DNSName("localhost"),
                                                        x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), False)
            .sign(key, hashes.SHA256()))
    cp, kp = folder / "cert.pem", folder / "key.pem"
    cp.write_bytes(cert.public_bytes(serialization.Encoding.PEM))
    kp.write_bytes(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                     serialization.NoEncryption()))
    der = cert.public_bytes(serialization.Encoding.DER)
    fp = ":".join(f"{b:02X}" for b in hashlib.sha256(der).digest())
    return cp, kp, fp


def read_exact(s, n):
    b = b""
    while len(b) < n:
        c = s.recv(n - len(b))
        if not c:
            raise EOFError
        b += c
    return b


def read_frame(s):
    t, n = struct.unpack(">BH", read_exact(s, 3))
    return t, read_exact(s, n) if n else b""


def frame(t, payload=b""):
    return struct.pack(">BH", t, len(payload)) + payload


def decode_target(p):
    kind = p[0]
    if kind == 1:
        host, rest = socket.inet_ntoa(p[1:5]), p[5:]
    elif kind == 4:
        host, rest = socket.inet_ntop(socket.AF_INET6, p[1:17]), p[17:]
    else:
        n = p[1]
        host, rest = p[2:2 + n].decode(), p[2 + n:]
    return host, struct.unpack(">H", rest[:2])[0]


def pipe(a, b):
    try:
        while True:
            d = a.recv(65536)
            if not d:
                break
            b.sendall(d)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class ProxyServer:
    def __init__(self, folder, password, refuse=None):
        self.password = password.encode()
        self.refuse = refuse or {}          # host -> reason text
        self.targets = []                    # "host:port" of every accepted MsgConnect
        self.proofs = []                     # (seconds, ok) of every MsgAuth
        cert, key, self.fingerprint = make_cert(folder)
        self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.ctx.load_cert_chain(cert, key)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._loop, daemon=True).start()

    def _loop(self):
        while True:
            try:
                c, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(c,), daemon=True).start()

    def _serve(self, raw):
        try:
            s = self.ctx.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            raw.close()
            return
        try:
            t, p = read_frame(s)
            secs = struct.unpack(">q", p[:8])[0]
            want = hmac.new(self.password, TAG + str(secs).encode(), hashlib.sha256).digest()
            ok = t == 1 and len(p) == 40 and hmac.compare_digest(p[8:], want) and abs(time.time() - secs) < 120
            self.proofs.append((secs, ok))
            s.sendall(frame(2 if ok else 3))
            if not ok:
                return
            t, p = read_frame(s)
            if t != 4:
                return
            host, port = decode_target(p)
            if host in self.refuse:
                s.sendall(frame(9, self.refuse[host].encode()))
                return
            try:
                up = socket.create_connection(("127.0.0.1", port), timeout=5)
            except OSError as e:
                s.sendall(frame(9, str(e).encode()))
                return
            up.settimeout(None)
            self.targets.append(f"{host}:{port}")
            s.sendall(frame(5))
            threading.Thread(target=pipe, args=(up, s), daemon=True).start()
            pipe(s, up)
        except (EOFError, OSError, ssl.SSLError):
            pass
        finally:
            try:
                s.close()
            except OSError:
                pass

    def close(self):
        self.sock.close()


class PlainServer:
    """A port that answers in plain text, as a web server would."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._loop, daemon=True).start()

    def _loop(self):
        while True:
            try:
                c, _ = self.sock.accept()
            except OSError:
                return
            try:
                c.recv(4096)
                c.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            except OSError:
                pass
            c.close()


class Target:
    """A loopback HTTP server: the body names the path; every request line
    and header block is kept."""

    def __init__(self):
        seen = self.seen = []

        class H(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                seen.append((self.requestline, dict(self.headers)))
                body = f"target:{self.path}".encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *a):
                pass

        class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.srv = S(("127.0.0.1", 0), H)
        self.port = self.srv.server_address[1]
        threading.Thread(target=self.srv.serve_forever, daemon=True).start()

    def close(self):
        self.srv.shutdown()
