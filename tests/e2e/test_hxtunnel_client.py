"""hxtunnel-client under Wine against the Python loopback tunnel server: a
fresh start and the older settings files it moves, registration, keep-alive
and a visitor relayed to a loopback echo service, refused and unreachable
targets, bad frames, the retry waits and pause, the failure texts, and the
control channel over real HTTP."""
import json
import re
import shutil
import socket
import struct
import sys
import time

import pytest

from conftest import DIST, ROOT, free_port, http, prefix_dirs, run_exe, start_program, wait_until, wine_path

sys.path.insert(0, str(ROOT / "tests"))
import hxvpn_server as hs  # noqa: E402

EXE = DIST / "tools" / "hxtunnel-client.exe"
PASSWORD = "tun-Secret-9"


def logs(ui):
    return [l[10:] for l in http("GET", ui, "/api/logs").json]


def logged(ui, text, timeout=20):
    return wait_until(lambda: any(text in l for l in logs(ui)), timeout)


def status(ui):
    return http("GET", ui, "/api/status").json


def own_exe(folder):
    """A copy of the program in a folder of its own, so its older-settings
    look-up sees only what the test puts there."""
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copy(EXE, folder / "hxtunnel-client.exe")
    return folder / "hxtunnel-client.exe"


def settings(srv, ui, mappings, **kw):
    cfg = {"server": "127.0.0.1", "port": srv.port, "password": PASSWORD,
           "fingerprint": srv.fingerprint.lower(), "uiPort": ui, "autoConnect": True, "mappings": mappings}
    cfg.update(kw)
    return cfg


@pytest.fixture(scope="module")
def world(fresh_prefix, tmp_path_factory):
    d = tmp_path_factory.mktemp("tun")
    srv = hs.TunnelServer(d, PASSWORD, fail={17001: "端口已被占用"})
    echo = hs.Echo()
    yield {"env": fresh_prefix, "dir": d, "srv": srv, "echo": echo}
    srv.close()
    echo.close()


def test_fresh_start_and_older_settings_files(world, tmp_path):
    env = world["env"]
    r = run_exe(EXE, "-version", env=env)
    assert (r.rc, r.out.strip()) == (0, "HexiuTunnel 2.0.3")

    user = prefix_dirs(env)["localappdata"] / "HexiuTunnel" / "config.json"
    exe = own_exe(tmp_path / "fresh")
    prog = start_program(exe, [], env=env, port=9100)
    st = status(9100)
    assert st["blocked"] == "缺少服务器地址、认证密码" and st["connected"] is False and st["startedAt"] == 0
    assert st["mappings"] == [{"remote": 7000, "local": "127.0.0.1:3389", "desc": "远程桌面", "conns": 0}]
    assert st["configPath"].endswith("\\HexiuTunnel\\config.json")
    r = http("POST", 9100, "/api/connect")
    assert (r.status, r.json) == (400, {"error": "未完成连接配置：缺少服务器地址、认证密码", "ok": False})
    assert logged(9100, "AI 接口连接被拒：缺少服务器地址、认证密码")
    saved = json.loads(user.read_text(encoding="utf-8"))
    assert re.fullmatch(r"[0-9a-f]{16}", saved["clientID"])
    assert list(saved) == ["server", "port", "password", "fingerprint", "uiPort", "autoConnect", "clientID", "mappings"]
    prog.stop()

    # Older files beside the executable move to the per-user place, first
    # "config.json", then "hxtunnel-config.json"; a file with a byte-order
    # mark is passed over there, and -config moves nothing.
    a = json.dumps({"server": "a.test", "uiPort": 9100}).encode()
    b = json.dumps({"server": "b.test", "uiPort": 9100}).encode()
    cases = [({"config.json": a, "hxtunnel-config.json": b}, [], "a.test"),
             ({"config.json": b"\xef\xbb\xbf" + a, "hxtunnel-config.json": b}, [], "b.test"),
             ({"config.json": a}, ["-config", wine_path(tmp_path / "own.json")], "")]
    for i, (files, args, want) in enumerate(cases):
        user.unlink()
        exe = own_exe(tmp_path / f"old{i}")
        for name, data in files.items():
            (exe.parent / name).write_bytes(data)
        prog = start_program(exe, args, env=env, port=9100)
        assert status(9100)["server"] == want, files
        if want:
            assert json.loads(user.read_text(encoding="utf-8"))["server"] == want
            assert logged(9100, "已把旧配置迁移到用户目录：")
        else:
            assert not user.exists()
        assert all((exe.parent / n).read_bytes() == d for n, d in files.items()), "the older file stays"
        prog.stop()


