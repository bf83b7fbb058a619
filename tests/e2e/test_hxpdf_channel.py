"""hx-pdf's control channel over real HTTP: the six routes with their exact
replies, the 405 and 400 objects, the folder and drive listings, the schema
with its escaped characters, the loopback guard, the 64 MiB body cap and the
start-up's port choice. One program serves the module's route tests."""
import json
import socket
import time

import pytest

import conftest
from conftest import DIST, free_port, http, start_program, wine_path
from hxpdf_fixtures import classic_pdf, image, page_sizes, qpdf_check

HXPDF = DIST / "tools" / "hx-pdf.exe"
NOT_POST = {"error": "仅支持 POST 请求", "ok": False}


@pytest.fixture(scope="module")
def port(fresh_prefix):
    p = free_port()
    prog = start_program(HXPDF, ["-port", p], env=fresh_prefix, port=p)
    conftest._started.remove(prog)
    yield p
    prog.stop()


def post(port, path, body, **kw):
    return http("POST", port, path, body, **kw)


def test_post_routes_refuse_other_methods_and_bad_bodies(port):
    for path in ("/api/img2pdf", "/api/info", "/api/merge", "/api/split"):
        for method in ("GET", "PUT", "DELETE"):
            r = http(method, port, path)
            assert r.status == 405 and r.json == NOT_POST, (method, path, r)
            assert r.body == b'{"error":"\xe4\xbb\x85\xe6\x94\xaf\xe6\x8c\x81 POST \xe8\xaf\xb7\xe6\xb1\x82","ok":false}\n'
    wrong_kind = {"/api/img2pdf": '{"files": "a.jpg"}', "/api/info": '{"src": 5}', "/api/merge": '{"srcs": "a"}',
                  "/api/split": '{"ranges": 1}'}
    for path, typed in wrong_kind.items():
        for body in ("", "{", "[1,", typed):
            r = post(port, path, body)
            assert r.status == 400 and r.json["ok"] is False, (path, body, r)
            assert r.json["error"].startswith("请求体不是合法 JSON: "), r
    for path in ("/", "/api/info/", "/api/nothing"):
        assert http("GET", port, path).status == 404


def test_operations_write_checked_files(port, tmp_path):
    img = image(tmp_path / "a.png", "-size", "20x10", "xc:white")
    out = tmp_path / "x.pdf"
    r = post(port, "/api/img2pdf", {"files": [wine_path(img)], "out": "  " + wine_path(out) + "  ", "page": "a4",
                                    "margin": None})
    assert r.status == 200, r
    assert r.headers["content-type"] == "application/json; charset=utf-8"
    assert list(r.json) == ["ok", "out", "pages", "size"]
    assert r.json == {"ok": True, "out": "  " + wine_path(out) + "  ", "pages": 1, "size": out.stat().st_size}
    qpdf_check(out)
    assert b"523 0 0 261.5 36 290.25 cm" in out.read_bytes()  # margin null: 36 points
    assert post(port, "/api/img2pdf", {"files": [wine_path(img)], "out": wine_path(out), "margin": -1}).json == \
        {"error": "边距不能为负数", "ok": False}

    r = post(port, "/api/info", {"SRC": wine_path(out)})
    assert r.status == 200
    assert r.body.startswith(b'{"ok":true,"version":"1.4","pages":1,"encrypted":false,"size":')
    assert r.json["page_size"] == [0, 0, 595, 842]

    a = classic_pdf(tmp_path / "a.pdf", [(100, 200), (300, 400)])
    merged = tmp_path / "m.pdf"
    r = post(port, "/api/merge", {"srcs": [wine_path(a), wine_path(out)], "out": wine_path(merged)})
    assert r.json == {"ok": True, "out": wine_path(merged), "pages": 3}
    qpdf_check(merged)
    r = post(port, "/api/merge", {"srcs": [wine_path(a)], "out": wine_path(merged)})
    assert r.status == 400 and r.json == {"error": "合并至少需要两个输入文件（--src 以分号分隔）", "ok": False}

    r = post(port, "/api/split", {"src": wine_path(merged), "ranges": " 3,1-2 ", "out_dir": wine_path(tmp_path / "s")})
    assert r.status == 200 and list(r.json) == ["files", "ok"]
    assert [f.rsplit("\\", 1)[1] for f in r.json["files"]] == ["m_1.pdf", "m_2.pdf"]
    assert [s[:2] for s in page_sizes(tmp_path / "s" / "m_1.pdf")] == [(595, 842)]
    assert [s[:2] for s in page_sizes(tmp_path / "s" / "m_2.pdf")] == [(100, 200), (300, 400)]
    r = post(port, "/api/split", {"src": wine_path(merged), "ranges": "9", "out_dir": wine_path(tmp_path / "s")})
    assert r.status == 400 and r.json["error"] == "页码 9 超出范围（文档共 3 页）"


def test_split_refuses_more_segments_than_pages(port, tmp_path):
    src = classic_pdf(tmp_path / "three.pdf", [(100, 200)] * 3)
    many = tmp_path / "many"
    r = post(port, "/api/split", {"src": wine_path(src), "ranges": "1," * 10000, "out_dir": wine_path(many)})
    assert r.status == 400 and r.json == {"error": "页范围段过多：共 10000 段，文档只有 3 页（段数不能多于页数）",
                                          "ok": False}
    assert not many.exists()


def _settled(folder, quiet=3.0, timeout=90):
    """The folder's names once they have stopped changing for `quiet` seconds."""
    last, since, deadline = None, time.time(), time.time() + timeout
    while time.time() < deadline:
        now = sorted(p.name for p in folder.iterdir())
        if now != last:
            last, since = now, time.time()
        elif time.time() - since >= quiet:
            return now
        time.sleep(0.2)
    raise AssertionError(f"{folder} still changing: {len(last)} names")


