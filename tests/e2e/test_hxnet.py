"""hx-net driven from outside, on loopback only: the headless run (diagnosis,
port query, process end, adapters, speed test, output file, exit codes) and
the control channel (every route, its errors and status codes, settings on
disk, the self-test source). Oracles: Python sockets and servers the tests
start, the settings file read with json, the interface names the kernel
lists, and process ends seen from the Unix side."""
import http.server
import json
import os
import shutil
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

import conftest
from conftest import DIST, TESTBIN, free_port, http as req, prefix_dirs, run_exe, start_program

HXNET = DIST / "tools" / "hx-net.exe"
HEADLESS_NEEDS = "无头模式需要 -diag / -ports / -kill / -adapters / -speed 之一"


def settings_path():
    return prefix_dirs(os.environ)["appdata"] / "Hexiu" / "HxNet" / "config.json"


def net(*args, env=None, timeout=90):
    return run_exe(HXNET, *args, env=env, timeout=timeout)


@pytest.fixture
def listener():
    """A TCP socket listening on a free loopback port, and a port where nothing listens."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    closed = free_port()
    yield s.getsockname()[1], closed
    s.close()


@pytest.fixture
def victim(tmp_path):
    """A Windows process the test starts itself; yields (its Windows pid, the wine process)."""
    exe = tmp_path / "victim.exe"
    shutil.copy(TESTBIN / "fake-tool.exe", exe)
    prog = start_program(exe, ["-hidden", "HxNetVictim"])
    started = tmp_path / "victim.started"
    deadline = time.time() + 30
    while not (started.exists() and started.read_text().strip()):
        assert time.time() < deadline and prog.running(), "victim did not start"
        time.sleep(0.1)
    yield int(started.read_text().split("|")[0]), prog
    prog.stop()


class Blob(http.server.BaseHTTPRequestHandler):
    """/n/<count>: that many bytes with Content-Length; anything else 404."""

    def do_GET(self):
        if self.path.startswith("/n/"):
            n = int(self.path[3:])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.write(b"x" * n)
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()

    def log_message(self, *a):
        pass


@pytest.fixture(scope="module")
def blob():
    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Blob)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    yield srv.server_address[1]
    srv.shutdown()


def gone_after_end(attempt):
    """Wine keeps an ended process's object a moment after its Unix process
    is gone, and a second end in that moment still finds it: try again until
    the system reports it gone."""
    deadline = time.time() + 10
    while True:
        r = attempt()
        if getattr(r, "status", None) == 404 or getattr(r, "rc", None) == 2 or time.time() > deadline:
            return r
        time.sleep(0.3)


# ---- headless ----

def test_headless_without_action_and_flag_errors():
    r = net("-headless")
    assert r.rc == 1
    assert r.out == '{\n  "error": "' + HEADLESS_NEEDS + '",\n  "ok": false\n}\n'
    r = net("-kill", "1234")
    assert (r.rc, r.out) == (2, '{\n  "error": "危险操作：结束进程必须同时传入 -yes",\n  "ok": false\n}\n')
    r = net("-bogus")
    assert r.rc == 2 and "flag provided but not defined" in r.err
    r = net("-kill", "abc")
    assert r.rc == 2 and r.out == ""
    r = net("-kill", "4294967296", "-yes")
    assert r.rc == 2 and json.loads(r.out)["ok"] is False


def test_headless_diagnosis_of_loopback_records_settings(listener):
    settings_path().unlink(missing_ok=True)
    open_port, closed = listener
    r = net("-diag", "127.0.0.1", "-ports", f"{open_port}，{closed}")
    d = json.loads(r.out)
    assert list(d) == ["ok", "target", "ports", "resolved_ip", "overall", "attribution", "suggestion", "steps",
                       "started_at", "elapsed_ms"]
    assert d["ports"] == [open_port, closed] and d["resolved_ip"] == "127.0.0.1"
    steps = d["steps"]
    assert [s["step"] for s in steps] == ["DNS 解析", "ICMP Ping", f"TCP {open_port}", f"TCP {closed}"]
    assert steps[0]["headline"] == "目标为 IP，无需解析"
    assert steps[2]["ok"] and steps[2]["detail"] == f"127.0.0.1:{open_port} 握手成功，目标端口有服务监听"
    assert (steps[3]["level"], steps[3]["headline"]) == ("fail", "端口拒绝")
    # Whatever the echoes do here, one port connected and one refused is a warning.
    assert d["overall"] == "warn" and r.rc == 0
    saved = json.loads(settings_path().read_text(encoding="utf-8"))
    assert list(saved) == ["api_port", "speed_url", "default_ports", "last_target", "last_port"]
    assert saved["default_ports"] == f"{open_port}, {closed}" and saved["last_target"] == "127.0.0.1"

    # Without -ports the saved defaults are diagnosed.
    d = json.loads(net("-diag", "http://localhost:8443/x").out)
    assert d["target"] == "localhost" and d["ports"] == [open_port, closed]
    assert d["steps"][0]["headline"].startswith("成功 · ") and "127.0.0.1" in d["steps"][0]["detail"]


def test_headless_diagnosis_failures(listener):
    _, closed = listener
    r = net("-diag", "127.0.0.1", "-ports", str(closed))
    d = json.loads(r.out)
    assert r.rc == 2 and d["overall"] == "fail"
    assert d["attribution"] == "目标可达，但端口被拒绝（没有服务监听）"
    r = net("-diag", "[::1]", "-ports", str(closed))
    d = json.loads(r.out)
    assert d["target"] == "::1" and d["steps"][1]["headline"] == "跳过：缺少 IPv4 地址"
    r = net("-diag", "127.0.0.1", "-ports", "70000")
    assert r.rc == 1 and json.loads(r.out) == {"error": '端口 "70000" 不合法（应为 1-65535 的整数）', "ok": False}


def test_headless_ports_out_file_and_process_end(listener, victim, tmp_path):
    open_port, _ = listener
    pid, prog = victim
    env = {"HX_NET_TEST_PORT_OWNERS": f"TCP/{open_port}={pid}"}
    out = tmp_path / "ports.json"
    r = net("-ports", f"00{open_port}", "-out", conftest.wine_path(out), env=env)
    assert (r.rc, r.out) == (0, "")
    rep = json.loads(out.read_text(encoding="utf-8"))
    assert out.read_bytes().endswith(b"}\n")
    assert rep["filter"] == str(open_port) and rep["count"] == 1
    e = rep["entries"][0]
    assert (e["proto"], e["local_addr"], e["port"], e["pid"]) == ("TCP", "127.0.0.1", open_port, pid)
    assert e["process"] == "victim.exe" and e["can_kill"] and not e["is_self"] and "note" not in e

    r = net("-ports", "all", "-out", conftest.wine_path(tmp_path / "missing" / "x.json"))
    assert r.rc == 1 and r.out.startswith('{"ok":false,"error":"写入文件失败：') and r.out.endswith("}\n")

    r = net("-kill", str(pid), "-yes")
    assert r.rc == 0, r
    assert json.loads(r.out) == {"killed": True, "ok": True, "pid": pid, "process": "victim.exe"}
    prog.wait(20)
    r = gone_after_end(lambda: net("-kill", str(pid), "-yes"))
    assert r.rc == 2 and json.loads(r.out) == {"error": "进程不存在或已退出", "ok": False, "pid": pid}
    r = net("-kill", "4", "-yes", "-diag", "127.0.0.1")
    assert r.rc == 2 and json.loads(r.out)["error"] == "不能结束系统关键进程（PID 0/4）"


@pytest.mark.parametrize("flt,err", [("0", "端口不能为 0，请输入 1-65535"), ("65536", '端口 "65536" 超出范围（1-65535）'),
                                      ("80a", '端口 "80a" 不合法（应为 1-65535 的整数）')])
def test_headless_port_filter_errors(flt, err):
    r = net("-ports", flt)
    assert r.rc == 1 and json.loads(r.out) == {"error": err, "filter": flt, "ok": False}


def test_headless_adapters_match_kernel_interfaces():
    r = net("-adapters", "-ports", "")
    d = json.loads(r.out)
    assert r.rc == 0 and d["ok"] is True and list(d) == ["adapters", "default_route", "dns", "ok", "snapshot"]
    names = {a["name"] for a in d["adapters"]}
    assert names == {n for _, n in socket.if_nameindex()}
    lo = next(a for a in d["adapters"] if "127.0.0.1" in (a["ipv4"] or []))
    assert lo["connected"] and lo["status"] == "已连接"
    conn = [a["connected"] for a in d["adapters"]]
    assert conn == sorted(conn, reverse=True)
    assert d["snapshot"]["source"] == "Windows IP Helper（GetAdaptersAddresses）"


def test_headless_speed(blob):
    r = net("-speed", f"  http://127.0.0.1:{blob}/n/3000000 ")
    d = json.loads(r.out)
    assert r.rc == 0 and d["ok"] and d["bytes"] == 3000000 and d["status"] == "测速完成"
    assert d["url"] == f"http://127.0.0.1:{blob}/n/3000000"
    assert d["mbps"] > 0 and d["detail"].startswith("下载 2.86 MB，用时 ")
    cases = [(f"http://127.0.0.1:{blob}/missing", "HTTP 404"), (f"http://127.0.0.1:{blob}/n/0", "下载内容为空"),
             ("ftp://127.0.0.1/x", "测试地址不合法"), (f"http://127.0.0.1:{free_port()}/", "连接失败")]
    for url, status in cases:
        r = net("-speed", url)
        d = json.loads(r.out)
        assert (r.rc, d["ok"], d["status"], d["bytes"]) == (2, False, status, 0), url


@pytest.fixture
def stalling():
    """A loopback server whose answer never completes; yields {mode: port}.
    silent: takes the request and says nothing; stall: sends the headers of a
    10 MiB body and then nothing; trickle: sends that body at 1 KiB a second."""
    socks, stop = {}, threading.Event()

    def serve(mode, s):
        conns = []
        while not stop.is_set():
            try:
                c, _ = s.accept()
            except OSError:
                break
            conns.append(c)
            threading.Thread(target=answer, args=(mode, c), daemon=True).start()
        for c in conns:
            c.close()

    def answer(mode, c):
        try:
            c.recv(65536)
            if mode != "silent":
                c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10485760\r\n\r\n")
            while not stop.wait(1):
                if mode == "trickle":
                    c.sendall(b"x" * 1024)
        except OSError:
            pass

    for mode in ("silent", "stall", "trickle"):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        s.listen(4)
        socks[mode] = s
        threading.Thread(target=serve, args=(mode, s), daemon=True).start()
    yield {m: s.getsockname()[1] for m, s in socks.items()}
    stop.set()
    for s in socks.values():
        s.close()


def test_headless_speed_ends_at_its_limit(stalling):
    """Every wait of the speed test counts against one 15 s limit: a server
    that never answers and one that sends headers only time out; a body that
    trickles is measured over what arrived in the 15 s. The three run at once."""
    done = {}

    def run(mode):
        t0 = time.monotonic()
        try:
            r = net("-speed", f"http://127.0.0.1:{stalling[mode]}/big", timeout=60)
        except subprocess.TimeoutExpired:
            r = None
        done[mode] = (r, time.monotonic() - t0)

    runs = [threading.Thread(target=run, args=(m,)) for m in stalling]
    for t in runs:
        t.start()
    for t in runs:
        t.join()
    for mode, (r, took) in done.items():
        assert r and 14 <= took < 25, (mode, took, r)
        d = json.loads(r.out)
        if mode == "trickle":
            assert (r.rc, d["ok"], d["status"]) == (0, True, "测速完成") and 14.9 <= d["seconds"] < 17, d
            assert 10 * 1024 <= d["bytes"] <= 17 * 1024 and d["mbps"] == 0.01, d
            assert d["detail"].startswith("下载 ") and "KB，用时 1" in d["detail"], d
        else:
            assert (r.rc, d["ok"], d["status"], d["bytes"]) == (2, False, "测速超时", 0), (mode, d)
            assert d["detail"] == "15 秒内未完成下载，地址可能不可达或速度过慢", (mode, d)


# ---- control channel ----

@pytest.fixture(scope="module")
def channel():
    settings_path().unlink(missing_ok=True)
    port = free_port()
    prog = start_program(HXNET, ["-api-port", port], port=port,
                         env={"HX_NET_TEST_PORT_OWNERS": f"TCP/{port}=self"})
    conftest._started.remove(prog)
    yield port
    prog.stop()


def err(msg):
    return {"error": msg, "ok": False}


def test_channel_routes_methods_and_guard(channel):
    r = req("GET", channel, "/")
    assert r.status == 200 and r.headers["cache-control"] == "no-store"
    assert b"GET|POST /api/diag?target=...\\u0026ports=443,80,22" in r.body
    root = r.json
    assert root["endpoints"][4] == 'POST /api/kill  {"pid":1234,"confirm":true}'
    assert (root["api_port"], root["exe"], root["ok"]) == (channel, "hx-net", True)
    assert req("POST", channel, "/").status == 200
    for path in ["/api/status/", "/nope"]:
        r = req("GET", channel, path)
        assert (r.status, r.json) == (404, err("接口不存在：" + path))
    for method, path, msg in [("POST", "/api/status", "该接口只支持 GET"), ("PUT", "/api/diag", "该接口只支持 GET 或 POST"),
                              ("GET", "/api/kill", "结束进程必须使用 POST"), ("DELETE", "/api/config", "该接口只支持 GET 或 POST"),
                              ("POST", "/api/selftest", "该接口只支持 GET")]:
        r = req(method, channel, path)
        assert (r.status, r.json) == (405, err(msg)), path
    assert req("GET", channel, "/api/status", headers={"Host": "evil.example"}).status == 403
    st = req("GET", channel, "/api/status").json
    assert sorted(st) == list(st) and len(st) == 14
    assert st["speed_url"] == f"http://127.0.0.1:{channel}/api/selftest" and st["os"] == "Windows / amd64"
    ad = req("GET", channel, "/api/adapters").json
    assert ad["ok"] and ad["snapshot"]["adapters"] == ad["adapters"]


def test_channel_diag(channel, listener):
    open_port, closed = listener
    for q in ["/api/diag", "/api/diag?target=%20%20"]:
        r = req("GET", channel, q)
        assert (r.status, r.json) == (400, err("目标不能为空，请填写域名或 IP"))
    r = req("POST", channel, "/api/diag", {"target": " 127.0.0.1 ", "ports": [open_port, closed]})
    assert r.status == 200 and r.json["ports"] == [open_port, closed] and r.json["overall"] == "warn"
    r = req("POST", channel, "/api/diag", {"target": "127.0.0.1", "ports": [str(closed)]})
    assert r.json["ports"] == [closed] and r.json["overall"] == "fail"
    req("POST", channel, "/api/config", {"default_ports": str(closed)})
    r = req("POST", channel, "/api/diag", {"target": "127.0.0.1", "ports": 443})
    assert r.json["ports"] == [closed]
    r = req("GET", channel, f"/api/diag?target=127.0.0.1&ports=1-9")
    assert r.status == 400 and "端口范围" in r.json["error"]
    r = req("POST", channel, "/api/diag", "{not json")
    assert (r.status, r.json) == (400, err("请求体不是合法 JSON"))
    assert json.loads(settings_path().read_text(encoding="utf-8"))["last_target"] == "127.0.0.1"


def test_channel_ports_and_kill(channel, victim):
    pid, prog = victim
    r = req("GET", channel, "/api/ports")
    assert (r.status, r.json) == (400, err("请传入 port 参数（端口号或 all），例如 /api/ports?port=9630"))
    rep = req("GET", channel, f"/api/ports?port={channel}").json
    me = rep["entries"][0]
    assert me["is_self"] and not me["can_kill"] and me["note"] == "本工具自身进程，禁止结束"
    assert me["process"] == "hx-net.exe"
    nothing = req("GET", channel, f"/api/ports?port={free_port()}").json
    assert (nothing["ok"], nothing["count"], nothing["entries"]) == (True, 0, [])

    bad_json = err('请求体不是合法 JSON，应为 {"pid":1234,"confirm":true}')
    for body, status, want in [({"pid": 1234}, 400, err('危险操作：请显式传入 "confirm":true 后再结束进程')),
                               ({"pid": 0, "confirm": True}, 400, err("请提供要结束的进程 pid（正整数）")),
                               ({"pid": 4294967296, "confirm": True}, 400, err("请提供要结束的进程 pid（正整数）")),
                               ({"pid": "12", "confirm": True}, 400, bad_json),
                               ({"pid": me["pid"], "confirm": True}, 403, err("不能结束本工具自身进程")),
                               ({"pid": 4, "confirm": True}, 403, err("不能结束系统关键进程（PID 0/4）"))]:
        r = req("POST", channel, "/api/kill", body)
        assert (r.status, r.json) == (status, want), body
    assert prog.running()
    r = req("POST", channel, "/api/kill", {"pid": pid, "confirm": True})
    assert (r.status, r.json) == (200, {"killed": True, "ok": True, "pid": pid, "process": "victim.exe"})
    prog.wait(20)
    assert gone_after_end(lambda: req("POST", channel, "/api/kill", {"pid": pid, "confirm": True})).json == \
        err("进程不存在或已退出")


def test_channel_config(channel):
    before = req("GET", channel, "/api/config").json
    assert before["api_port"] == channel and before["ok"]
    for body, msg in [({"speed_url": "ftp://127.0.0.1/x"}, "speed_url 必须以 http:// 或 https:// 开头"),
                      ({"default_ports": "70000"}, 'default_ports 不合法：端口 "70000" 不合法（应为 1-65535 的整数）'),
                      ({"last_target": 5}, "请求体不是合法 JSON")]:
        r = req("POST", channel, "/api/config", body)
        assert (r.status, r.json) == (400, err(msg))
    assert req("GET", channel, "/api/config").json == before
    r = req("POST", channel, "/api/config", {"speed_url": "   ", "last_port": " 9630 ", "api_port": 1, "x": 2})
    assert r.status == 200
    cfg = r.json["config"]
    assert list(cfg) == ["api_port", "speed_url", "default_ports", "last_target", "last_port"]
    assert (cfg["api_port"], cfg["speed_url"], cfg["last_port"]) == (channel, "", "9630")
    assert json.loads(settings_path().read_text(encoding="utf-8")) == cfg


def test_channel_selftest(channel):
    for q, n in [("?bytes=abc", 8388608), ("?bytes=0", 8388608), ("?bytes=100000000", 67108864), ("?bytes=1", 1),
                 ("?bytes=3000000", 3000000)]:
        r = req("GET", channel, "/api/selftest" + q, timeout=60)
        assert r.status == 200 and len(r.body) == n, q
        assert r.headers["content-type"] == "application/octet-stream" and "cache-control" not in r.headers
    # The block is made once: two answers agree byte for byte.
    a = req("GET", channel, "/api/selftest?bytes=3000000").body
    assert a == req("GET", channel, "/api/selftest?bytes=3000000").body and a[:1048576] == a[1048576:2097152]


def test_second_copy_runs_without_channel(channel):
    log_dir = prefix_dirs(os.environ)["localappdata"] / "Hexiu" / "HxNet" / "logs"
    prog = start_program(HXNET, ["-api-port", channel], port=None)
    try:
        want = f"HTTP 服务启动失败（端口 {channel} 可能被占用）"
        deadline = time.time() + 30
        while not any(want in p.read_text(encoding="utf-8") for p in log_dir.glob("hxnet-*.log")):
            assert time.time() < deadline and prog.running()
            time.sleep(0.2)
        assert req("GET", channel, "/api/status").json["ok"]
    finally:
        prog.stop()