def test_registration_relay_refusals_and_bad_frames(world, tmp_path):
    env, srv, echo = world["env"], world["srv"], world["echo"]
    ui, dead = free_port(), free_port()
    cfg = tmp_path / "t.json"
    cfg.write_text(json.dumps(settings(srv, ui, [
        {"remote": 17000, "local": f"127.0.0.1:{echo.port}", "desc": "echo"},
        {"remote": 17001, "local": "127.0.0.1:1", "desc": "taken"},
        {"remote": 17002, "local": f" 127.0.0.1:{dead} ", "desc": "dead"}])), encoding="utf-8")
    start_program(EXE, ["-config", wine_path(cfg)], env=env, port=ui)
    assert wait_until(lambda: status(ui)["connected"])
    reg = srv.registrations[-1]
    assert reg["id"] == json.loads(cfg.read_text(encoding="utf-8"))["clientID"] and len(reg["id"]) == 16
    assert [m["remote"] for m in reg["mappings"]] == [17000, 17001, 17002]
    assert logged(ui, "映射注册失败 :17001 → 端口已被占用")
    assert logged(ui, f"已连接服务端 127.0.0.1:{srv.port}（2 个映射生效）")

    # A visitor's bytes go both ways; the counters grow when the pair ends.
    payload = bytes(range(256)) * 300
    v = socket.create_connection(("127.0.0.1", srv.public[17000]), timeout=20)
    v.sendall(payload)
    got = b""
    while len(got) < len(payload):
        c = v.recv(65536)
        assert c
        got += c
    assert got == payload
    v.close()
    st = wait_until(lambda: (s := status(ui))["bytesDown"] == len(payload) and s["bytesUp"] == len(payload) and s)
    assert st and st["total"] == 1 and st["mappings"][0]["conns"] == 1, status(ui)
    assert len(srv.binds) == 1

    # Refusals: no local dial for a port or target that is not a mapping; an
    # unreachable target is answered with a reject.
    dialled = echo.accepted
    for cid, remote, target in [(71, 17000, "127.0.0.1:9"), (72, 18000, f"127.0.0.1:{echo.port}")]:
        srv.accept(cid, remote, target)
        assert wait_until(lambda: cid in srv.rejects), cid
        assert logged(ui, f"拒绝访客 :{remote} → {target}")
    assert echo.accepted == dialled
    v = socket.create_connection(("127.0.0.1", srv.public[17002]), timeout=20)
    assert v.recv(10) == b""
    assert logged(ui, f"本地目标不可达 127.0.0.1:{dead}")
    assert status(ui)["total"] == 1

    # A malformed accept is skipped; keep-alive pings are answered.
    srv.send(hs.frame(18, b"short"))
    assert logged(ui, "Accept 指令异常: Accept 载荷过短")
    assert status(ui)["connected"] is True
    assert wait_until(lambda: srv.pings, timeout=30)
    assert abs(srv.pings[0] - time.time()) < 60

    # A frame over the limit ends the link; the loop reconnects at once.
    srv.send(struct.pack(">BH", 18, 5000))
    assert logged(ui, "会话结束: 控制连接断开: payload 超限: 5000")
    assert logged(ui, "第 1/3 次重试将在 3 秒后开始")
    assert wait_until(lambda: (s := status(ui))["connected"] and s["reconnects"] == 1, timeout=20)
    assert status(ui)["mappings"][0]["conns"] == 0 and status(ui)["total"] == 1

    # A connect while connected changes nothing; a disconnect ends without a retry.
    assert http("POST", ui, "/api/connect").json == {"ok": True}
    links = len(srv.registrations)
    assert http("POST", ui, "/api/disconnect").json == {"ok": True}
    assert logged(ui, "已手动断开，等待手动连接")
    time.sleep(4)
    st = status(ui)
    assert (st["connected"], st["retryAt"], st["reconnects"]) == (False, 0, 1)
    assert len(srv.registrations) == links
    assert sum("会话结束" in l for l in logs(ui)) == 1


