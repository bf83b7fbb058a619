"""hx-dl against a loopback range server: its `ai` commands and control
channel drive real downloads through WinHTTP; files must come out byte for
byte, resumes must continue the very file they came from, and the store and
the recycle bin (Wine's trash under a private XDG_DATA_HOME) must hold what
the operations say."""
import hashlib
import http.server as httpserver
import json
import os
import socketserver
import threading
import time
from pathlib import Path

import pytest

import conftest

from conftest import DIST, free_port, http, run_ai, start_program, wait_until, wine_path
from dl_range_server import File, Server

HXDL = DIST / "tools" / "hx-dl.exe"
UA = "HexiuDl/1.1.0"
STORE_KEYS = ["id", "url", "dir", "name", "save_path", "total", "done", "status", "range_ok", "created_at"]


class FakeProxy:
    """A forward proxy on loopback that answers absolute-URI requests itself,
    so a link to a name that does not exist is served without any lookup."""

    def __init__(self, body):
        self.seen = []
        outer = self

        class H(httpserver.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *a):
                pass

            def do_GET(self):
                outer.seen.append(self.path)
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        class T(socketserver.ThreadingMixIn, httpserver.HTTPServer):
            daemon_threads = True

        self.httpd = T(("127.0.0.1", 0), H)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


@pytest.fixture(scope="module")
def srv():
    s = Server()
    yield s
    s.close()


@pytest.fixture(scope="module")
def proxy():
    p = FakeProxy(b"through the proxy\n" * 100)
    yield p
    p.close()


@pytest.fixture(scope="module")
def dl(fresh_prefix, tmp_path_factory, proxy):
    """One running hx-dl for the module, its data folder and a trash of its own."""
    base = tmp_path_factory.mktemp("dl")
    (base / "data").mkdir()
    (base / "xdg").mkdir()
    port = free_port()
    env = {**fresh_prefix, "XDG_DATA_HOME": str(base / "xdg"), "HTTP_PROXY": f"http://127.0.0.1:{proxy.port}",
           "HX_DL_PORT": str(port)}
    prog = start_program(HXDL, ["-dir", wine_path(base / "data"), "-port", port], env=env, port=port)
    conftest._started.remove(prog)  # it outlives each test; ended here
    yield {"env": env, "port": port, "base": base, "prog": prog}
    prog.stop()


def ai(dl, *args, timeout=60):
    return run_ai(HXDL, *args, env=dl["env"], timeout=timeout)


def add(dl, url, out):
    r = ai(dl, "add", "--url", url, "--out", wine_path(out))
    assert r.rc == 0, r
    return r.json["id"]


def task(dl, tid):
    return http("GET", dl["port"], f"/api/tasks/{tid}").json["task"]


def outdir(dl, name):
    d = dl["base"] / name
    d.mkdir()
    return d


CASES = [
    # (server path, file, expected name, range_ok)
    ("/plain/file.bin", File(os.urandom(1_500_000), etag='"p1"'), "file.bin", True),
    ("/norange/data.bin", File(os.urandom(300_000), ranges=False), "data.bin", False),
    ("/cd/x", File(b"pdf bytes", disposition="attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A.pdf"), "报告.pdf", True),
    ("/cd/evil", File(b"MZ", disposition='attachment; filename="..\\..\\Startup\\evil.exe"'),
     ".._.._Startup_evil.exe", True),
    ("/cd/plus", File(b"p", disposition='attachment; filename="a b+c.txt"'), "a b c.txt", True),
]


