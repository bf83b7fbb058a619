"""hxvpn-client under Wine against a Python loopback proxy server: version and
`ai` commands with and without an instance, SOCKS5 and HTTP through the
tunnel or direct by mode and rules, the connect failures' texts, the control
channel over real HTTP, the system proxy switch in the test's own prefix, and
no password in clear in file, channel or log."""
import json
import random
import socket
import struct
import subprocess
import sys
import threading
import time

import pytest

from conftest import DIST, ROOT, _env, free_port, http, run_ai, run_exe, start_program, wait_port, wine_path

sys.path.insert(0, str(ROOT / "tests"))
import hxvpn_server as hs  # noqa: E402

EXE = DIST / "tools" / "hxvpn-client.exe"
PASSWORD = "pw-Tunnel-7"
KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
USER_PROXY = {"ProxyEnable": "0x1", "ProxyServer": "10.9.9.9:3128", "ProxyOverride": "corp.example"}


def reg_get(env):
    p = subprocess.run(["wine", "reg", "query", KEY], env=_env(env), capture_output=True, timeout=60)
    out = {}
    for line in p.stdout.decode("utf-8", "replace").splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[0] in USER_PROXY:
            out[parts[0]] = parts[2].strip()
    return out


def reg_set(env, values):
    for name, v in values.items():
        t = "REG_DWORD" if name == "ProxyEnable" else "REG_SZ"
        subprocess.run(["wine", "reg", "add", KEY, "/v", name, "/t", t, "/d", v, "/f"], env=_env(env),
                       capture_output=True, timeout=60, check=True)


def socks(port, host, tport, payload):
    s = socket.create_connection(("127.0.0.1", port), timeout=20)
    s.sendall(b"\x05\x01\x02")  # offers username/password only
    assert s.recv(2) == b"\x05\x00"
    try:
        addr = b"\x01" + socket.inet_aton(host)
    except OSError:
        addr = b"\x03" + bytes([len(host)]) + host.encode()
    s.sendall(b"\x05\x01\x00" + addr + struct.pack(">H", tport))
    reply = hs.read_exact(s, 10)
    if reply[1] != 0:
        s.close()
        return reply[1], b""
    s.sendall(payload)
    data = b""
    while True:
        c = s.recv(65536)
        if not c:
            break
        data += c
    s.close()
    return 0, data


def raw_http(port, request):
    s = socket.create_connection(("127.0.0.1", port), timeout=20)
    s.sendall(request)
    data = b""
    while True:
        c = s.recv(65536)
        if not c:
            break
        data += c
    s.close()
    return data


@pytest.fixture(scope="module")
def world(fresh_prefix, tmp_path_factory):
    d = tmp_path_factory.mktemp("vpn")
    srv = hs.ProxyServer(d, PASSWORD, refuse={"refused.test": "目标拒绝"})
    tgt = hs.Target()
    plain = hs.PlainServer()
    yield {"env": fresh_prefix, "dir": d, "srv": srv, "tgt": tgt, "plain": plain}
    srv.close()
    tgt.close()


def write_config(path, srv, ui, local, **kw):
    cfg = {"server": "127.0.0.1", "port": srv.port, "password": PASSWORD,
           # pasted in lower case with dashes: matches the server's form
           "fingerprint": srv.fingerprint.lower().replace(":", "-"),
           "localPort": local, "uiPort": ui, "autoProxy": True, "mode": "global"}
    cfg.update(kw)
    path.write_text(json.dumps(cfg), encoding="utf-8")


def test_version_and_ai_without_instance(world):
    env, d = world["env"], world["dir"]
    r = run_exe(EXE, "-version", env=env)
    assert (r.rc, r.out.strip()) == (0, "HexiuVPN 2.4.3")
    cfg = d / "solo.json"
    ui = free_port()
    write_config(cfg, world["srv"], ui, free_port(), whitelist=["Foo.example.", "foo.example:8080", "*.bad"])
    r = run_exe(EXE, "-config", wine_path(cfg), "ai", "status", env=env)
    st = json.loads(r.out)
    assert st["uiOnline"] is False
    assert st["hint"] == f"管理界面未运行（127.0.0.1:{ui} 无响应），以上为配置与系统代理信息"
    assert st["whitelist"] == {"builtinCount": 78, "customCount": 2}
    assert st["version"] == "2.4.3" and st["serverPort"] == world["srv"].port

    r = run_exe(EXE, "-config", wine_path(cfg), "ai", "whitelist", "--q", "FOO", env=env)
    wl = json.loads(r.out)
    assert (wl["q"], wl["custom"], wl["customMatch"], wl["builtinCount"]) == ("FOO", ["foo.example"], 1, 78)

    cases = [(["mode", "direct"], 1, "本应用无 direct 模式"), (["mode", "x"], 1, '未知模式 "x"'),
             (["nope"], 1, "未知子命令: nope"), ([], 1, "缺少子命令")]
    for args, rc, text in cases:
        r = run_exe(EXE, "-config", wine_path(cfg), "ai", *args, env=env)
        assert r.rc == rc and text in json.loads(r.out)["error"], (args, r)

    r = run_exe(EXE, "-config", wine_path(cfg), "ai", "mode", "WHITELIST", env=env)
    assert json.loads(r.out) == {"applied": "config", "mode": "whitelist", "ok": True}
    saved = json.loads(cfg.read_text(encoding="utf-8"))
    assert saved["mode"] == "whitelist"
    assert PASSWORD not in cfg.read_text(encoding="utf-8"), "the password is sealed at rest"
    assert len(saved["profiles"]) == 1 and saved["profiles"][0]["name"] == f"127.0.0.1:{world['srv'].port}"


