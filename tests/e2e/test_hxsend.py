"""hxsend on one machine: pushes into its receive routes over loopback, the
names and numbering of stored files, the inbox, ranged downloads, the local
routes' rules and its `ai` commands with and without a running instance.
Each test copies the executable into a folder of its own, since the settings
file lives beside it."""
import contextlib
import hashlib
import json
import os
import shutil
import socket
import threading
from pathlib import Path

import pytest

import conftest
from conftest import DIST, free_port, http, run_ai, start_program, wait_until, wine_path, wininfo

HXSEND = DIST / "tools" / "hxsend.exe"
LOCAL_ONLY = {"error": "该接口只允许本机调用", "ok": False}


def multipart(name, data, boundary="b0undary"):
    head = (f'--{boundary}\r\nContent-Disposition: form-data; name="file"; filename="{name}"\r\n'
            "Content-Type: application/octet-stream\r\n\r\n").encode()
    return head + data + f"\r\n--{boundary}--\r\n".encode(), f"multipart/form-data; boundary={boundary}"


def push(port, name, data, sender="测试机"):
    body, ctype = multipart(name, data)
    return http("POST", port, "/api/recv-file", body, {"Content-Type": ctype, "X-From": sender.encode().decode("latin-1")})


class Instance:
    def __init__(self, root, env, port):
        self.root, self.env, self.port = root, env, port
        self.exe = root / "hxsend.exe"
        self.inbox_dir = root / "inbox"

    def ai(self, *args, **kw):
        return run_ai(self.exe, *args, env=self.env, **kw)

    def inbox(self):
        return http("GET", self.port, "/api/inbox").json


@pytest.fixture(scope="module")
def inst(fresh_prefix, tmp_path_factory):
    root = tmp_path_factory.mktemp("hxsend")
    shutil.copy(HXSEND, root / "hxsend.exe")
    port = free_port()
    i = Instance(root, fresh_prefix, port)
    prog = start_program(i.exe, ["-port", port, "-name", "甲机", "-dir", wine_path(i.inbox_dir)], env=fresh_prefix,
                         port=port)
    conftest._started.remove(prog)  # it outlives each test; ended here
    yield i
    prog.stop()


def test_ai_without_an_instance(fresh_prefix, tmp_path):
    shutil.copy(HXSEND, tmp_path / "hxsend.exe")
    exe = tmp_path / "hxsend.exe"
    r = run_ai(exe, env=fresh_prefix)
    assert r.rc == 1
    assert r.out == '{\n  "error": "缺少子命令：status | inbox | get | send-file | send-text",\n  "ok": false\n}\n'
    port = free_port()
    r = run_ai(exe, "status", "--port", port, env=fresh_prefix)
    assert r.rc == 0, r
    s = r.json
    assert list(s) == sorted(s)
    assert s["online"] is False and s["inboxCount"] == 0 and s["httpPort"] == port and s["udpPort"] == 28890
    assert s["hint"] == f"本机服务未运行（127.0.0.1:{port} 无响应），以上为配置信息"
    assert s["exe"] == "hxsend.exe" and s["version"] == "2.0.0" and len(s["deviceID"]) == 16
    # The settings file now holds the new id, in its own form.
    conf = (tmp_path / "hxsend-config.json").read_text(encoding="utf-8")
    assert json.loads(conf)["deviceID"] == s["deviceID"]
    assert conf.startswith('{\n  "deviceName": ') and not conf.endswith("\n")
    assert list(json.loads(conf)) == ["deviceName", "deviceID", "httpPort", "udpPort", "saveDir"]

    cases = [
        (["inbox", "--port", port], f"本机服务未运行或不可达（127.0.0.1:{port}）: "),
        (["send-file", "--path", wine_path(tmp_path), "--to", "127.0.0.1:1"], "路径无效或为目录，请指定文件"),
        (["send-file", "--path", wine_path(tmp_path / "none"), "--to", "127.0.0.1:1"], "无法打开文件: "),
        (["send-file", "--path", wine_path(exe)], "缺少 --to host:port"),
        (["send-text", "--text", "  ", "--to", "127.0.0.1:1"], "缺少 --text 内容"),
        (["send-text", "--text", "x", "--to", f"127.0.0.1:{port}"], "对方不可达: "),
        (["get", "--name", " "], "缺少 --name（文件名或收件条目 ID）"),
        (["nope"], "未知子命令: nope（可用：status inbox get send-file send-text）"),
        (["status", "--bogus"], "参数错误: "),
    ]
    for args, msg in cases:
        r = run_ai(exe, *args, env=fresh_prefix)
        assert r.rc == 1 and r.json["ok"] is False and r.json["error"].startswith(msg), (args, r)

    # A failed push ends with the reason: which step failed and what happened,
    # in the system's words where it has them (Wine's, here).
    src = tmp_path / "one.txt"
    src.write_bytes(b"x")
    with cut_peer() as cut:
        cases = [
            (["send-text", "--text", "x", "--to", f"127.0.0.1:{port}"],
             "对方不可达: Connection refused."),
            (["send-file", "--path", wine_path(src), "--to", f"127.0.0.1:{port}"],
             "对方不可达: Connection refused."),
            (["send-text", "--text", "x", "--to", f"127.0.0.1:{cut}"],
             "对方不可达: reading the reply: connection closed"),
        ]
        for args, msg in cases:
            r = run_ai(exe, *args, env=fresh_prefix)
            assert r.rc == 1 and r.json == {"error": msg, "ok": False}, (args, r)


