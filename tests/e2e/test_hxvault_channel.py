"""hxvault's control channel over real HTTP under Wine: 2 GiB sealed through
/api/encrypt and opened again through /api/decrypt by a streaming client
with the hxvault process's memory flat; the upload's field rules, the
password cap, 422 before any download header, download names, the other
routes and the loopback guard."""
import hashlib
import queue
import shutil
import socket
import struct
import sys
import threading
import time
from pathlib import Path

import pytest

import conftest
from conftest import DIST, ROOT, free_port, http, start_program

sys.path.insert(0, str(ROOT / "tests"))
import hxvault_container as hc  # noqa: E402

PW = "channel-pw1"
BOUNDARY = "hxvaultTestBoundary7"


@pytest.fixture(scope="module")
def vault(fresh_prefix, tmp_path_factory):
    folder = tmp_path_factory.mktemp("hxvault-channel")
    exe = folder / "hxvault.exe"
    shutil.copy(DIST / "tools" / "hxvault.exe", exe)
    port = free_port()
    prog = start_program(exe, ["-port", port], env=fresh_prefix, port=port)
    conftest._started.remove(prog)  # kept for the whole module
    yield port, folder, prog
    prog.stop()


def field(name, value):
    return (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n").encode() + value + b"\r\n"


def file_head(name, filename):
    filename = filename.replace("\\", "\\\\").replace('"', '\\"')
    return (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"{name}\"; filename=\"{filename}\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n").encode()


def upload(parts_bytes):
    return parts_bytes + f"--{BOUNDARY}--\r\n".encode()


def post(port, path, body, headers=None):
    h = {"Content-Type": f"multipart/form-data; boundary={BOUNDARY}", **(headers or {})}
    return http("POST", port, path, body, headers=h, timeout=60)


def seal_via(port, data, pw=PW, filename="a.bin"):
    return post(port, "/api/encrypt", upload(field("password", pw.encode()) + file_head("file", filename) + data + b"\r\n"))


def open_via(port, blob, pw=PW):
    return post(port, "/api/decrypt", upload(field("password", pw.encode()) + file_head("file", "x.hxvault") + blob + b"\r\n"))


class Streamed:
    """One request on a raw socket whose body is sent from a thread while the
    reply is read, chunked both ways as the server sends it."""

    def __init__(self, port, path, body_iter):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=120)
        head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\nTransfer-Encoding: chunked\r\n\r\n")
        self.sock.sendall(head.encode())
        self.error = None
        self.sender = threading.Thread(target=self._send, args=(body_iter,), daemon=True)
        self.sender.start()
        self.buf = b""

    def _send(self, body_iter):
        try:
            for piece in body_iter:
                if piece:
                    self.sock.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.sock.sendall(b"0\r\n\r\n")
        except OSError as e:
            self.error = e

    def _more(self):
        b = self.sock.recv(1 << 20)
        if not b:
            raise EOFError("connection closed")
        self.buf += b

    def _line(self):
        while b"\r\n" not in self.buf:
            self._more()
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line

    def reply(self):
        status = int(self._line().split()[1])
        headers = {}
        while line := self._line():
            k, v = line.decode().split(":", 1)
            headers[k.strip().lower()] = v.strip()
        return status, headers

    def body(self):
        while True:
            n = int(self._line().split(b";")[0], 16)
            if n == 0:
                self._line()
                return
            while len(self.buf) < n + 2:
                self._more()
            piece, self.buf = self.buf[:n], self.buf[n + 2:]
            yield piece


