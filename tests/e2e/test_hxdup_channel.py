"""hx-dup's control channel over real HTTP with the window up: the scan's
body defaults and the loose readings of its members, groups on any method,
preview and cleanup with their failures, the 405s, the loopback guard and
the port flag."""
import os

import pytest

import conftest
from conftest import DIST, free_port, http, start_program, wine_path

HXDUP = DIST / "tools" / "hx-dup.exe"
MB = 1048576


@pytest.fixture(scope="module")
def channel(fresh_prefix):
    port = free_port()
    prog = start_program(HXDUP, ["-port", port], port=port, env=fresh_prefix)
    conftest._started.remove(prog)  # serves the whole module
    yield port
    prog.stop()


def post(port, path, body):
    return http("POST", port, path, body)


def err(msg):
    return {"error": msg, "ok": False}


def test_scan_defaults_and_loose_members(channel, tmp_path):
    big = os.urandom(MB)
    for n in ("a.jpg", "b.png", "sub/c.jpg"):
        (tmp_path / n).parent.mkdir(exist_ok=True)
        (tmp_path / n).write_bytes(big)
    (tmp_path / "small1.jpg").write_bytes(b"s" * 10)
    (tmp_path / "small2.jpg").write_bytes(b"s" * 10)
    root = wine_path(tmp_path)
    r = post(channel, "/api/scan", {"dir": root})
    assert r.status == 200 and r.headers["content-type"] == "application/json; charset=utf-8"
    assert r.body.startswith(b'{\n  "dir": ') and r.body.endswith(b"}\n")
    d = r.json
    assert (d["files"], d["groups"], d["wasted_bytes"], d["ok"]) == (3, 1, 2 * MB, True)
    cases = [
        ({"min_size": "0"}, 5),        # a decimal text counts
        ({"min_size": 1.9}, 5),        # the integer part of a number
        ({"min_size": "1.5"}, 3),      # not an integer text: the default
        ({"min_size": -7}, 5),
        ({"min_size": 0, "ext": ".jpg;.png"}, 5),  # ext that is not an array is no filter
        ({"min_size": 0, "ext": ["JPG", " "]}, 4),
        ({"min_size": 0, "recursive": "false"}, 5),  # only a JSON boolean counts
        ({"min_size": 0, "recursive": False}, 4),
    ]
    for extra, files in cases:
        d = post(channel, "/api/scan", dict(extra, dir=root)).json
        assert d["files"] == files, extra
    assert post(channel, "/api/scan", {"dir": "  "}).json == err("缺少 dir 参数（扫描根目录绝对路径）")
    assert post(channel, "/api/scan", {"dir": root + "\\a.jpg"}).json == err("扫描目录不存在或不是目录: " + root + "\\a.jpg")
    r = http("GET", channel, "/api/scan")
    assert r.status == 405 and r.json == err("请使用 POST 方法")
    r = http("POST", channel, "/api/scan", b"")
    assert r.status == 400 and r.json["error"].startswith("请求体不是合法 JSON: ")


def test_groups_preview_cleanup(channel, tmp_path):
    data = os.urandom(3000)
    for i, n in enumerate(("k1.bin", "k2.bin", "k3.bin")):
        (tmp_path / n).write_bytes(data)
        os.utime(tmp_path / n, (1650000000 + i, 1650000000 + i))
    root = wine_path(tmp_path)
    assert post(channel, "/api/scan", {"dir": root, "min_size": 0}).json["groups"] == 1
    for method in ("GET", "POST"):
        g = http(method, channel, "/api/groups").json
        assert g["groups"][0]["group_id"] == 1 and len(g["groups"][0]["files"]) == 3
    p = post(channel, "/api/cleanup/preview", {"group_id": "1"}).json
    assert p["kept"] == root + "\\k3.bin"
    assert [x["path"] for x in p["delete"]] == [root + "\\k1.bin", root + "\\k2.bin"]
    assert list(p["delete"][0]) == ["mod_time", "path", "size"]
    for body, msg in [({}, "缺少 group_id 参数（整数组号）"), ({"group_id": 0}, "组 0 不存在，请先扫描或查看 GET /api/groups"),
                      ({"group_id": 1, "keep_path": root + "\\none.bin"},
                       "保留路径不在组 1 的成员中: " + root + "\\none.bin（组内文件均不存在或已删除）")]:
        r = post(channel, "/api/cleanup/preview", body)
        assert r.status == 400 and r.json == err(msg), body
    r = post(channel, "/api/cleanup", {"group_id": 1, "mode": "move"})
    assert r.status == 400 and r.json["error"].startswith('无效的清理模式 "move"')
    r = post(channel, "/api/cleanup", {"group_id": 5})
    assert r.json == err("组 5 不存在（当前共 1 组，请先扫描或查看 GET /api/groups）")
    assert all((tmp_path / n).exists() for n in ("k1.bin", "k2.bin", "k3.bin"))
    c = post(channel, "/api/cleanup", {"group_id": 1, "keep_path": root + "\\K1.BIN", "mode": "hard"})
    assert c.status == 200, c
    assert c.json == {"deleted": [root + "\\k2.bin", root + "\\k3.bin"], "failed": None, "group_id": 1,
                      "kept": root + "\\k1.bin", "mode": "hard", "ok": True}
    assert [p.name for p in tmp_path.iterdir()] == ["k1.bin"]
    g = http("GET", channel, "/api/groups").json["groups"][0]
    assert g["cleaned"] is True and g["wasted_bytes"] == 0


def test_schema_unknown_path_and_guard(channel):
    d = http("GET", channel, "/api/ai/schema").json
    assert d["port"] == channel and d["exe"] == "hx-dup"
    assert http("GET", channel, "/api/nothing").status == 404
    r = http("GET", channel, "/api/groups", headers={"Host": "evil.example:80"})
    assert r.status == 403
    r = http("POST", channel, "/api/scan", {"dir": "Z:\\tmp"}, headers={"Origin": "http://evil.example"})
    assert r.status == 403


def test_port_variable_no_http_and_bad_flag(fresh_prefix):
    port = free_port()
    env = dict(fresh_prefix, HX_DUP_PORT=f" {port} ")
    # The variable is the default port.
    prog = start_program(HXDUP, [], env=env, port=port)
    assert http("GET", port, "/api/ai/schema").json["port"] == port
    prog.stop()
    # -no-http: the window opens and no port does.
    quiet = start_program(HXDUP, ["-no-http"], env=env)
    assert conftest.find_window("HexiuDupMainWnd", "禾岫查重", timeout=30, env=env, visible=True) is not None
    with pytest.raises(OSError):
        conftest.socket.create_connection(("127.0.0.1", port), timeout=1).close()
    quiet.stop()
    r = conftest.run_exe(HXDUP, "-bogus", env=env)
    assert r.rc == 2 and "bogus" in r.err