@contextlib.contextmanager
def cut_peer():
    """A peer on a port of its own that reads each request whole and closes
    without a reply; yields the port."""
    ls = socket.create_server(("127.0.0.1", 0))
    ls.settimeout(0.2)
    stop = threading.Event()

    def serve():
        while not stop.is_set():
            try:
                c, _ = ls.accept()
            except socket.timeout:
                continue
            with c:
                c.settimeout(10)
                got = b""
                while b"\r\n\r\n" not in got and (chunk := c.recv(65536)):
                    got += chunk
                head, _, body = got.partition(b"\r\n\r\n")
                length = next((int(line.split(b":")[1]) for line in head.split(b"\r\n")
                               if line.lower().startswith(b"content-length:")), 0)
                while len(body) < length and (chunk := c.recv(65536)):
                    body += chunk

    t = threading.Thread(target=serve)
    t.start()
    try:
        yield ls.getsockname()[1]
    finally:
        stop.set()
        t.join()
        ls.close()


def test_received_files_keep_their_names_numbered_and_byte_exact(inst):
    cases = [
        ("..\\..\\a.txt", "a.txt"), ("a.txt", "a(1).txt"), ("a.txt", "a(2).txt"),
        ("archive.tar.gz", "archive.tar.gz"), ("archive.tar.gz", "archive.tar(1).gz"),
        ("README", "README"), ("README", "README(1)"), (".env", ".env"), (".env", "(1).env"),
        ("a..b", "a_b"), ("..", "_"), ("", "unnamed"), ("x.txt:y", "x.txt_y"), ("CON", "_CON"),
        ("trail. ", "trail"), ("c:\\dir\\x|y*.bin", "x_y_.bin"), ("b" * 200, "b" * 180),
        ("a\u202eexe.txt", "a_exe.txt"), ("\u2066报告\u2069\u200f.pdf", "_报告__.pdf"),
    ]
    for sent, stored in cases:
        data = os.urandom(1000) + sent.encode()
        r = push(inst.port, sent, data)
        assert r.status == 200 and r.json == {"ok": True}, (sent, r)
        assert (inst.inbox_dir / stored).read_bytes() == data, sent
        top = inst.inbox()[0]
        assert top["file"] == stored and top["size"] == len(data) and top["from"] == "测试机"
        assert top["path"].endswith("\\" + stored) and "status" not in top
    # Parallel pushes of one name each get a file of their own.
    payloads = [os.urandom(300_000) for _ in range(6)]
    threads = [threading.Thread(target=push, args=(inst.port, "same.bin", p)) for p in payloads]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    stored = sorted(inst.inbox_dir.glob("same*.bin"))
    assert len(stored) == 6
    assert sorted(p.read_bytes() for p in stored) == sorted(payloads)