def test_proxy_routes_channel_and_system_proxy(world):
    env, d, srv, tgt = world["env"], world["dir"], world["srv"], world["tgt"]
    reg_set(env, USER_PROXY)
    cfg = d / "config.json"
    ui, local = free_port(), free_port()
    write_config(cfg, srv, ui, local)
    prog = start_program(EXE, ["-config", wine_path(cfg)], env=env, port=ui)

    # foreign Host and Origin are refused; unknown path 404; wrong method 405
    assert http("GET", ui, "/api/status", headers={"Host": "evil.example"}).status == 403
    assert http("GET", ui, "/api/status", headers={"Origin": "http://evil.example"}).status == 403
    nf = http("GET", ui, "/favicon.ico")
    assert (nf.status, nf.text) == (404, "404 page not found\n")
    assert http("GET", ui, "/api/connect").status == 405
    schema = http("GET", ui, "/api/ai/schema").json
    assert [e["path"] for e in schema["endpoints"]][:2] == ["/api/status", "/api/config"]

    c = http("POST", ui, "/api/connect", timeout=40).json
    assert c == {"ok": True}, c
    assert http("POST", ui, "/api/connect", timeout=40).json == {"ok": True}
    regs = reg_get(env)
    assert regs["ProxyServer"] == f"127.0.0.1:{local}" and regs["ProxyEnable"] == "0x1"

    # global: a name and an address both go through the tunnel
    before = len(srv.targets)
    code, data = socks(local, "example.test", tgt.port, b"GET /s HTTP/1.0\r\nHost: x\r\n\r\n")
    assert code == 0 and data.endswith(b"target:/s"), data
    assert srv.targets[before:] == [f"example.test:{tgt.port}"]
    assert all(ok for _, ok in srv.proofs)

    # plain HTTP: origin form, HTTP/1.1, served alone, no proxy headers
    data = raw_http(local, f"GET http://plain.test:{tgt.port}/a?b=1 HTTP/1.0\r\nHost: plain.test\r\n"
                           f"Proxy-Authorization: Basic eDp5\r\nProxy-Connection: keep-alive\r\n\r\n".encode())
    assert data.endswith(b"target:/a?b=1"), data
    line, headers = tgt.seen[-1]
    assert line == "GET /a?b=1 HTTP/1.1"
    assert headers.get("Connection") == "close"
    assert not any(k.lower().startswith("proxy-") for k in headers)
    assert raw_http(local, b"GET /only/path HTTP/1.1\r\n\r\n") == b"HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"

    # CONNECT with the request sent at once, before the 200 was read
    data = raw_http(local, f"CONNECT conn.test:{tgt.port} HTTP/1.1\r\nHost: conn.test\r\n\r\n"
                           f"GET /early HTTP/1.0\r\n\r\n".encode())
    assert data.startswith(b"HTTP/1.1 200 Connection Established\r\n\r\n") and data.endswith(b"target:/early"), data

    # the server refusing a target, with its reason
    code, _ = socks(local, "refused.test", tgt.port, b"")
    assert code == 4
    assert "服务端连接目标失败(refused.test:%d): 目标拒绝" % tgt.port in http("GET", ui, "/api/status").json["lastError"]

    # whitelist live from the ai command: an address goes direct, a listed name through the tunnel
    r = run_exe(EXE, "-config", wine_path(cfg), "ai", "mode", "WHITELIST", env=env)
    assert json.loads(r.out)["applied"] == "live", r
    before = len(srv.targets)
    code, data = socks(local, "127.0.0.1", tgt.port, b"GET /d HTTP/1.0\r\n\r\n")
    assert code == 0 and data.endswith(b"target:/d")
    assert srv.targets[before:] == []
    code, data = socks(local, "www.github.com", tgt.port, b"GET /t HTTP/1.0\r\n\r\n")
    assert code == 0 and data.endswith(b"target:/t")
    assert srv.targets[before:] == [f"www.github.com:{tgt.port}"]

    st = run_exe(EXE, "-config", wine_path(cfg), "ai", "status", env=env)
    st = json.loads(st.out)
    assert st["uiOnline"] is True and st["running"] is True and st["mode"] == "whitelist"

    # masked configuration; a partial POST keeps the rest
    got = http("GET", ui, "/api/config").json
    assert got["password"] == "********" and got["profiles"][0]["password"] == "********"
    assert list(got)[:3] == ["server", "port", "password"]
    assert http("POST", ui, "/api/config", {"whitelist": ["A.test", "a.test:1"]}).json == {"ok": True}
    got = http("GET", ui, "/api/config").json
    assert (got["server"], got["port"], got["whitelist"], got["mode"]) == ("127.0.0.1", srv.port, ["a.test"], "whitelist")
    assert http("POST", ui, "/api/config", "{not json").status == 400
    assert http("POST", ui, "/api/config", got).json == {"ok": True}
    text = cfg.read_text(encoding="utf-8")
    assert PASSWORD not in text
    assert "\\u003clocal\\u003e" in text

    # connected counters
    st = http("GET", ui, "/api/status").json
    assert st["running"] is True and st["conns"] >= 4 and st["connsLive"] == 0
    assert st["sysProxy"] is True and st["sysProxyTo"] == f"127.0.0.1:{local}"

    assert http("POST", ui, "/api/disconnect").json == {"ok": True}
    assert reg_get(env) == USER_PROXY, "the user's own proxy comes back"
    logs = http("GET", ui, "/api/logs").json
    assert any("已连接：本地 127.0.0.1:%d" % local in l for l in logs)
    assert not any(PASSWORD in l for l in logs)
    prog.stop()


