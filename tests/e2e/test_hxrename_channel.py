"""hxrename's control channel over real HTTP with its window up: list,
preview, apply (with the conflict answered as a warning), history and undo,
including an undo that must not replace a file that took the old name; the
catch-all document, the capability document and the loopback guard."""
import json

import pytest

import conftest
from conftest import DIST, free_port, http, prefix_dirs, start_program, wine_path

HXRENAME = DIST / "tools" / "hxrename.exe"


@pytest.fixture(scope="module")
def channel(fresh_prefix):
    port = free_port()
    prog = start_program(HXRENAME, ["-port", port], port=port, env=fresh_prefix)
    conftest._started.remove(prog)  # serves the whole module
    yield port
    prog.stop()


def post(port, path, body):
    return http("POST", port, path, body)


def names(folder):
    return sorted(p.name for p in folder.iterdir())


def test_list_and_preview(channel, tmp_path):
    for n in ("b.txt", "a.txt", "c.txt"):
        (tmp_path / n).write_text(n)
    root = wine_path(tmp_path)
    r = post(channel, "/api/list", {"dir": root})
    assert r.status == 200 and r.body.endswith(b"\n") and b"\n " not in r.body
    assert [f["name"] for f in r.json["files"]] == ["a.txt", "b.txt", "c.txt"]
    r = post(channel, "/api/preview", {"dir": root, "files": ["a.txt", "b.txt", "c.txt"],
                                       "rules": {"find": "b", "replace": "a", "caseMode": 2}})
    assert r.json == {"blocked": 1, "items": [
        {"from": "a.txt", "to": "A.txt"},
        {"from": "b.txt", "to": "A.txt", "reason": "目标名已存在"},
        {"from": "c.txt", "to": "C.txt"}]}
    r = post(channel, "/api/preview", {"dir": root, "files": ["a.txt"], "rules": {"find": "[", "regex": True}})
    assert r.json["blocked"] == 1 and r.json["items"][0]["reason"].startswith("正则无效: ")
    for path, body, msg in [
        ("/api/list", {"dir": " "}, "请输入目录路径"),
        ("/api/list", {"dir": root + "\\a.txt"}, "不是目录: " + root + "\\a.txt"),
        ("/api/list", {"dir": root + "\\nope"}, "目录不存在: " + root + "\\nope"),
        ("/api/preview", {"dir": root, "files": []}, "未选择文件"),
        ("/api/apply", {"dir": root, "changes": []}, "没有要重命名的文件"),
    ]:
        r = post(channel, path, body)
        assert r.status == 400 and r.json == {"error": msg}, (path, body)
    r = http("GET", channel, "/api/list")
    assert r.status == 400 and r.json == {"error": "请求格式错误"}


def test_apply_history_undo(channel, tmp_path, fresh_prefix):
    for n in ("a.txt", "b.txt", "c.txt"):
        (tmp_path / n).write_text(n)
    root = wine_path(tmp_path)
    r = post(channel, "/api/apply", {"dir": root, "changes": [{"from": "a.txt", "to": "b.txt"}]})
    assert r.status == 200 and r.json["renamed"] == 0 and r.json["warning"] == "目标名冲突: b.txt"
    assert len(r.json["id"]) == 16
    assert all(h["dir"] != root for h in http("GET", channel, "/api/history").json["history"])
    # A name from outside that leaves the folder is refused before anything moves.
    r = post(channel, "/api/apply", {"dir": root, "changes": [{"from": "a.txt", "to": "..\\a.txt"}]})
    assert r.json["renamed"] == 0 and r.json["warning"].startswith("非法目标名")

    changes = [{"from": "a.txt", "to": "1.txt"}, {"from": "b.txt", "to": "2.txt"}, {"from": "c.txt", "to": "3.txt"}]
    r = post(channel, "/api/apply", {"dir": root, "changes": changes}).json
    assert r["renamed"] == 3 and "warning" not in r
    assert names(tmp_path) == ["1.txt", "2.txt", "3.txt"]
    hist = http("GET", channel, "/api/history").json["history"]
    assert hist[0] == {"id": r["id"], "time": hist[0]["time"], "dir": root, "count": 3}

    # b.txt appears again: its undo fails, the newcomer is kept, the record stays.
    (tmp_path / "b.txt").write_text("newcomer")
    u = post(channel, "/api/undo", {"id": r["id"]})
    assert u.status == 200 and u.json["restored"] == 2 and u.json["warning"]
    assert (tmp_path / "b.txt").read_text() == "newcomer" and (tmp_path / "2.txt").read_text() == "b.txt"
    assert names(tmp_path) == ["2.txt", "a.txt", "b.txt", "c.txt"]
    saved = json.loads((prefix_dirs(fresh_prefix)["appdata"] / "HexiuRename" / "history.json").read_text("utf-8"))
    assert saved[0]["id"] == r["id"]

    r2 = post(channel, "/api/apply", {"dir": root, "changes": [{"from": "2.txt", "to": "B2.txt"}]}).json
    u = post(channel, "/api/undo", {"id": r2["id"]})
    assert u.status == 200 and u.json == {"restored": 1}
    assert (tmp_path / "2.txt").read_text() == "b.txt"
    u = post(channel, "/api/undo", {"id": r2["id"]})
    assert u.status == 404 and u.json == {"error": "未找到该操作记录"}
    assert post(channel, "/api/undo", "not json").json == {"error": "请求格式错误"}


def test_catch_all_schema_and_guard(channel):
    for path in ("/", "/nothing/here"):
        assert http("GET", channel, path).json == {"app": "禾岫重命名", "schema": "/api/ai/schema", "ui": "native"}
    d = http("GET", channel, "/api/ai/schema").json
    assert list(d) == ["app", "exe", "port", "version", "desc", "endpoints", "cli"]
    assert (d["exe"], d["port"], d["version"]) == ("hxrename", channel, "2.0.0")
    assert [e["path"] for e in d["endpoints"]] == ["/api/list", "/api/preview", "/api/apply", "/api/history",
                                                   "/api/undo", "/api/ai/schema"]
    assert list(d["endpoints"][2]["params"]) == ["changes", "dir"]
    assert len(d["cli"]) == 4
    assert http("GET", channel, "/api/history", headers={"Host": "evil.example"}).status == 403


def test_bad_port_text_keeps_the_window(fresh_prefix):
    log = HXRENAME.parent / "hxrename.log"
    prog = start_program(HXRENAME, ["--port", "abc"], env=fresh_prefix)
    assert conftest.find_window("HexiuRenameMain", "禾岫批量重命名", timeout=30, env=fresh_prefix, visible=True)
    deadline = conftest.time.time() + 10
    while "HTTP 服务失败: " not in "".join(l for l in log.read_text("utf-8").splitlines(True) if "127.0.0.1:abc" in l):
        assert conftest.time.time() < deadline, log.read_text("utf-8")[-2000:]
        conftest.time.sleep(0.2)
    text = log.read_text("utf-8")
    assert "禾岫重命名 v2.0.0 启动（HTTP:true 端口:abc）" in text and "AI 控制通道: http://127.0.0.1:abc" in text
    prog.stop()
    r = conftest.run_exe(HXRENAME, "-bogus", env=fresh_prefix)
    assert r.rc == 2 and "bogus" in r.err
