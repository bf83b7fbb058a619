"""hx-img's control channel over real HTTP: the compress route's refusals
and reports (two batches at once), the folder browser's listings and its
failure object, the schema's port and the loopback guard."""
import json
import threading

import pytest

import conftest
from conftest import DIST, free_port, http, start_program, wine_path
from hximg_fixtures import make, size

HXIMG = DIST / "tools" / "hx-img.exe"


@pytest.fixture(scope="module")
def port(fresh_prefix):
    p = free_port()
    env = dict(fresh_prefix)
    env["HX_IMG_PORT"] = str(free_port())  # -port wins over the variable
    prog = start_program(HXIMG, ["-port", p], env=env, port=p)
    conftest._started.remove(prog)
    yield p
    prog.stop()


def test_compress_refusals(port, tmp_path):
    r = http("GET", port, "/api/compress")
    assert r.status == 405 and r.body == '{"error":"仅支持 POST 请求"}\n'.encode()
    assert r.headers["content-type"] == "application/json; charset=utf-8"
    r = http("POST", port, "/api/compress", {"src": "D:/imgs"})
    assert r.status == 400 and r.json == {"error": "src（输入路径）与 out（输出目录）均不能为空"}
    for body in ('{"src":"a","out":"b","quality":"82"}', "{", '{"overwrite": 1}'):
        r = http("POST", port, "/api/compress", body)
        assert r.status == 400 and list(r.json) == ["error"], (body, r)
        assert r.json["error"].startswith("请求体不是合法 JSON: "), r
    (tmp_path / "s").mkdir()
    cases = [({"src": wine_path(tmp_path / "s"), "out": wine_path(tmp_path / "s" / "o")},
              "输出目录不能位于输入目录内（本工具绝不覆盖原件）：" + wine_path(tmp_path / "s" / "o")),
             ({"src": " " + wine_path(tmp_path / "s"), "out": "x"}, "输入路径不存在:  " + wine_path(tmp_path / "s")),
             ({"src": wine_path(tmp_path / "s"), "out": "x", "format": "webp"}, '输出格式仅支持 png 或 jpeg（收到 "webp"）')]
    for body, msg in cases:
        r = http("POST", port, "/api/compress", body)
        assert r.status == 400 and r.json == {"error": msg}, r
    assert not (tmp_path / "s" / "o").exists()
    assert http("GET", port, "/api/compress/").status == 404


def test_compress_reports_and_runs_side_by_side(port, tmp_path):
    empty = tmp_path / "empty"
    empty.mkdir()
    r = http("POST", port, "/api/compress", {"src": wine_path(empty), "out": wine_path(tmp_path / "o0")})
    assert r.status == 200
    assert r.body == ('{"ok":true,"out":"%s","total":0,"skipped":0,"saved_bytes":0,"saved_pct":0,'
                      '"items":[],"skipped_list":[]}\n' % wine_path(tmp_path / "o0").replace("\\", "\\\\")).encode()

    src = tmp_path / "src"
    for i in range(6):
        make(src / f"p{i}.png", "-size", "600x400", "plasma:", "-seed", str(i))
    results = {}

    def run(name):
        results[name] = http("POST", port, "/api/compress",
                             {"src": wine_path(src), "out": wine_path(tmp_path / name), "format": "jpeg",
                              "quality": 60, "max_width": 300}, timeout=120)

    threads = [threading.Thread(target=run, args=(n,)) for n in ("x", "y")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for name in ("x", "y"):
        doc = results[name].json
        assert results[name].status == 200 and doc["total"] == 6, doc
        assert all(size(tmp_path / name / f"p{i}.jpeg") == (300, 200) for i in range(6))
        assert doc["saved_pct"] > 50


def test_browse(port, tmp_path):
    d = tmp_path / "b"
    for name in ("a", "B"):
        (d / name).mkdir(parents=True)
    (d / "a.txt").write_text("12345")
    (d / "B.txt").write_text("")
    (d / "e").mkdir()
    q = wine_path(d).replace("\\", "%5C")
    for method in ("GET", "POST"):
        r = http(method, port, "/api/browse?path=%20" + q + "%20")
        assert r.status == 200, r
        doc = r.json
        assert list(doc) == ["dirs", "files", "ok", "parent", "path"]
        assert doc["dirs"] == ["B", "a", "e"]
        assert [f["name"] for f in doc["files"]] == ["a.txt", "B.txt"]
        assert list(doc["files"][0]) == ["name", "size", "mtime"] and doc["files"][0]["size"] == 5
        assert (doc["path"], doc["parent"]) == (wine_path(d), wine_path(tmp_path))
    r = http("GET", port, "/api/browse?path=" + q + "%5Ce")
    assert r.body.startswith(b'{"dirs":null,"files":null,"ok":true,')
    assert http("GET", port, "/api/browse?path=Z:/").json["parent"] == ""
    assert "Z:\\" in http("GET", port, "/api/browse").json["drives"]
    bad = http("GET", port, "/api/browse?path=" + q + "%5Ca.txt")
    assert bad.status == 400 and bad.json == {"error": "路径不存在或不是目录: " + wine_path(d / "a.txt")}


def test_schema_and_guard(port):
    r = http("DELETE", port, "/api/ai/schema")
    assert r.status == 200 and r.json["port"] == port
    assert r.json["endpoints"][0]["example"].endswith(" http://127.0.0.1:9750/api/compress")
    assert http("GET", port, "/api/ai/schema", headers={"Host": "evil.example:%d" % port}).status == 403
    assert http("GET", port, "/api/ai/schema", headers={"Origin": "http://evil.example"}).status == 403
