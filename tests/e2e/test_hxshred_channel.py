"""hx-shred's control channel over real HTTP on files in folders the test
made: preview and shred with and without confirmation, a mixed list refused
as a whole with the refused paths reported, the request errors,
the log route, the port choices and the loopback guard. Protected paths are
only named, never reached."""
import json
import shutil

import pytest

import conftest
from conftest import DIST, free_port, http, run_exe, start_program, wine_path

SRC_EXE = DIST / "tools" / "hx-shred.exe"


@pytest.fixture(scope="module")
def channel(tmp_path_factory):
    d = tmp_path_factory.mktemp("shredbin")
    shutil.copy(SRC_EXE, d / "hx-shred.exe")
    port = free_port()
    prog = start_program(d / "hx-shred.exe", ["-port", port], port=port)
    conftest._started.remove(prog)  # serves the whole module
    yield port, d
    prog.stop()


def post(port, path, body):
    return http("POST", port, path, body)


def test_preview_and_unconfirmed_shred_touch_nothing(channel, tmp_path):
    port, _ = channel
    f = tmp_path / "a.txt"
    f.write_bytes(b"secret!")
    W = wine_path(f)
    r = post(port, "/api/preview", {"paths": [W, "C:\\Windows\\hx-none.txt"]})
    assert r.status == 200 and r.headers["content-type"] == "application/json; charset=utf-8"
    assert r.json == {"ok": True, "files": [{"path": W, "size": 7}], "total_files": 1, "total_size": 7,
                      "errors": ["拒绝粉碎系统关键目录内的路径: C:\\Windows\\hx-none.txt（位于保护目录 C:\\Windows）"],
                      "note": "预览完成（覆写遍数 3），未执行粉碎；执行请 POST /api/shred 并加 confirm:true"}
    r = post(port, "/api/shred", {"paths": [W]})
    assert r.json == {"ok": False, "confirm_required": True, "files": [{"path": W, "size": 7}], "total_files": 1,
                      "total_size": 7, "note": "粉碎需要确认：请加上 \"confirm\":true 重新提交才会执行"}
    assert f.read_bytes() == b"secret!"
    # A ";" inside one element is part of that one path.
    g = tmp_path / "b.txt"
    g.write_bytes(b"b")
    r = post(port, "/api/preview", {"paths": [W + ";" + wine_path(g)]})
    assert r.json == {"ok": False, "files": None, "total_files": 0, "total_size": 0,
                      "errors": ["路径不存在: " + W + ";" + wine_path(g)],
                      "note": "没有可粉碎的目标：路径不存在: " + W + ";" + wine_path(g)}
    r = post(port, "/api/shred", {"paths": ["D:\\*.txt", "c:\\"], "confirm": True})
    assert r.json == {"ok": False, "files": [], "total_files": 0, "total_size": 0,
                      "errors": ["路径包含通配符，拒绝粉碎: D:\\*.txt", "拒绝粉碎磁盘根目录: c:\\"],
                      "note": "没有可粉碎的目标：路径包含通配符，拒绝粉碎: D:\\*.txt；拒绝粉碎磁盘根目录: c:\\"}