def test_downloads_come_out_whole_with_exact_headers(dl, srv):
    out = outdir(dl, "whole")
    for path, f, _, _ in CASES:
        srv.files[path] = f
    srv.redirects["/r1"] = "/r2"
    srv.redirects["/r2"] = srv.url("/plain/file.bin")
    ids = [add(dl, srv.url(p), out) for p, _, _, _ in CASES]
    rid = add(dl, srv.url("/r1"), outdir(dl, "redirected"))
    for tid, (path, f, name, range_ok) in zip(ids, CASES):
        r = ai(dl, "wait", "--id", tid)
        assert r.rc == 0 and r.out.endswith("}\r\n"), (path, r)
        assert r.json["status"] == "完成" and r.json["total"] == len(f.data)
        t = task(dl, tid)
        assert (t["name"], t["range_ok"], t["progress"]) == (name, range_ok, 100)
        assert Path(out / name).read_bytes() == f.data, path
    assert ai(dl, "wait", "--id", rid).rc == 0
    # The name comes from the link as given, the bytes from where it leads.
    assert (dl["base"] / "redirected" / "r1").read_bytes() == CASES[0][1].data
    for req in srv.requests:
        h = req["headers"]
        assert h.get("user-agent") == UA and h.get("range") == "bytes=0-", req
        assert "if-range" not in h and "accept-encoding" not in h, req
    assert not list(out.glob("*.part"))


def test_finishing_never_replaces_an_existing_file(dl, srv):
    out = outdir(dl, "taken")
    (out / "same.txt").write_bytes(b"mine")
    (out / "same(1).txt").write_bytes(b"mine too")
    srv.files["/same.txt"] = File(b"downloaded")
    tid = add(dl, srv.url("/same.txt"), out)
    r = ai(dl, "wait", "--id", tid)
    assert r.rc == 0 and r.json["save_path"].endswith("\\same(2).txt"), r
    assert task(dl, tid)["name"] == "same(2).txt"
    assert (out / "same.txt").read_bytes() == b"mine" and (out / "same(1).txt").read_bytes() == b"mine too"
    assert (out / "same(2).txt").read_bytes() == b"downloaded"


def test_failures_carry_their_messages(dl, srv):
    out = outdir(dl, "fail")
    srv.files["/missing"] = File(b"", status=404)
    srv.files["/small.bin"] = File(b"x" * 100)
    (out / "small.bin.part").write_bytes(b"y" * 200)
    for i in range(12):
        srv.redirects[f"/loop{i}"] = f"/loop{i + 1}"
    cases = [("/missing", "服务器返回 HTTP 404"),
             ("/small.bin", "服务器返回 416（Range 越界），本地 .part 与远端不匹配"),
             ("/loop0", "请求失败: ")]
    for path, msg in cases:
        tid = add(dl, srv.url(path), out)
        r = ai(dl, "wait", "--id", tid)
        assert r.rc == 1 and r.json["ok"] is False and r.json["status"] == "失败", r
        assert r.json["error"].startswith(msg), r
    assert (out / "small.bin.part").read_bytes() == b"y" * 200  # the part file stays


def test_early_close_fails_and_resume_continues_the_same_file(dl, srv):
    out = outdir(dl, "early")
    data = os.urandom(2_000_000)
    f = File(data, etag='"v1"', close_after=700_000)
    srv.files["/early.bin"] = f
    tid = add(dl, srv.url("/early.bin"), out)
    r = ai(dl, "wait", "--id", tid)
    assert r.rc == 1 and r.json["error"].startswith("连接中断（服务端提前关闭）: "), r
    part = out / "early.bin.part"
    have = part.stat().st_size
    assert 0 < have <= 700_000 and part.read_bytes() == data[:have]
    f.close_after = None
    assert ai(dl, "resume", "--id", tid).json == {"action": "resume", "id": tid, "ok": True}
    assert ai(dl, "wait", "--id", tid).rc == 0
    assert (out / "early.bin").read_bytes() == data
    last = srv.seen("/early.bin")[-1]["headers"]
    assert last["range"] == f"bytes={have}-" and last["if-range"] == '"v1"' and last["user-agent"] == UA


