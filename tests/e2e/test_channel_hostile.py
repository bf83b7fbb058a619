"""The control channels under a hostile local client and under big bodies:
the hub and hx-tool as real programs under Wine. Every hostile shape gets a
4xx or a closed connection, the program lives on, and normal requests are
answered; a 4 MiB body goes through hx-tool and through the hub's salary
forwarding whole."""
import hashlib
import json
import shutil
import socket
import threading
import time

import pytest

import conftest
from conftest import DIST, free_port, http, start_program, wine_path

HXBOX = DIST / "hxbox.exe"
HXTOOL = DIST / "tools" / "hx-tool.exe"
HXSALARY = DIST / "tools" / "hxsalary.exe"
SALARY_PORT = 9120
MIB = 1 << 20


def _keep(prog):
    conftest._started.remove(prog)  # lives for the module, not for one test
    return prog


@pytest.fixture(scope="module")
def channels(fresh_prefix, tmp_path_factory):
    data = tmp_path_factory.mktemp("hub")
    hub_port, tool_port = free_port(), free_port()
    hub = _keep(start_program(HXBOX, ["-data", wine_path(data), "-port", hub_port], env=fresh_prefix, port=hub_port))
    tool = _keep(start_program(HXTOOL, ["-port", tool_port], env=fresh_prefix, port=tool_port))
    yield {"hub": (hub, hub_port), "hx-tool": (tool, tool_port)}
    hub.stop()
    tool.stop()


def raw_exchange(port, data, wait=10.0):
    """Sends bytes (from a thread: the server may stop reading midway) and
    returns (status or None, closed) once a reply arrived or the server ended
    the connection."""
    s = socket.create_connection(("127.0.0.1", port), timeout=wait)
    sender = threading.Thread(target=lambda: _send_quietly(s, data))
    sender.start()
    got = b""
    closed = False
    deadline = time.time() + wait
    try:
        while time.time() < deadline:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                closed = True
                break
            except socket.timeout:
                break
            if not chunk:
                closed = True
                break
            got += chunk
            head, sep, _ = got.partition(b"\r\n\r\n")
            if sep and b"connection: close" in head.lower():
                continue  # read on until the server closes
    finally:
        sender.join()
        s.close()
    status = int(got[9:12]) if got.startswith(b"HTTP/1.1 ") else None
    return status, closed


def _send_quietly(s, data):
    try:
        s.sendall(data)
    except OSError:
        pass


def hostile_shapes(port):
    host = f"Host: 127.0.0.1:{port}\r\n".encode()
    big = b"v" * 65534
    many = b"".join(b"X-F%d: %s\r\n" % (i, b"m" * 900) for i in range(80))

    def chunked(trailer):
        return b"POST /api/status HTTP/1.1\r\n" + host + b"Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n" + \
            trailer + b"\r\n"
    return [
        ("huge header value without Host", b"GET /api/status HTTP/1.1\r\nX-Big: " + big + b"\r\n\r\n"),
        ("huge header value", b"GET /api/status HTTP/1.1\r\n" + host + b"X-Big: " + big + b"\r\n\r\n"),
        ("huge header name", b"GET /api/status HTTP/1.1\r\n" + host + big + b": v\r\n\r\n"),
        ("header block over 64 KB", b"GET /api/status HTTP/1.1\r\n" + host + many + b"\r\n"),
        ("huge trailer field", chunked(b"X-T: " + big + b"\r\n")),
        ("70 KB of trailer", chunked(many)),
        ("absolute-form target, foreign authority",
         b"GET http://evil.example/api/status HTTP/1.1\r\n" + host + b"\r\n"),
        ("absolute-form target, foreign port", b"GET http://127.0.0.1:1/api/status HTTP/1.1\r\n" + host + b"\r\n"),
    ]


