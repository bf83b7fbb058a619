"""hx-zip's control channel over real HTTP: pack, list and unpack against
Python's zipfile and tarfile, the error objects and statuses, the folder
browser, the capability document's port, the loopback guard, -no-http, and
a second copy whose channel cannot bind."""
import tarfile
import time
import zipfile

import pytest

import conftest
from conftest import DIST, free_port, http, start_program, wine_path

HXZIP = DIST / "tools" / "hx-zip.exe"


@pytest.fixture(scope="module")
def channel():
    port = free_port()
    prog = start_program(HXZIP, ["-port", port], port=port)
    conftest._started.remove(prog)  # serves the whole module
    yield port
    prog.stop()


def post(port, path, body):
    return http("POST", port, path, body)


def test_pack_list_unpack(channel, tmp_path):
    src = tmp_path / "src"
    (src / "sub").mkdir(parents=True)
    (src / "sub" / "b&.txt").write_bytes(b"b" * 5000)
    (src / "a.txt").write_bytes(b"a")
    for fmt, name in (("zip", "o.zip"), ("targz", "o.tar.gz")):
        out = tmp_path / name
        r = post(channel, "/api/pack", {"paths": [wine_path(src)], "out": wine_path(out), "format": fmt,
                                        "base": wine_path(src)})
        assert r.status == 200 and r.headers["content-type"] == "application/json; charset=utf-8"
        assert r.json == {"count": 3, "ok": True, "orig": 5001, "out": wine_path(out), "size": out.stat().st_size}
        if fmt == "zip":
            assert zipfile.ZipFile(out).namelist() == ["a.txt", "sub/", "sub/b&.txt"]
        else:
            assert tarfile.open(out).getnames() == ["a.txt", "sub", "sub/b&.txt"]
        r = post(channel, "/api/list", {"src": wine_path(out)})
        assert r.status == 200 and b"sub/b\\u0026.txt" in r.body
        doc = r.json
        assert doc["ok"] is True and doc["encoding_hint"] == "ascii"
        assert [(e["name"], e["size"], e["is_dir"]) for e in doc["entries"]] == [
            ("a.txt", 1, False), ("sub/", 0, True), ("sub/b&.txt", 5000, False)]
        if fmt == "targz":
            assert all(e["compressed"] == e["size"] for e in doc["entries"])
        dest = tmp_path / ("x" + fmt)
        r = post(channel, "/api/unpack", {"src": wine_path(out), "dest": wine_path(dest)})
        assert r.json == {"count": 3, "dir": wine_path(dest), "ok": True}
        assert (dest / "sub" / "b&.txt").read_bytes() == b"b" * 5000


@pytest.mark.parametrize("method, path, body, status, error", [
    ("GET", "/api/pack", None, 405, "仅支持 POST 请求"),
    ("PUT", "/api/list", {"src": "x"}, 405, "仅支持 POST 请求"),
    ("POST", "/api/unpack", {"src": " ", "dest": "x"}, 400, "src 与 dest 均不能为空"),
    ("POST", "/api/list", {}, 400, "src 不能为空"),
    ("POST", "/api/pack", {"paths": [], "out": "x.zip"}, 400, "未提供要打包的路径"),
    ("POST", "/api/pack", {"paths": ["a"], "out": ""}, 400, "未提供输出文件路径"),
    ("POST", "/api/pack", {"paths": ["a"], "out": "x", "format": "rar"}, 400, '不支持的打包格式 "rar"（仅支持 zip / targz）'),
])
def test_errors(channel, method, path, body, status, error):
    r = http(method, channel, path, body)
    assert r.status == status and r.json == {"error": error}, r


def test_bad_json_and_missing_archive(channel, tmp_path):
    r = http("POST", channel, "/api/list", "{not json")
    assert r.status == 400 and r.json["error"].startswith("请求体不是合法 JSON: ")
    r = post(channel, "/api/unpack", {"src": wine_path(tmp_path / "none.zip"), "dest": wine_path(tmp_path / "d")})
    assert r.status == 400 and "none.zip" in r.json["error"] and "error" in r.json and "ok" not in r.json
    assert not (tmp_path / "d").exists()


def test_missing_archive_named_as_the_command_names_it(channel, tmp_path):
    """The channel's unpack says the archive is missing in the command's
    words, not the C runtime's, and writes nothing."""
    src, dest = wine_path(tmp_path / "none.zip"), wine_path(tmp_path / "d")
    r = post(channel, "/api/unpack", {"src": src, "dest": dest})
    assert r.status == 400 and r.json == {"error": "压缩包不存在: " + src}
    assert not (tmp_path / "d").exists()


def test_browse_schema_and_guard(channel, tmp_path):
    (tmp_path / "f.txt").write_bytes(b"x")
    (tmp_path / "dir").mkdir()
    r = http("GET", channel, "/api/browse?path=" + wine_path(tmp_path).replace("\\", "/"))
    assert r.status == 200 and r.json["ok"] is True
    assert [d["name"] if isinstance(d, dict) else d for d in r.json["dirs"]] == ["dir"]
    # A path that is no folder: 400 with the error alone, as the image tool answers.
    r = http("GET", channel, "/api/browse?path=" + wine_path(tmp_path / "f.txt").replace("\\", "/"))
    assert r.status == 400 and r.json["error"].startswith("路径不存在或不是目录: ") and "ok" not in r.json
    doc = http("GET", channel, "/api/ai/schema").json
    assert doc["port"] == channel
    assert doc["endpoints"][4]["example"] == "curl.exe http://127.0.0.1:9710/api/ai/schema"
    assert http("POST", channel, "/api/ai/schema").status == 200
    assert http("GET", channel, "/api/other").status == 404
    assert http("GET", channel, "/api/ai/schema", headers={"Host": "evil.example"}).status == 403


def test_second_copy_and_no_http(channel):
    # A second copy on the same port runs on without a channel (its window
    # says so); the first one keeps answering.
    other = start_program(HXZIP, ["-port", channel], wait_for_port=False)
    try:
        deadline = time.time() + 20
        while sum(w["class"] == "HexiuZipMainWnd" for w in conftest.list_windows(env=other.env)) < 2:
            assert time.time() < deadline, "the second copy opened no window"
            time.sleep(0.2)
        assert other.running()
        assert http("GET", channel, "/api/ai/schema").status == 200
    finally:
        other.stop()
    port = free_port()
    prog = start_program(HXZIP, ["-no-http", "-port", port], wait_for_port=False)
    try:
        conftest.find_window("HexiuZipMainWnd", env=prog.env, timeout=20)
        with pytest.raises(OSError):
            http("GET", port, "/api/ai/schema", timeout=2)
    finally:
        prog.stop()
