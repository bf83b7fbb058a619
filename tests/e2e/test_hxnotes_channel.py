"""hxnotes's control channel over real HTTP on -port: the store, import and
export routes, the JSON 404 under /api/, the information page, the capability
document, the refusal of foreign Host and Origin, a streamed multipart upload,
409 while a batch run is going, and the hub's catalogue row."""
import http.client as httpclient
import json
import os
import sys
import threading
import time
import zipfile

import pytest

from conftest import DIST, ROOT, free_port, http, start_program, wine_path

sys.path.insert(0, str(ROOT / "tests"))
import hxnotes_fixtures as fx  # noqa: E402

HXNOTES = DIST / "tools" / "hxnotes.exe"


def start(tmp_path, env):
    notes = tmp_path / "notes"
    port = free_port()
    log = tmp_path / "notes.log"
    prog = start_program(HXNOTES, ["-dir", wine_path(notes), "-port", f" {port} ", "-log", wine_path(log)],
                         env=env, port=port)
    return prog, port, notes, log


def multipart(parts, boundary="----hxnotes-b"):
    out = b""
    for field, name, data in parts:
        out += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{field}\"; filename=\"{name}\"\r\n"
                f"Content-Type: application/octet-stream\r\n\r\n").encode() + data + b"\r\n"
    out += f"--{boundary}--\r\n".encode()
    return out, {"Content-Type": f"multipart/form-data; boundary={boundary}"}


def test_routes_over_http(fresh_prefix, tmp_path):
    prog, port, notes, log = start(tmp_path, fresh_prefix)

    assert http("GET", port, "/api/list").json == []
    cases = [
        ("/api/save", {"name": "日记", "content": "# 第一篇\n正文 secret-text"}, 200, {"name": "日记.md", "ok": True}),
        ("/api/save", {"name": "aux", "content": "x"}, 400, {"error": "笔记名不能使用 Windows 保留名: AUX"}),
        ("/api/save", "not json", 400, {"error": "请求格式错误"}),
        ("/api/rename", {"from": "日记.md", "to": "日记2"}, 200, {"ok": True, "to": "日记2.md"}),
        ("/api/rename", {"from": "a/b", "to": "c"}, 400, {"error": "原笔记名不合法: 笔记名不能包含路径分隔符等非法字符"}),
        ("/api/delete", {"name": "nope"}, 400, {"error": "笔记不存在: nope.md"}),
        ("/api/import/batch", {}, 400, {"error": "缺少 path/paths"}),
        ("/api/import/folder", {"path": " "}, 400, {"error": "请提供 path（源文件夹路径）"}),
        ("/api/import/folder", {"path": "C:/no/such"}, 400, {"error": "路径不存在: C:/no/such"}),
    ]
    for path, body, status, want in cases:
        r = http("POST", port, path, body)
        assert (r.status, r.json) == (status, want), (path, body, r)
    r = http("GET", port, "/api/read?name=%20%E6%97%A5%E8%AE%B02.md%20")
    assert r.status == 200 and r.json["content"] == "# 第一篇\n正文 secret-text" and r.json["name"] == "日记2.md"
    assert http("GET", port, "/api/read").json == {"error": "缺少 name 参数"}
    assert http("GET", port, "/api/read?name=x").status == 404

    r = http("GET", port, "/api/nothing")
    assert (r.status, r.json) == (404, {"error": "接口不存在（v2.6.0 已移除同步能力）"})
    assert r.headers["content-type"] == "application/json; charset=utf-8"
    info = http("GET", port, "/favicon.ico").json
    assert info == {"app": "禾岫笔记", "hint": "v2.0.0 起主交互为 Win32 原生窗口；HTTP 仅作为 AI 控制通道，能力清单见 /api/ai/schema",
                    "noteDir": wine_path(notes), "version": "2.7.0"}
    doc = http("GET", port, "/api/ai/schema").json
    assert list(doc) == ["app", "exe", "port", "version", "desc", "endpoints", "cli"]
    assert doc["port"] == 9600 and len(doc["endpoints"]) == 11 and len(doc["cli"]) == 7
    assert doc["endpoints"][1]["example"] == 'curl.exe "http://127.0.0.1:9600/api/read?name=%E6%97%A5%E8%AE%B0.md"'
    assert doc["endpoints"][2]["example"] == ('curl.exe -X POST -H "Content-Type: application/json" -d '
                                              '"{\\"name\\":\\"日记.md\\",\\"content\\":\\"# 第一篇\\"}" '
                                              'http://127.0.0.1:9600/api/save')
    assert doc["endpoints"][7]["params"] == {}

    for headers in ({"Host": "evil.example"}, {"Origin": "http://evil.example"}):
        r = http("POST", port, "/api/import/folder", {"path": str(tmp_path)}, headers=headers)
        assert r.status == 403, (headers, r)

    body, headers = multipart([
        ("files", "a.md", "上传".encode()),
        ("files", "C:\\x\\Doc.docx", fx.docx([["文档"]])),
        ("files", "b.enex", fx.enex([("E1", "<p>e</p>"), ("E1", "<p>again</p>")])),
        ("files", "g.txt", fx.gbk_text("中文")),
        ("files", ".h.md", b"x"),
        ("files", "a.md", b"dup"),
    ])
    r = http("POST", port, "/api/import/files", body, headers=headers)
    assert r.status == 200, r
    assert r.json == {"imported": 3, "skipped": 4, "details": [
        "a.md → 导入成功", "Doc.md → 导入成功", "E1.md → 导入成功", "E1.md → 已存在，跳过",
        "g.txt → 不是 UTF-8 编码，请先转码为 UTF-8 再导入", ".h.md → 隐藏文件，跳过", "a.md → 已存在，跳过"]}
    assert (notes / "Doc.md").read_text(encoding="utf-8") == "文档"
    body, headers = multipart([("file", "a.md", b"x")])
    r = http("POST", port, "/api/import/files", body, headers=headers)
    assert (r.status, r.json) == (400, {"error": "未收到文件（multipart 字段名须为 files）"})

    # An export writes a file whatever method runs it: a page another site or
    # another port of this machine serves may not run one, not even with a
    # plain GET (an <img> of it). Scripts send no mark; a typed address "none".
    for route in ("/api/export/json", "/api/export/zip"):
        for site in ("same-site", "cross-site"):
            r = http("GET", port, route, headers={"Sec-Fetch-Site": site})
            assert (r.status, r.body) == (403, "拒绝访问：不接受跨站请求\n".encode()), (route, site, r)
    assert not (notes / "export").exists()
    for site in ("none", "same-origin"):
        assert http("GET", port, "/api/export/json", headers={"Sec-Fetch-Site": site}).json["ok"] is True, site
    # Reading stays open to a page on another port of this machine.
    assert http("GET", port, "/api/list", headers={"Sec-Fetch-Site": "same-site"}).status == 200

    z = http("POST", port, "/api/export/zip").json
    assert z["ok"] is True
    with zipfile.ZipFile(notes / "export" / z["path"].split("\\")[-1]) as f:
        assert sorted(f.namelist()) == ["Doc.md", "E1.md", "a.md", "日记2.md"]
    j = http("GET", port, "/api/export/json").json
    assert json.loads((notes / "export" / j["path"].split("\\")[-1]).read_bytes())["format"] == "hexiu-notes-backup"
    assert http("POST", port, "/api/delete", {"name": "a"}).json == {"ok": True}
    assert [n["name"] for n in http("GET", port, "/api/list").json if n["name"] == "a.md"] == []

    prog.stop()
    text = log.read_text(encoding="utf-8", errors="replace")
    assert "禾岫笔记 v2.7.0  笔记目录: " in text
    assert f"HTTP AI 通道: http://127.0.0.1:{port}" in text
    assert "secret-text" not in text and "上传" not in text  # note text never reaches the log