@pytest.mark.parametrize("case", ["password", "pin", "nopin", "plain", "closed"])
def test_connect_failures_give_friendly_texts(world, case):
    env, d, srv = world["env"], world["dir"], world["srv"]
    cfg = d / f"fail-{case}.json"
    ui = free_port()
    kw = {}
    if case == "password":
        kw = {"password": "wrong"}
    elif case == "pin":
        # Another first byte than the server's own (a fixed "AA" matches it
        # one run in 256).
        kw = {"fingerprint": ("BB" if srv.fingerprint[:2].upper() == "AA" else "AA") + srv.fingerprint[2:]}
    elif case == "nopin":
        kw = {"fingerprint": ""}  # the self-signed certificate meets the platform's chain check
    elif case == "plain":
        kw = {"port": world["plain"].port, "fingerprint": ""}
    elif case == "closed":
        kw = {"port": free_port()}
    write_config(cfg, srv, ui, free_port(), **kw)
    prog = start_program(EXE, ["-config", wine_path(cfg)], env=env, port=ui)
    r = http("POST", ui, "/api/connect", timeout=40).json
    want = {
        "password": "认证失败：请检查密码",
        "pin": "证书指纹不匹配\n  期望: " + kw.get("fingerprint", ""),
        "nopin": f"无法连接 127.0.0.1:{srv.port}: 证书由不受信任的机构签发",
        "plain": f"无法连接 127.0.0.1:{kw.get('port')}: 对端不是禾岫VPN 服务端（端口协议不符）",
        "closed": f"无法连接 127.0.0.1:{kw.get('port')}: 连接被拒绝（服务未启动或端口不对）",
    }[case]
    assert r["ok"] is False and r["error"].startswith(want), r
    assert http("GET", ui, "/api/status").json["lastError"] == r["error"]
    prog.stop()