def test_visitors_beyond_the_cap_are_refused(world, tmp_path):
    env, srv, echo = world["env"], world["srv"], world["echo"]
    ui = free_port()
    cfg = tmp_path / "cap.json"
    cfg.write_text(json.dumps(settings(srv, ui, [{"remote": 17300, "local": f"127.0.0.1:{echo.port}", "desc": ""}])),
                   encoding="utf-8")
    start_program(EXE, ["-config", wine_path(cfg)], env={**env, "HX_TUNNEL_MAX_DATA": "1"}, port=ui)
    assert wait_until(lambda: status(ui)["connected"])

    def visit():
        v = socket.create_connection(("127.0.0.1", srv.public[17300]), timeout=20)
        v.sendall(b"ping")
        try:
            return v, v.recv(4)
        except ConnectionResetError:  # closed by the server with the ping unread
            return v, b""

    first, echoed = visit()
    assert echoed == b"ping"
    second, got = visit()
    assert got == b"", "the second visitor at once is refused"
    assert logged(ui, "访客过多（同时 1 个），已拒绝 :17300")
    first.close()
    assert wait_until(lambda: status(ui)["total"] == 1 and status(ui)["bytesUp"] == 4)
    # The slot is free once the first relay's task has ended, just after its counts.
    third = wait_until(lambda: (v := visit())[1] == b"ping" and v[0], timeout=5)
    assert third, "a visitor after the first one left is relayed"
    third.close()


def test_retry_waits_pause_and_new_series(world, tmp_path):
    env = world["env"]
    ui, closed = free_port(), free_port()
    cfg = tmp_path / "r.json"
    cfg.write_text(json.dumps({"server": "127.0.0.1", "port": closed, "password": "x", "uiPort": ui,
                               "autoConnect": False}), encoding="utf-8")
    start_program(EXE, ["-config", wine_path(cfg)], env=env, port=ui)
    time.sleep(1)
    assert status(ui)["reconnects"] == 0, "nothing is dialled before a request"
    assert http("POST", ui, "/api/connect").json == {"ok": True}
    seen = []
    t0 = time.time()
    while len(seen) < 4 and time.time() - t0 < 40:
        n = status(ui)["reconnects"]
        if n > len(seen):
            seen.append(time.time())
        time.sleep(0.1)
    gaps = [b - a for a, b in zip(seen, seen[1:])]
    assert len(gaps) == 3 and all(abs(g - w) < 1.2 for g, w in zip(gaps, (3, 5, 8))), gaps
    st = status(ui)
    assert (st["reconnects"], st["gaveUp"], st["retryNo"], st["retryAt"]) == (4, True, 3, 0)
    assert st["lastError"] == f"地址不可达：127.0.0.1:{closed} 拒绝连接"
    assert logged(ui, "连接失败：已重试 3 次仍未成功，已暂停自动重连（可点「重试」手动再试）：地址不可达")
    assert logged(ui, "自动重连已暂停，等待手动「重试」")

    # A request while paused starts a new series; one during a wait hurries it.
    assert http("POST", ui, "/api/connect").json == {"ok": True}
    assert wait_until(lambda: (s := status(ui))["retryNo"] == 1 and not s["gaveUp"], timeout=5)
    assert wait_until(lambda: status(ui)["retryNo"] == 2, timeout=6)
    assert http("POST", ui, "/api/connect").json == {"ok": True}
    assert wait_until(lambda: status(ui)["retryNo"] == 3, timeout=2)
    assert logged(ui, "收到手动重试请求，立即重试")
    assert status(ui)["reconnects"] == 7


def test_failure_texts(world, tmp_path):
    env, srv = world["env"], world["srv"]
    silent = hs.TunnelServer(tmp_path, PASSWORD, silent=True)
    ui = free_port()
    cfg = tmp_path / "f.json"
    base = settings(srv, ui, [{"remote": 17100, "local": "127.0.0.1:1", "desc": ""}], autoConnect=False)
    cfg.write_text(json.dumps(base), encoding="utf-8")
    start_program(EXE, ["-config", wine_path(cfg)], env=env, port=ui)
    actual = srv.fingerprint.replace(":", "")
    cases = [({"password": "wrong"}, "认证失败：认证密码与服务端不一致"),
             ({"fingerprint": "AB" * 32},
              f"证书校验失败：证书指纹不匹配  期望: {'AB' * 32}  实际: {actual} 请核对服务端输出的指纹，或清空客户端指纹字段"),
             ({"port": silent.port, "password": PASSWORD}, "连接超时：TLS 握手超时（该端口可能不是禾岫服务端）")]
    for change, text in cases:
        assert http("POST", ui, "/api/config", {**base, **change}).json == {"ok": True}
        assert wait_until(lambda: status(ui)["lastError"] == text, timeout=25), (text, status(ui)["lastError"])
    silent.close()