@pytest.mark.parametrize("newest_first", [["x-2.md", "x.md", "x.md.md"], ["x.md", "x.md.md", "x-2.md"]])
def test_markdown_archive_holds_every_note_when_numbered_names_meet(fresh_prefix, tmp_path, newest_first):
    # x.md and x.md.md both give the stem x; the second of them is numbered
    # x-2, the name the third note has of its own.
    prog, port, notes, _ = start(tmp_path, fresh_prefix)
    now = time.time()
    for age, name in enumerate(newest_first):
        assert http("POST", port, "/api/save", {"name": name, "content": f"body of {name}"}).status == 200
        os.utime(notes / name, (now - 60 * (age + 1), now - 60 * (age + 1)))
    r = http("POST", port, "/api/export/zip")
    assert r.status == 200 and r.json["ok"] is True, r
    with zipfile.ZipFile(notes / "export" / r.json["path"].split("\\")[-1]) as z:
        members = {n: z.read(n).decode().split("---\n\n", 1)[1] for n in z.namelist()}
        assert len(z.namelist()) == 3
    want = {"x-2.md": {"x-2.md": "x-2.md", "x.md": "x.md", "x.md.md": "x-3.md"},
            "x.md": {"x.md": "x.md", "x.md.md": "x-2.md", "x-2.md": "x-2-2.md"}}[newest_first[0]]
    assert members == {member: f"body of {note}" for note, member in want.items()}
    prog.stop()


def test_second_batch_run_meanwhile_answers_409(fresh_prefix, tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    for i in range(300):
        (src / f"n{i:03}.md").write_text(f"note {i}")
    prog, port, notes, _ = start(tmp_path, fresh_prefix)
    results = []

    def run():
        results.append(http("POST", port, "/api/import/batch", {"path": wine_path(src)}, timeout=120))

    t = threading.Thread(target=run)
    t.start()
    # Once the first run has written a note it is under way: a second one is refused.
    deadline = time.time() + 60
    while not any(notes.glob("n*.md")) and t.is_alive() and time.time() < deadline:
        time.sleep(0.01)
    second = http("POST", port, "/api/import/batch", {"paths": [wine_path(src)], "force": True}, timeout=120)
    t.join(120)
    assert (second.status, second.json) == (409, {"error": "已有导入任务在进行"})
    first = results[0].json
    assert first["imported"] == 300 and first["failed"] == 0 and first["logPath"]
    assert (notes / "n299.md").read_text() == "note 299"
    prog.stop()


def test_hub_catalogue_reports_notes_runnable(fresh_prefix, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    port = free_port()
    start_program(DIST / "hxbox.exe", ["-data", wine_path(data), "-port", port], env=fresh_prefix, port=port)
    notes = http("GET", port, "/api/tools").json["tools"]["notes"]
    assert notes["available"] is True and notes["availability"] == "可运行", notes