def test_split_stops_and_leaves_nothing_when_the_caller_hangs_up(port, tmp_path):
    pages = 1000  # one file per page: several seconds of writing
    src = classic_pdf(tmp_path / "big.pdf", [(100, 100)] * pages)
    out = tmp_path / "parts"
    body = json.dumps({"src": wine_path(src), "ranges": ",".join(map(str, range(1, pages + 1))),
                       "out_dir": wine_path(out)}).encode()
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(b"POST /api/split HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
                  b"Content-Length: %d\r\n\r\n" % (port, len(body)) + body)
        deadline = time.time() + 60
        while not (out.exists() and any(out.iterdir())) and time.time() < deadline:
            time.sleep(0.05)
        assert out.exists() and any(out.iterdir()), "the split never started writing"
    assert _settled(out) == []
    # The channel serves on, and a split that is waited for is whole.
    r = post(port, "/api/split", {"src": wine_path(src), "ranges": "1-2,3", "out_dir": wine_path(out)})
    assert r.status == 200 and [f.rsplit("\\", 1)[1] for f in r.json["files"]] == ["big_1.pdf", "big_2.pdf"]
    assert sorted(p.name for p in out.iterdir()) == ["big_1.pdf", "big_2.pdf"]


def test_browse_lists_drives_and_folders(port, tmp_path):
    r = http("GET", port, "/api/browse")
    assert r.status == 200 and list(r.json) == ["drives", "ok"]
    assert "C:\\" in r.json["drives"] and "Z:\\" in r.json["drives"]
    for name in ("C", "b", "empty"):
        (tmp_path / name).mkdir()
    (tmp_path / "b.txt").write_text("12345")
    (tmp_path / "C.txt").write_text("")
    path = wine_path(tmp_path)
    r = http("POST", port, "/api/browse?path=" + path.replace("\\", "%5C"))
    doc = r.json
    assert list(doc) == ["dirs", "files", "ok", "parent", "path"]
    assert doc["dirs"] == ["C", "b", "empty"]
    assert [f["name"] for f in doc["files"]] == ["b.txt", "C.txt"]
    assert list(doc["files"][0]) == ["name", "size", "mtime"] and doc["files"][0]["size"] == 5
    assert doc["path"] == path and doc["parent"] == wine_path(tmp_path.parent)
    empty = http("GET", port, "/api/browse?path=" + wine_path(tmp_path / "empty"))
    assert b'"dirs":null,"files":null' in empty.body
    assert http("GET", port, "/api/browse?path=Z:%5C").json["parent"] == ""
    bad = http("GET", port, "/api/browse?path=" + wine_path(tmp_path / "b.txt"))
    assert bad.status == 400 and bad.json == {"error": "路径不存在或不是目录: " + wine_path(tmp_path / "b.txt"), "ok": False}


def test_schema_is_served_with_its_own_port_and_escapes(port):
    for method in ("GET", "POST"):
        r = http(method, port, "/api/ai/schema")
        assert r.status == 200
        assert b"\\u003c\\u539f\\u540d\\u003e" not in r.body and "\\u003c原名\\u003e".encode() in r.body
        doc = r.json
        assert doc["port"] == port and doc["app"] == "禾岫PDF" and doc["version"] == "1.1.0"
        assert doc["endpoints"][4]["example"] == f'curl.exe "http://127.0.0.1:{port}/api/browse?path=D:/"'
        assert doc["endpoints"][5]["example"] == f"curl.exe http://127.0.0.1:{port}/api/ai/schema"
        assert list(doc["endpoints"][0]) == ["method", "path", "desc", "params", "example"]
        assert list(doc["endpoints"][0]["params"]) == ["files", "margin", "out", "page"]


def test_foreign_host_and_origin_are_refused(port):
    assert http("GET", port, "/api/ai/schema", headers={"Host": "evil.example:80"}).status == 403
    assert http("POST", port, "/api/info", {"src": "x"}, headers={"Origin": "http://evil.example"}).status == 403
    ok = http("GET", port, "/api/ai/schema", headers={"Host": f"localhost:{port}", "Origin": f"http://127.0.0.1:{port}"})
    assert ok.status == 200


def test_body_cap_is_64_mib(port):
    big = json.dumps({"src": "", "pad": "x" * (65 << 20)})
    r = post(port, "/api/info", big, timeout=120)
    assert r.status == 400 and r.json["error"].startswith("请求体不是合法 JSON: ")
    # Under the cap a long body decodes (and the engine answers for the empty path).
    r = post(port, "/api/info", json.dumps({"pad": "x" * (8 << 20), "src": ""}), timeout=60)
    assert r.status == 400 and r.json["error"] == "文件不存在: "


def test_port_variable_and_flag(fresh_prefix):
    assert conftest.run_exe(HXPDF, "-bogus", env=fresh_prefix).rc == 2
    assert conftest.run_exe(HXPDF, "-h", env=fresh_prefix).rc == 0
    p = free_port()
    prog = start_program(HXPDF, ["-no-http"], env={**fresh_prefix, "HX_PDF_PORT": p}, port=None)
    try:
        assert conftest.find_window("HexiuPdfMainWnd", env=fresh_prefix, timeout=30) is not None
        with pytest.raises(AssertionError):
            conftest.wait_port(p, timeout=2)
    finally:
        prog.stop()
    prog = start_program(HXPDF, [], env={**fresh_prefix, "HX_PDF_PORT": f" {p} "}, port=p)
    assert http("GET", p, "/api/ai/schema").json["port"] == p
    prog.stop()