def test_inbox_file_route_and_ai_get(inst):
    data = bytes(range(256)) * 4096
    assert push(inst.port, "Report.PDF", data).status == 200
    item = inst.inbox()[0]
    r = http("GET", inst.port, f"/api/file?id={item['id']}")
    assert r.status == 200 and r.body == data
    assert r.headers["content-disposition"] == "attachment; filename*=UTF-8''Report.PDF"
    r = http("GET", inst.port, f"/api/file?id={item['id']}", headers={"Range": "bytes=1000-1999"})
    assert r.status == 206 and r.body == data[1000:2000]
    assert r.headers["content-range"] == f"bytes 1000-1999/{len(data)}"
    assert http("HEAD", inst.port, f"/api/file?id={item['id']}").headers["content-length"] == str(len(data))

    r = http("POST", inst.port, "/api/recv-text", {"text": "你好 <b>", "from": "   "})
    assert r.status == 200
    text = inst.inbox()[0]
    assert text["kind"] == "text" and text["from"].startswith("127.0.0.1:")
    assert http("GET", inst.port, f"/api/file?id={text['id']}").status == 404
    assert http("POST", inst.port, "/api/copy", {"id": item["id"]}).body == "未找到该文本\n".encode()
    # The text reaches the clipboard through the system's own calls.
    assert http("POST", inst.port, "/api/copy", {"id": text["id"]}).json == {"ok": True}
    clip = json.loads(wininfo("clipread", env=inst.env).out)
    assert bytes.fromhex(clip["hex"]).decode() == "你好 <b>"

    got = inst.ai("get", "--name", "report.pdf", "--port", inst.port)
    assert got.rc == 0 and got.json == {"from": "测试机", "id": item["id"], "kind": "file", "name": "Report.PDF",
                                        "path": item["path"], "size": len(data)}
    got = inst.ai("get", "--name", text["id"], "--port", inst.port)
    assert got.json == {"from": text["from"], "id": text["id"], "kind": "text", "text": "你好 <b>"}
    assert '\\u003cb\\u003e"' in got.out
    assert inst.ai("get", "--name", item["id"], "--port", inst.port).json["error"] == f"收件箱中未找到: {item['id']}"
    listed = inst.ai("inbox", "--port", inst.port)
    assert listed.rc == 0 and json.loads(listed.out) == inst.inbox()
    s = inst.ai("status", "--port", inst.port).json
    assert s["online"] is True and s["inboxCount"] == len(inst.inbox()) and s["self"]["name"] == "甲机"