@pytest.mark.parametrize("name", ["hub", "hx-tool"])
def test_hostile_shapes_get_a_refusal_and_the_program_lives(channels, name):
    prog, port = channels[name]
    for label, data in hostile_shapes(port):
        status, closed = raw_exchange(port, data)
        assert (status is not None and 400 <= status < 500) or (status is None and closed), (label, status)
        assert prog.running(), label
        r = http("GET", port, "/api/status")
        assert r.status == 200 and r.json["ok"] is True, label
    # The channel's own authority in absolute form is still served.
    status, _ = raw_exchange(port, f"GET http://127.0.0.1:{port}/api/status HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                                   "Connection: close\r\n\r\n".encode())
    assert status == 200


@pytest.mark.parametrize("name,post", [("hub", "/api/tools"), ("hx-tool", "/api/hash")])
def test_what_a_browser_marks_as_another_pages_request_is_refused(channels, name, post):
    """Another site's page reaches nothing; a page on another port of this
    machine ("same-site") may read but not change; the channel's own page,
    a typed address and scripts (no mark) reach everything."""
    _, port = channels[name]
    refused = (403, "拒绝访问：不接受跨站请求\n".encode())
    for method, path, site, passes in [
        ("GET", "/api/status", "cross-site", False), ("GET", "/api/status", "same-site", True),
        ("GET", "/api/status", "none", True), ("GET", "/api/status", "same-origin", True),
        ("POST", post, "cross-site", False), ("POST", post, "same-site", False),
        ("POST", post, "same-origin", True), ("POST", post, None, True),
    ]:
        r = http(method, port, path, {} if method == "POST" else None, {"Sec-Fetch-Site": site} if site else {})
        assert ((r.status, r.body) != refused) == passes, (method, path, site, r)
        if not passes:
            assert r.headers["content-type"] == "text/plain; charset=utf-8"


@pytest.mark.parametrize("name", ["hub", "hx-tool"])
def test_a_silent_flood_does_not_lock_normal_clients_out(channels, name):
    prog, port = channels[name]
    stop = threading.Event()
    held = []

    def flood():
        # 160 connections that send nothing, each reopened when it is closed.
        socks = []
        while not stop.is_set():
            socks = [s for s in socks if _open(s)]
            while len(socks) < 160 and not stop.is_set():
                try:
                    socks.append(socket.create_connection(("127.0.0.1", port), timeout=2))
                except OSError:
                    break
            held.append(len(socks))
            time.sleep(0.05)
        for s in socks:
            s.close()

    t = threading.Thread(target=flood)
    t.start()
    try:
        time.sleep(1.5)
        answered = 0
        for _ in range(10):
            try:
                if http("GET", port, "/api/status", timeout=5).status == 200:
                    answered += 1
            except OSError:
                pass
        assert answered == 10
        assert max(held) >= 128  # the flood did hold the cap
    finally:
        stop.set()
        t.join()
    assert prog.running()


def _open(s):
    """False (and the socket closed) once the server has ended it."""
    s.setblocking(False)
    try:
        gone = s.recv(1) == b""
    except BlockingIOError:
        gone = False
    except OSError:
        gone = True
    if gone:
        s.close()
    return not gone


def test_four_mib_body_round_trips_through_hx_tool(channels):
    _, port = channels["hx-tool"]
    text = "".join(chr(0x4e00 + (i * 7919) % 20000) for i in range(MIB + MIB // 3 - 30))  # 4 MiB with the frame
    body = json.dumps({"text": text, "algos": ["sha256", "md5"]}, ensure_ascii=False).encode()
    assert 4 * MIB - 1000 < len(body) <= 4 * MIB
    r = http("POST", port, "/api/hash", body, headers={"Content-Type": "application/json"}, timeout=20)
    assert r.status == 200
    assert r.json["hashes"] == {"sha256": hashlib.sha256(text.encode()).hexdigest(),
                                "md5": hashlib.md5(text.encode()).hexdigest()}
    # A reply of about the same size comes back whole.
    r = http("POST", port, "/api/codec", {"text": text[:MIB], "action": "b64enc"}, timeout=20)
    assert r.status == 200 and r.json["ok"] is True and len(r.body) > 3 * MIB


def test_hash_refuses_special_files(channels):
    _, port = channels["hx-tool"]
    for path in ["Z:\\dev\\zero", "NUL"]:
        r = http("POST", port, "/api/hash", {"file": path}, timeout=10)
        assert r.status == 400 and r.json["ok"] is False and "不是普通文件" in r.json["error"], path


def test_format_result_is_bounded(channels):
    _, port = channels["hx-tool"]
    r = http("POST", port, "/api/json", {"action": "format", "text": "[" * 9999 + "]" * 9999, "indent": 4},
             timeout=20)
    assert r.status == 400 and r.json == {"error": "JSON 格式化失败：结果超过 32 MiB", "ok": False}


def _port_busy(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def test_four_mib_body_through_the_hubs_salary_forwarding(channels, fresh_prefix, tmp_path):
    # The hub starts the salary clock from its tools folder on its own; a
    # clock of ours is started only where none answers yet.
    clock = None
    time.sleep(1.0)
    if _port_busy(SALARY_PORT):
        r = http("GET", SALARY_PORT, "/api/salary", timeout=5)
        if r.status != 200 or "today" not in (r.json or {}):
            pytest.skip("127.0.0.1:9120 is in use by another program")
    else:
        exe = tmp_path / "hxsalary.exe"
        shutil.copy(HXSALARY, exe)
        clock = start_program(exe, ["-hidden"], env=fresh_prefix, port=SALARY_PORT)
    _, hub_port = channels["hub"]
    # The value ends inside the first megabyte: what follows is never looked
    # at, but all of it has to be read and forwarded in time.
    body = (json.dumps({"status": "work"}) + " " * (4 * MIB - 20)).encode()
    for _ in range(2):
        r = http("POST", hub_port, "/api/salary/clock", body, headers={"Content-Type": "application/json"},
                 timeout=20)
        assert r.status == 200, r
        assert r.json["today"]["status"] == "work"
    if clock:
        clock.stop()