def test_killed_run_switch_is_undone_by_next_start(world):
    env, d, srv = world["env"], world["dir"], world["srv"]
    reg_set(env, USER_PROXY)
    cfg = d / "killed.json"
    ui, local = free_port(), free_port()
    write_config(cfg, srv, ui, local, autoConnect=True)
    prog = start_program(EXE, ["-config", wine_path(cfg)], env=env, port=ui)
    # The switch follows the connection; on a loaded machine a little later.
    deadline = time.time() + 30
    while time.time() < deadline and not (http("GET", ui, "/api/status").json["running"]
                                          and reg_get(env).get("ProxyServer") == f"127.0.0.1:{local}"):
        time.sleep(0.3)
    assert reg_get(env)["ProxyServer"] == f"127.0.0.1:{local}"
    subprocess.run(["wine", "taskkill", "/F", "/IM", "hxvpn-client.exe"], env=_env(env), capture_output=True)
    prog.stop()
    assert reg_get(env)["ProxyEnable"] == "0x1"
    write_config(cfg, srv, ui, local, autoConnect=False)
    prog = start_program(EXE, ["-config", wine_path(cfg)], env=env, port=ui)
    assert reg_get(env) == USER_PROXY
    prog.stop()

    # the repair flags keep their plain meaning
    r = run_exe(EXE, "-config", wine_path(cfg), "-proxy-on", env=env)
    assert (r.rc, r.out.strip()) == (0, f"系统代理已指向 127.0.0.1:{local}")
    assert reg_get(env)["ProxyEnable"] == "0x1" and reg_get(env)["ProxyServer"] == f"127.0.0.1:{local}"
    r = run_exe(EXE, "-config", wine_path(cfg), "-proxy-on", "-proxy-off", env=env)
    assert (r.rc, r.out.strip()) == (0, "系统代理已清除。")
    assert reg_get(env)["ProxyEnable"] == "0x0"


def test_direct_relay_carries_bulk_in_order(world):
    """A download far larger than the relay's buffers arrives whole and in
    order, and the counters take it in."""
    env, d, srv = world["env"], world["dir"], world["srv"]
    blob = random.Random(7).randbytes(40 << 20)
    lsock = socket.create_server(("127.0.0.1", 0))

    def serve():
        c, _ = lsock.accept()
        c.recv(65536)
        c.sendall(blob)
        c.close()

    t = threading.Thread(target=serve, daemon=True)
    t.start()
    cfg = d / "bulk.json"
    ui, local = free_port(), free_port()
    write_config(cfg, srv, ui, local, mode="whitelist", autoProxy=False)
    prog = start_program(EXE, ["-config", wine_path(cfg)], env=env, port=ui)
    try:
        assert http("POST", ui, "/api/connect", timeout=40).json == {"ok": True}
        code, data = socks(local, "127.0.0.1", lsock.getsockname()[1], b"GET /bulk HTTP/1.0\r\n\r\n")
        assert code == 0 and len(data) == len(blob) and data == blob
        assert http("GET", ui, "/api/status").json["bytesDown"] >= len(blob)
    finally:
        lsock.close()
        prog.stop()


def test_client_hangups_end_their_targets(world):
    """Rounds of twelve downloads at once, each client hanging up mid-way
    while its target still sends: every target connection is closed too."""
    env, d, srv = world["env"], world["dir"], world["srv"]
    lsock = socket.create_server(("127.0.0.1", 0), backlog=32)
    cut = []

    def feed(c):
        c.recv(65536)
        chunk = b"x" * (1 << 20)
        try:
            while True:
                c.sendall(chunk)
        except OSError:
            cut.append(1)
        c.close()

    def serve():
        while True:
            try:
                c, _ = lsock.accept()
            except OSError:
                return
            threading.Thread(target=feed, args=(c,), daemon=True).start()

    def hang_up():
        s = socket.create_connection(("127.0.0.1", local), timeout=30)
        s.sendall(b"\x05\x01\x00")
        assert s.recv(2) == b"\x05\x00"
        s.sendall(b"\x05\x01\x00\x01" + socket.inet_aton("127.0.0.1") + struct.pack(">H", lsock.getsockname()[1]))
        assert hs.read_exact(s, 10)[1] == 0
        s.sendall(b"GET /endless HTTP/1.0\r\n\r\n")
        hs.read_exact(s, 1 << 20)
        s.close()

    threading.Thread(target=serve, daemon=True).start()
    cfg = d / "hangup.json"
    ui, local = free_port(), free_port()
    write_config(cfg, srv, ui, local, mode="whitelist", autoProxy=False)
    prog = start_program(EXE, ["-config", wine_path(cfg)], env=env, port=ui)
    try:
        assert http("POST", ui, "/api/connect", timeout=40).json == {"ok": True}
        # A relay left hanging is a race: one round in a few shows it.
        for rounds in range(1, 5):
            clients = [threading.Thread(target=hang_up) for _ in range(12)]
            for t in clients:
                t.start()
            for t in clients:
                t.join(timeout=60)
            deadline = time.time() + 20
            while len(cut) < 12 * rounds and time.time() < deadline:
                time.sleep(0.1)
            assert len(cut) == 12 * rounds, f"round {rounds}: {12 * rounds - len(cut)} target(s) left open"
        assert http("GET", ui, "/api/status").json["connsLive"] == 0
    finally:
        lsock.close()
        prog.stop()