def test_routes_refuse_what_they_must(inst):
    p = inst.port
    cases = [
        ("GET", "/api/recv-file", None, {}, 405, b""),
        ("GET", "/api/self/", None, {}, 404, "404 page not found\n".encode()),
        ("GET", "/nope", None, {}, 404, "404 page not found\n".encode()),
        ("POST", "/api/recv-text", {"text": ""}, {}, 400, "内容为空\n".encode()),
        ("POST", "/api/recv-text", b'{"text": "\xff\xfe"}', {}, 400, "内容为空\n".encode()),
        ("POST", "/api/recv-text", "[1]", {}, 400, "参数错误\n".encode()),
        ("POST", "/api/recv-file", "x", {"Content-Type": "text/plain"}, 400, "需要 multipart 上传\n".encode()),
        ("POST", "/api/recv-file", "--b--\r\n", {"Content-Type": "multipart/form-data; boundary=b"}, 400,
         "缺少文件\n".encode()),
        ("POST", "/api/config", {"deviceName": "名" * 33}, {}, 400, "设备名需为 1-32 个字符\n".encode()),
        ("POST", "/api/config", {"deviceName": 5}, {}, 400, "参数错误\n".encode()),
        ("POST", "/api/send-text", {"peerID": "none", "text": "x"}, {}, 404, "对方已离线\n".encode()),
        ("POST", "/api/copy", {"id": "none"}, {}, 404, "未找到该文本\n".encode()),
        ("GET", "/api/copy", None, {}, 405, b""),
    ]
    for method, path, body, headers, status, reply in cases:
        r = http(method, p, path, body, headers)
        assert (r.status, r.body) == (status, reply), (method, path, r)
    # A page elsewhere may not drive the local routes, nor push through a browser;
    # a foreign Host name (DNS rebinding) is refused on the local routes.
    assert http("GET", p, "/api/inbox", headers={"Origin": "http://evil.example"}).status == 403
    assert http("GET", p, "/api/inbox", headers={"Host": f"evil.example:{p}"}).status == 403
    assert http("POST", p, "/api/recv-text", {"text": "x"}, {"Origin": "http://evil.example"}).status == 403
    # A page of a name that resolves to this PC (DNS rebinding) is its own
    # origin; peers reach the service by address or by the PC's own name. What
    # a browser marks as another site's request is refused on every route.
    before = len(inst.inbox())
    body, ctype = multipart("rebound.txt", b"x")
    rebound = {"Host": f"evil.example:{p}", "Origin": f"http://evil.example:{p}"}
    for path, payload, extra in (("/api/recv-text", {"text": "x"}, {}),
                                 ("/api/recv-file", body, {"Content-Type": ctype})):
        r = http("POST", p, path, payload, {**rebound, **extra})
        assert (r.status, r.body) == (403, "拒绝访问：Host 不是本机地址或名称\n".encode()), (path, r)
        r = http("POST", p, path, payload, {"Sec-Fetch-Site": "cross-site", **extra})
        assert (r.status, r.body) == (403, "拒绝访问：不接受跨站请求\n".encode()), (path, r)
    r = http("GET", p, "/api/inbox", headers={"Sec-Fetch-Site": "cross-site"})
    assert (r.status, r.body) == (403, "拒绝访问：不接受跨站请求\n".encode())
    assert len(inst.inbox()) == before
    for host in (f"{socket.gethostname()}:{p}", f"[::1]:{p}", f"localhost:{p}"):
        r = http("POST", p, "/api/recv-text", {"text": "x", "from": host}, {"Host": host})
        assert r.status == 200 and inst.inbox()[0]["from"] == host, (host, r)

    r = http("POST", p, "/api/config", {"deviceName": "  " + "名" * 32 + " "})
    assert r.json == {"ok": True}
    conf = json.loads((inst.root / "hxsend-config.json").read_text(encoding="utf-8"))
    assert conf["deviceName"] == "名" * 32 and conf["httpPort"] == 28891  # -port never reaches the file
    assert http("GET", p, "/").json == {"app": "禾岫互传", "hint": "HTTP 为收发服务与 AI 通道，能力清单见 /api/ai/schema",
                                        "ui": "desktop（Win32 原生窗口）", "version": "2.0.0"}
    schema = http("GET", p, "/api/ai/schema").json
    assert [e["path"] for e in schema["endpoints"]][:3] == ["/api/self", "/api/peers", "/api/config"]
    assert schema["endpoints"][9]["example"] == f'curl.exe -o out.bin "http://127.0.0.1:{p}/api/file?id=xxx"'
    assert len(schema["cli"]) == 5 and schema["port"] == p


def test_a_broken_push_leaves_no_partial_file(inst):
    before = sorted(os.listdir(inst.inbox_dir))
    body, ctype = multipart("cut.bin", os.urandom(2_000_000))
    s = socket.create_connection(("127.0.0.1", inst.port))
    s.sendall((f"POST /api/recv-file HTTP/1.1\r\nHost: 127.0.0.1:{inst.port}\r\nContent-Type: {ctype}\r\n"
               f"Content-Length: {len(body)}\r\n\r\n").encode() + body[:1_000_000])
    assert wait_until(lambda: any(e.get("status") == "receiving" and "size" not in e and "path" not in e
                                  for e in inst.inbox()))
    s.close()
    assert wait_until(lambda: not any(e.get("status") for e in inst.inbox()))
    assert sorted(os.listdir(inst.inbox_dir)) == before
    entry = next(e for e in inst.inbox() if e.get("file") == "cut.bin")
    assert "path" not in entry and "size" not in entry
