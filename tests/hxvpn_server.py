"""Loopback stand-ins for the servers of the proxy and tunnel clients: TLS
with a fresh self-signed certificate and the password proof with each
client's tag. The proxy role answers MsgConnect by connecting to 127.0.0.1 at
the asked port whatever the name, so no lookup leaves the machine. The tunnel
role checks the registration, binds or fails mappings, answers pings, and
turns a visitor on a loopback port into an accept command and a bound data
connection. Also a loopback HTTP target that records what reaches it, and a
loopback echo service."""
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
import json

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


TUN_TAG = b"HXTUN1|"


def proof_ok(password, tag, t, p):
    if t != 1 or len(p) != 40:
        return False
    secs = struct.unpack(">q", p[:8])[0]
    want = hmac.new(password, tag + str(secs).encode(), hashlib.sha256).digest()
    return hmac.compare_digest(p[8:], want) and abs(time.time() - secs) < 120


class TunnelServer:
    """The tunnel client's server. fail: remote port -> reason it is refused;
    refuse_proof answers every proof with MsgAuthRefused; silent takes TCP
    connections and never answers (no TLS). Each bound remote port is served
    on a free loopback port, public[remote]."""

    def __init__(self, folder, password, fail=None, refuse_proof=False, silent=False, port=0):
        self.password = password.encode()
        self.fail = dict(fail or {})
        self.refuse_proof = refuse_proof
        self.silent = silent
        self.registrations = []   # decoded MsgRegister payloads
        self.pings = []           # client seconds of every MsgPing
        self.binds, self.rejects = [], []   # connection ids
        self.data_conns = 0       # authenticated connections that were not control links
        self.public = {}          # remote port -> loopback port visitors use
        self.controls = []
        self.pending = {}         # id -> visitor socket
        self.next_id = 1000
        self.lock = threading.Lock()
        self.wlock = threading.Lock()
        self.targets = {}
        cert, key, self.fingerprint = make_cert(folder)
        self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.ctx.load_cert_chain(cert, key)
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self.held = []
        threading.Thread(target=self._loop, daemon=True).start()

    def _loop(self):
        while True:
            try:
                c, _ = self.sock.accept()
            except OSError:
                return
            if self.silent:
                self.held.append(c)
                continue
            threading.Thread(target=self._serve, args=(c,), daemon=True).start()

    def _serve(self, raw):
        try:
            s = self.ctx.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            raw.close()
            return
        try:
            t, p = read_frame(s)
            ok = proof_ok(self.password, TUN_TAG, t, p) and not self.refuse_proof
            s.sendall(frame(2 if ok else 3))
            if not ok:
                return
            t, p = read_frame(s)
            if t == 16:
                self._control(s, json.loads(p))
                return
            with self.lock:
                self.data_conns += 1
            cid = struct.unpack(">Q", p)[0] if len(p) == 8 else None
            with self.lock:
                visitor = self.pending.pop(cid, None)
            if t == 20:
                self.rejects.append(cid)
                if visitor:
                    visitor.close()
                return
            if t == 19 and visitor:
                self.binds.append(cid)
                threading.Thread(target=pipe, args=(visitor, s), daemon=True).start()
                pipe(s, visitor)
        except (EOFError, OSError, ssl.SSLError, ValueError):
            pass
        finally:
            try:
                s.close()
            except OSError:
                pass

    def _control(self, s, reg):
        self.registrations.append(reg)
        bound, failed = [], []
        for m in reg.get("mappings", []):
            if m["remote"] in self.fail:
                failed.append({"remote": m["remote"], "error": self.fail[m["remote"]]})
                continue
            bound.append(m)
            if m["remote"] not in self.public:
                ls = socket.socket()
                ls.bind(("127.0.0.1", 0))
                ls.listen(16)
                self.public[m["remote"]] = ls.getsockname()[1]
                threading.Thread(target=self._visitors, args=(ls, m["remote"]), daemon=True).start()
        self.targets = {m["remote"]: m["local"] for m in bound}
        with self.wlock:
            s.sendall(frame(17, json.dumps({"bound": bound, "failed": failed}).encode()))
        with self.lock:
            self.controls.append(s)
        while True:
            t, p = read_frame(s)
            if t == 4:
                self.pings.append(struct.unpack(">q", p)[0])
                self.send(frame(5))

    def _visitors(self, ls, remote):
        while True:
            try:
                v, _ = ls.accept()
            except OSError:
                return
            with self.lock:
                self.next_id += 1
                cid = self.next_id
                self.pending[cid] = v
            self.accept(cid, remote, self.targets.get(remote, ""))

    def accept(self, cid, remote, target):
        """Sends an accept command on the newest control link."""
        self.send(frame(18, struct.pack(">QH", cid, remote) + target.encode()))

    def send(self, raw):
        with self.lock:
            conns = list(self.controls[-1:])
        for c in conns:
            try:
                with self.wlock:
                    c.sendall(raw)
            except OSError:
                pass

    def drop(self):
        """Ends every control link from the server's side."""
        with self.lock:
            conns, self.controls = self.controls, []
        for c in conns:
            try:
                c.shutdown(socket.SHUT_RDWR)
                c.close()
            except OSError:
                pass

    def close(self):
        self.sock.close()
        for c in self.held:
            c.close()
        self.drop()


class Echo:
    """A loopback service that sends back what it receives."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.accepted = 0
        threading.Thread(target=self._loop, daemon=True).start()

    def _loop(self):
        while True:
            try:
                c, _ = self.sock.accept()
            except OSError:
                return
            self.accepted += 1
            threading.Thread(target=self._echo, args=(c,), daemon=True).start()

    def _echo(self, c):
        try:
            while True:
                d = c.recv(65536)
                if not d:
                    break
                c.sendall(d)
        except OSError:
            pass
        c.close()

    def close(self):
        self.sock.close()