def test_confirmed_shred_refuses_a_mixed_list_whole(channel, tmp_path):
    port, bindir = channel
    f = tmp_path / "doomed.bin"
    f.write_bytes(b"\x5a" * (1 << 20))
    # One refused path stops the whole request: the good file is kept too.
    refusal = "拒绝粉碎系统关键目录内的路径: C:\\Windows\\hx-none.txt（位于保护目录 C:\\Windows）"
    r = post(port, "/api/shred", {"paths": [wine_path(f), "C:\\Windows\\hx-none.txt"], "passes": 7, "confirm": True})
    assert r.status == 200
    assert r.json == {"ok": False, "files": [{"path": wine_path(f), "size": 1 << 20}], "total_files": 1,
                      "total_size": 1 << 20, "errors": [refusal],
                      "note": "以下路径无法粉碎，已全部中止（安全起见不执行任何粉碎）"}
    assert f.read_bytes() == b"\x5a" * (1 << 20)
    r = post(port, "/api/shred", {"paths": [wine_path(f)], "passes": 7, "confirm": True})
    assert r.status == 200
    assert r.json == {"errors": None, "failed": [], "failed_count": 0, "ok": True, "passes": 7,
                      "shredded": [{"path": wine_path(f), "size": 1 << 20, "passes": 7, "ok": True}],
                      "success": 1, "total": 1}
    assert not f.exists() and list(tmp_path.iterdir()) == []
    r = http("GET", port, "/api/log?lines=abc")
    doc = r.json
    assert doc["ok"] is True and doc["file"] == wine_path(bindir / "shred_log.jsonl")
    assert doc["entries"][-1]["path"] == wine_path(f) and doc["entries"][-1]["passes"] == 7
    assert doc["count"] == len(doc["entries"])
    g = tmp_path / "c.txt"
    g.write_bytes(b"c")
    r = post(port, "/api/shred", {"paths": [wine_path(g)], "passes": 0, "confirm": True})
    assert r.json["passes"] == 3 and r.json["errors"] is None and not g.exists()


@pytest.mark.parametrize("method, path, body, status, text", [
    ("GET", "/api/preview", None, 405, "仅支持 POST"),
    ("PUT", "/api/shred", {"paths": ["x"]}, 405, "仅支持 POST"),
    ("POST", "/api/shred", "not json", 400, '参数错误：需要 JSON，如 {"paths":["D:\\\\a.txt"]}'),
    ("POST", "/api/preview", {"paths": "D:\\a.txt"}, 400, '参数错误：需要 JSON，如 {"paths":["D:\\\\a.txt"]}'),
    ("POST", "/api/shred", {"paths": []}, 400, "路径列表为空：请在 paths 中提供至少一个文件或目录路径"),
    ("POST", "/api/preview", {}, 400, "路径列表为空：请在 paths 中提供至少一个文件或目录路径"),
    ("POST", "/api/shred", {"paths": ["x"], "passes": 8}, 400, "覆写遍数无效: 8（仅支持 1~7，默认 3）"),
    ("POST", "/api/preview", {"paths": ["x"], "passes": -1}, 400, "覆写遍数无效: -1（仅支持 1~7，默认 3）"),
])
def test_request_errors(channel, method, path, body, status, text):
    port, _ = channel
    r = http(method, port, path, body)
    assert (r.status, r.text) == (status, text + "\n")


def test_schema_log_and_guard(channel):
    port, _ = channel
    doc = http("GET", port, "/api/ai/schema").json
    assert doc["port"] == port and doc["exe"] == "hx-shred.exe"
    assert doc["endpoints"][0]["example"] == f"curl.exe http://127.0.0.1:{port}/api/ai/schema"
    for q in ("", "?lines=0", "?lines=10001", "?lines=5"):
        r = http("GET", port, "/api/log" + q)
        assert r.status == 200 and r.json["ok"] is True
    assert http("GET", port, "/api/nothing").status == 404
    assert http("GET", port, "/api/log", headers={"Host": "evil.example:80"}).status == 403
    assert http("POST", port, "/api/preview", {"paths": ["x"]}, headers={"Origin": "http://evil.example"}).status == 403


def test_port_choices(tmp_path):
    d = tmp_path / "bin"
    d.mkdir()
    shutil.copy(SRC_EXE, d / "hx-shred.exe")
    for args, env, text in [(["-port", "70000"], None, "端口不正确: 70000"),
                            ([], {"HX_SHRED_PORT": "abc"}, "端口不正确: abc"),
                            (["-port", "0"], None, "端口不正确: 0")]:
        r = run_exe(d / "hx-shred.exe", *args, env=env)
        assert r.rc == 1 and r.err.strip() == text, r
    r = run_exe(d / "hx-shred.exe", "-bogus")
    assert r.rc == 2 and "flag provided but not defined: -bogus" in r.err
    port = free_port()
    prog = start_program(d / "hx-shred.exe", env={"HX_SHRED_PORT": str(port)}, port=port)
    assert http("GET", port, "/api/ai/schema").json["port"] == port
    prog.stop()