def test_a_file_changed_between_attempts_comes_out_whole_and_current(dl, srv):
    out = outdir(dl, "changed")
    old = os.urandom(900_000)
    srv.files["/doc.bin"] = File(old, last_modified="Mon, 01 Jan 2024 00:00:00 GMT", close_after=400_000)
    tid = add(dl, srv.url("/doc.bin"), out)
    assert ai(dl, "wait", "--id", tid).rc == 1
    new = os.urandom(1_100_000)
    srv.files["/doc.bin"] = File(new, last_modified="Tue, 02 Jan 2024 00:00:00 GMT")
    ai(dl, "resume", "--id", tid)
    assert ai(dl, "wait", "--id", tid).rc == 0
    assert (out / "doc.bin").read_bytes() == new
    assert srv.seen("/doc.bin")[-1]["headers"]["if-range"] == "Mon, 01 Jan 2024 00:00:00 GMT"


def test_pause_ends_a_blocked_read_at_once(dl, srv):
    out = outdir(dl, "pause")
    data = os.urandom(1_000_000)
    f = File(data, etag='"s"', stall_after=300_000)
    srv.files["/stall.bin"] = f
    tid = add(dl, srv.url("/stall.bin"), out)
    assert wait_until(lambda: task(dl, tid)["done"] >= 300_000), task(dl, tid)
    time.sleep(0.5)  # the read is now blocked on a silent server
    t0 = time.time()
    assert ai(dl, "pause", "--id", tid).json == {"action": "pause", "id": tid, "ok": True}
    assert wait_until(lambda: task(dl, tid)["status"] == "暂停", timeout=10)
    assert time.time() - t0 < 3, "the pause waited for the blocked read"
    r = ai(dl, "wait", "--id", tid)
    assert r.rc == 1 and r.json == {"error": "任务处于暂停状态", "id": tid, "ok": False, "status": "暂停"}
    f.stall_after = None
    ai(dl, "resume", "--id", tid)
    assert ai(dl, "wait", "--id", tid).rc == 0
    assert (out / "stall.bin").read_bytes() == data


def test_proxy_from_the_environment_but_never_for_loopback(dl, srv, proxy):
    out = outdir(dl, "proxy")
    tid = add(dl, "http://files.example.test/via/p.bin", out)
    assert ai(dl, "wait", "--id", tid).rc == 0
    assert (out / "p.bin").read_bytes() == b"through the proxy\n" * 100
    # Only the one task went there: loopback links never do.
    assert [p.replace(":80/", "/") for p in proxy.seen] == ["http://files.example.test/via/p.bin"]


def test_routes_answer_with_their_replies(dl, srv):
    port = dl["port"]
    cases = [
        ("GET", "/api/tasks/0", None, 400, {"error": "任务 ID 无效", "ok": False}),
        ("GET", "/api/tasks/abc", None, 400, {"error": "任务 ID 无效", "ok": False}),
        ("GET", "/api/tasks/999", None, 404, {"error": "任务不存在", "ok": False}),
        ("POST", "/api/tasks/999/pause", None, 400, {"error": "任务 999 不存在", "ok": False}),
        ("DELETE", "/api/tasks/999", None, 404, {"error": "任务 999 不存在", "file_kept": False, "ok": False}),
        ("POST", "/api/tasks", "not json", 400, {"error": '参数错误：需要 JSON {"url","save_dir"}', "ok": False}),
        ("POST", "/api/tasks", {"url": "ftp://h/x"}, 400, {"error": "仅支持 http/https 直链", "ok": False}),
    ]
    for method, path, body, status, want in cases:
        r = http(method, port, path, body)
        assert (r.status, r.json) == (status, want), (method, path, r)
        assert r.body.endswith(b"\n") and r.headers["content-type"] == "application/json; charset=utf-8"
    assert http("PUT", port, "/api/tasks").status == 405
    for hdr in ({"Host": "evil.example:%d" % port}, {"Origin": "http://evil.example"}):
        assert http("GET", port, "/api/tasks", headers=hdr).status == 403, hdr
    r = http("GET", port, "/api/tasks")
    assert r.status == 200 and r.json["ok"] is True
    v = r.json["tasks"][0]
    assert list(v) == ["id", "url", "name", "save_path", "dir", "total", "done", "speed", "status", "range_ok",
                       "created_at", "part_exists", "progress"]
    assert r.body.count(b"\\u0026") == 0 and b"<" not in r.body