def vm_rss_mib(folder):
    """The resident size of the hxvault process started from the folder."""
    for p in Path("/proc").iterdir():
        try:
            cmd = (p / "cmdline").read_bytes()
        except OSError:
            continue
        if b"hxvault.exe" in cmd and folder.name.encode() in cmd and b"start" not in cmd:
            for line in (p / "status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    return None


def test_two_gib_round_trip_streams_with_flat_memory(vault):
    port, folder, _ = vault
    total, block = 2 << 30, 1 << 20
    base = bytes(range(256)) * (block // 256)
    sent = hashlib.sha256()

    def plain():
        yield field("password", PW.encode()) + file_head("file", "大文件.bin")
        for i in range(total // block):
            b = struct.pack("<Q", i) + base[8:]
            sent.update(b)
            yield b
        yield b"\r\n" + f"--{BOUNDARY}--\r\n".encode()

    pipe = queue.Queue(maxsize=16)

    def sealed():
        yield field("password", PW.encode()) + file_head("file", "大文件.bin.hxvault")
        while (piece := pipe.get()) is not None:
            yield piece
        yield b"\r\n" + f"--{BOUNDARY}--\r\n".encode()

    base_rss = vm_rss_mib(folder)
    assert base_rss is not None
    enc = Streamed(port, "/api/encrypt", plain())
    status, headers = enc.reply()
    assert status == 200, headers
    assert headers["content-disposition"] == "attachment; filename*=UTF-8''%E5%A4%A7%E6%96%87%E4%BB%B6.bin.hxvault"

    def relay():
        for piece in enc.body():
            pipe.put(piece)
        pipe.put(None)

    threading.Thread(target=relay, daemon=True).start()
    dec = Streamed(port, "/api/decrypt", sealed())
    status, headers = dec.reply()
    assert status == 200, headers
    assert headers["content-disposition"] == "attachment; filename*=UTF-8''%E5%A4%A7%E6%96%87%E4%BB%B6.bin"
    got, n, peak, last = hashlib.sha256(), 0, base_rss, 0
    for piece in dec.body():
        got.update(piece)
        n += len(piece)
        if n - last > (64 << 20):
            last = n
            peak = max(peak, vm_rss_mib(folder) or 0)
    assert n == total
    assert got.digest() == sent.digest()
    assert peak - base_rss < 160, (base_rss, peak)


def test_upload_rules_and_replies(vault):
    port, _, _ = vault
    f = file_head("file", "a.txt") + b"abc\r\n"
    cases = [
        (http("POST", port, "/api/encrypt", b"x", headers={"Content-Type": "text/plain"}), 400, "需要 multipart 上传"),
        (post(port, "/api/encrypt", upload(f + field("password", PW.encode()))), 400, "未选择文件"),
        (post(port, "/api/encrypt", upload(f)), 400, "缺少密码字段（需位于文件之前）"),
        (post(port, "/api/encrypt", upload(field("password", b"abc") + f)), 400, "密码至少 4 位"),
        (post(port, "/api/encrypt", upload(field("password", b"p" * 257) + f)), 400, "密码不能超过 256 字节"),
        (post(port, "/api/encrypt", upload(field("password", PW.encode()))), 400, "未选择文件"),
        (post(port, "/api/decrypt", upload(field("password", b"") + f)), 400, "请输入密码"),
        (open_via(port, b"not a container at all, long enough to hold a header"), 400, "不是有效的禾岫保险箱文件"),
        (open_via(port, hc.seal(b"data", PW, "n"), pw="wrong-pw"), 422, hc.ERR_GCM),
    ]
    for r, status, text in cases:
        assert (r.status, r.text) == (status, text + "\n"), (text, r)
        assert r.headers["content-type"] == "text/plain; charset=utf-8"
        assert "content-disposition" not in r.headers

    # A 256-byte password is the longest the channel seals with; decrypting
    # keeps its first 256 bytes, so a longer one still opens such containers.
    long_pw = "p" * 256
    r = seal_via(port, b"payload", pw=long_pw)
    assert r.status == 200 and hc.open_(r.body, long_pw)[1] == b"payload"
    r = open_via(port, r.body, pw=long_pw + "q" * 44)
    assert r.status == 200 and r.body == b"payload"


@pytest.mark.parametrize("filename,sealed,header", [
    ("my..notes 2.txt", "my_notes 2.txt", "my_notes%202.txt.hxvault"),
    ("C:\\dir\\中.txt", "中.txt", "%E4%B8%AD.txt.hxvault"),
    ("..", "_", "_.hxvault"),
    ("", "file", "file.hxvault"),
    ("a'b\"%.txt", "a'b\"%.txt", "a%27b%22%25.txt.hxvault"),
])
def test_download_names(vault, filename, sealed, header):
    port, _, _ = vault
    r = seal_via(port, b"x", filename=filename)
    assert r.status == 200, r
    assert r.headers["content-type"] == "application/octet-stream"
    assert r.headers["x-content-type-options"] == "nosniff"
    assert r.headers["content-disposition"] == "attachment; filename*=UTF-8''" + header
    assert hc.open_(r.body, PW) == (sealed.encode(), b"x")
    back = open_via(port, r.body)
    assert back.headers["content-disposition"] == "attachment; filename*=UTF-8''" + header[:-len(".hxvault")]


def test_other_routes_and_the_loopback_guard(vault):
    port, _, _ = vault
    info = {"app": "禾岫保险箱", "hint": "HTTP 通道仅供 AI 调用：/api/encrypt /api/decrypt /api/strength /api/ai/schema；"
            "桌面窗口为主要交互入口", "version": "2.0.0"}
    assert http("GET", port, "/").json == info
    assert http("DELETE", port, "/no/such/route").json == info
    assert http("GET", port, "/api/strength?pw=abcDEF12%234abcd").json == {"score": 4}
    assert http("GET", port, "/api/strength").json == {"score": 0}
    schema = http("GET", port, "/api/ai/schema").json
    assert list(schema) == ["app", "exe", "port", "version", "desc", "endpoints", "cli"]
    assert schema["port"] == port and schema["exe"] == "hxvault"
    assert [e["path"] for e in schema["endpoints"]] == ["/api/encrypt", "/api/decrypt", "/api/strength", "/api/ai/schema"]
    assert [c["cmd"].split()[2] for c in schema["cli"]] == ["encrypt", "decrypt", "strength"]
    assert http("GET", port, "/", headers={"Host": "evil.example"}).status == 403
    assert http("GET", port, "/", headers={"Origin": "http://evil.example"}).status == 403
    assert seal_via(port, b"x").status == 200
    r = post(port, "/api/encrypt", upload(field("password", PW.encode()) + file_head("file", "a") + b"x\r\n"),
             headers={"Origin": "http://evil.example"})
    assert r.status == 403