def test_channel_routes(world, tmp_path):
    env, srv = world["env"], world["srv"]
    ui = free_port()
    cfg = tmp_path / "c.json"
    mine = [{"remote": 17200, "local": "127.0.0.1:1", "desc": "a<b>"}]
    cfg.write_text(json.dumps(settings(srv, ui, mine, autoConnect=False, clientID="00112233aabbccdd")),
                   encoding="utf-8")
    start_program(EXE, ["-config", wine_path(cfg)], env=env, port=ui)

    info = http("GET", ui, "/").json
    assert (info["app"], info["exe"], info["ui"], info["version"]) == ("禾岫穿透客户端", "hxtunnel-client",
                                                                       "native-window", "2.0.3")
    assert info["schema"] == f"http://127.0.0.1:{ui}/api/ai/schema"
    for method, path, code in [("GET", "/x", 404), ("GET", "/api/status/", 404), ("POST", "/api/ai/schema", 405),
                               ("GET", "/api/connect", 405), ("GET", "/api/disconnect", 405),
                               ("PUT", "/api/config", 405)]:
        r = http(method, ui, path)
        assert r.status == code, (method, path, r)
        if code == 404:
            assert r.text.strip() == "404 page not found"
    schema = http("GET", ui, "/api/ai/schema").json
    assert [(e["method"], e["path"]) for e in schema["endpoints"]] == [
        ("GET", "/"), ("GET", "/api/ai/schema"), ("GET", "/api/status"), ("GET", "/api/config"),
        ("POST", "/api/config"), ("POST", "/api/connect"), ("POST", "/api/disconnect"), ("GET", "/api/logs")]
    assert json.loads(schema["endpoints"][4]["example"])["mappings"][0]["remote"] == 17000
    assert (schema["port"], schema["cli"]) == (ui, [])

    for headers in [{"Host": "evil.test"}, {"Origin": "http://evil.test"}]:
        assert http("GET", ui, "/api/config", headers=headers).status == 403

    # The settings masked; sent back unchanged they keep the password.
    got = http("GET", ui, "/api/config").json
    assert got["password"] == "********" and got["mappings"] == mine
    assert http("POST", ui, "/api/config", got).json == {"ok": True}
    text = cfg.read_text(encoding="utf-8")
    assert PASSWORD not in text and "\\u003cb\\u003e" in text
    assert wait_until(lambda: status(ui)["connected"])
    # A partial body keeps what it does not name.
    assert http("POST", ui, "/api/config", {"autoConnect": True}).json == {"ok": True}
    saved = json.loads(cfg.read_text(encoding="utf-8"))
    assert (saved["autoConnect"], saved["mappings"], saved["clientID"]) == (True, mine, "00112233aabbccdd")
    assert saved["password"] and saved["password"] != PASSWORD
    assert wait_until(lambda: (s := status(ui))["connected"] and s["reconnects"] == 1), status(ui)

    # Repairs and the mapping filter of what is sent.
    body = {"port": 0, "uiPort": 70000, "mappings": [
        {"remote": 80, "local": "127.0.0.1:80"}, {"remote": 17000, "local": "127.0.0.1:2"},
        {"remote": 17000, "local": "127.0.0.1:3"}, {"remote": 18000, "local": ""}]}
    assert http("POST", ui, "/api/config", body).json == {"ok": True}
    saved = json.loads(cfg.read_text(encoding="utf-8"))
    assert (saved["port"], saved["uiPort"]) == (443, 9100)
    assert saved["mappings"] == [{"remote": 17000, "local": "127.0.0.1:2", "desc": ""}]
    assert logged(ui, "配置已保存（1 个映射），正在重连生效…")

    # Bad input changes nothing; a body without a server saves with a warning.
    before = cfg.read_bytes()
    for bad in ["{", '{"port": "x"}', '{"mappings": {}}']:
        r = http("POST", ui, "/api/config", bad)
        assert r.status == 400 and r.text, bad
    assert cfg.read_bytes() == before
    r = http("POST", ui, "/api/config", {"server": " "})
    assert r.json == {"ok": True, "warning": "缺少服务器地址"}
    assert logged(ui, "配置已保存，但尚未完成连接设置：缺少服务器地址")