def test_delete_sends_both_files_to_the_trash_only_when_asked(dl, srv):
    out = outdir(dl, "del")
    trash = dl["base"] / "xdg" / "Trash" / "files"
    for name in ("keep.txt", "gone.txt"):
        srv.files["/" + name] = File(name.encode())
    ids = {}
    for name in ("keep.txt", "gone.txt"):
        ids[name] = add(dl, srv.url("/" + name), out)
        assert ai(dl, "wait", "--id", ids[name]).rc == 0
        (out / (name + ".part")).write_bytes(b"left over")
    port = dl["port"]
    r = http("DELETE", port, f"/api/tasks/{ids['keep.txt']}?remove_file=yes")
    assert r.json == {"id": ids["keep.txt"], "ok": True, "remove_file": False, "removed": True}
    assert (out / "keep.txt").exists() and (out / "keep.txt.part").exists()
    r = http("DELETE", port, f"/api/tasks/{ids['gone.txt']}?remove_file=1")
    assert r.json == {"id": ids["gone.txt"], "moved_to": "recyclebin", "ok": True, "remove_file": True,
                      "removed": True}
    assert not (out / "gone.txt").exists() and not (out / "gone.txt.part").exists()
    assert (trash / "gone.txt").read_bytes() == b"gone.txt" and (trash / "gone.txt.part").read_bytes() == b"left over"
    assert http("GET", port, f"/api/tasks/{ids['gone.txt']}").status == 404


def test_ai_commands_without_an_instance(tmp_path, fresh_prefix):
    port = free_port()
    env = {**fresh_prefix, "HX_DL_PORT": str(port)}
    r = run_ai(HXDL, "schema", "-port", "9999", env=env)
    assert r.rc == 0 and r.out.endswith("}\r\n") and r.json["port"] == 9999
    s = r.json
    assert [e["path"] for e in s["endpoints"]] == ["/api/tasks", "/api/tasks", "/api/tasks/{id}",
                                                   "/api/tasks/{id}/pause", "/api/tasks/{id}/resume",
                                                   "/api/tasks/{id}", "/api/ai/schema"]
    assert [c["cmd"].split()[1] for c in s["cli"]] == ["add", "list", "pause", "resume", "remove", "wait", "schema"]
    assert run_ai(HXDL, "schema", env=env).json["port"] == port
    cases = [
        ((), "缺少子命令：add | list | pause | resume | remove | wait | schema"),
        (("fly",), "未知子命令: fly（可用：add list pause resume remove wait schema）"),
        (("add",), "缺少 --url 下载链接"),
        (("pause",), "缺少 --id 任务 ID"),
        (("wait", "--id", "0"), "缺少 --id 任务 ID"),
        (("list", "--nope"), "参数错误: flag provided but not defined: -nope"),
        (("add", "--url", "http://127.0.0.1/x"),
         f"连接 http://127.0.0.1:{port}/api/tasks 失败：禾岫下载器未运行？("),
    ]
    for args, msg in cases:
        r = run_ai(HXDL, *args, env=env)
        assert r.rc == 1 and r.out.endswith("\r\n") and r.json["ok"] is False, (args, r)
        assert r.json["error"].startswith(msg), (args, r)


def test_a_cut_download_resumes_after_restart_and_the_store_keeps_its_form(fresh_prefix, tmp_path, srv):
    data_dir, out = tmp_path / "data", tmp_path / "out"
    data_dir.mkdir()
    out.mkdir()
    # A store nobody can read is kept before the first save, never lost.
    (data_dir / "tasks.json").write_text("{broken", encoding="utf-8")
    port = free_port()
    env = {**fresh_prefix, "XDG_DATA_HOME": str(tmp_path / "xdg")}
    args = ["-dir", wine_path(data_dir), "-port", port]
    data = os.urandom(3_000_000)
    srv.files["/slow.bin"] = File(data, etag='"slow"', chunk=16384, delay=0.08)
    prog = start_program(HXDL, args, env=env, port=port)
    tid = add({"env": {**env, "HX_DL_PORT": str(port)}}, srv.url("/slow.bin"), out)
    assert (data_dir / "tasks.json.bad").read_text(encoding="utf-8") == "{broken"

    # A second start on the same folder leaves at once and the first goes on.
    second = start_program(HXDL, args, env=env)
    assert second.wait(timeout=20) == 0 and prog.running()

    part = out / "slow.bin.part"
    assert wait_until(lambda: part.exists() and part.stat().st_size > 600_000)
    time.sleep(2.5)  # the store is saved at most every 2 s while bytes arrive
    prog.stop()
    stored = json.loads((data_dir / "tasks.json").read_text(encoding="utf-8"))
    assert [list(t) for t in stored] == [STORE_KEYS]
    text = (data_dir / "tasks.json").read_text(encoding="utf-8")
    assert text.startswith('[\n  {\n    "id": 1,\n    "url": "http://127.0.0.1:')
    have = part.stat().st_size

    srv.files["/slow.bin"].delay = 0
    srv.files["/kick.txt"] = File(b"k")
    prog = start_program(HXDL, args, env=env, port=port)
    denv = {"env": {**env, "HX_DL_PORT": str(port)}}
    t = http("GET", port, f"/api/tasks/{tid}").json["task"]
    assert t["status"] == "等待" and t["done"] == have and t["part_exists"] is True
    add(denv, srv.url("/kick.txt"), out)  # the next add starts the restored task too
    r = run_ai(HXDL, "wait", "--id", tid, env=denv["env"], timeout=120)
    assert r.rc == 0, r
    assert (out / "slow.bin").read_bytes() == data
    assert srv.seen("/slow.bin")[-1]["headers"]["range"] == f"bytes={have}-"
    # The store is written right after the task settles; under load that can
    # come a moment after "wait" has seen it.
    final = wait_until(lambda: (f := json.loads((data_dir / "tasks.json").read_text(encoding="utf-8")))
                       and f[0]["status"] == "完成" and f, timeout=10)
    assert final, (data_dir / "tasks.json").read_text(encoding="utf-8")
    assert final[0]["status"] == "完成" and final[0]["done"] == len(data) and list(final[0]) == STORE_KEYS
    prog.stop()


def test_a_network_path_keeps_its_files(fresh_prefix, tmp_path):
    data_dir = tmp_path / "data"
    data_dir.mkdir()
    rec = {"id": 7, "url": "http://h/f.bin", "dir": "\\\\server\\share", "name": "f.bin",
           "save_path": "\\\\server\\share\\f.bin", "total": -1, "done": 0, "status": "失败", "error": "x",
           "range_ok": True, "created_at": "2026-01-01 00:00:00"}
    (data_dir / "tasks.json").write_text(json.dumps([rec], ensure_ascii=False, indent=2), encoding="utf-8")
    port = free_port()
    start_program(HXDL, ["-dir", wine_path(data_dir), "-port", port, "-no-http=false"], env=fresh_prefix, port=port)
    r = http("DELETE", port, "/api/tasks/7?remove_file=true")
    assert r.status == 409, r
    assert r.json == {"error": "网络路径不支持系统回收站，已保留文件：\\\\server\\share\\f.bin.part", "file_kept": True,
                      "ok": False}
    assert http("GET", port, "/api/tasks/7").status == 404  # the task itself is gone
