"""The Markdown exporter hxexport.exe under Wine: its control channel over
real HTTP, its `ai` commands, the clipboard read back, its window and the
hub's catalogue row. Microsoft Edge cannot run under Wine: a test-only fake
msedge.exe stands where the lookup finds it in the prefix; it logs its
arguments, writes an output, prints a height, or fails."""
import json
import re
import shutil
import struct
import time
from pathlib import Path

import pytest

import conftest
from conftest import (DIST, TESTBIN, find_window, free_port, http, prefix_dirs, run_ai, run_exe, screenshot,
                      start_program, wine_path, wininfo)

HXEXPORT = DIST / "tools" / "hxexport.exe"
CASES = json.loads((Path(__file__).resolve().parents[2] / "cmd" / "hxexport" / "tests" / "md_cases.json")
                   .read_text(encoding="utf-8"))
NO_EDGE = "未找到 Microsoft Edge（本工具使用系统自带 Edge 渲染 PDF/长图）"
CUT = "内容超过 16000px，长图已在底部截断"


class Edge:
    """The fake Edge in the prefix's Program Files (x86)."""

    def __init__(self, env):
        self.dir = Path(env["WINEPREFIX"]) / "drive_c" / "Program Files (x86)" / "Microsoft" / "Edge" / "Application"
        self.win = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe"

    def install(self, **settings):
        self.dir.mkdir(parents=True, exist_ok=True)
        shutil.copy(TESTBIN / "fake-msedge.exe", self.dir / "msedge.exe")
        self.set(**settings)
        (self.dir / "msedge-log.txt").unlink(missing_ok=True)

    def set(self, **settings):
        (self.dir / "fake-edge.env").write_text("".join(f"{k}={v}\n" for k, v in settings.items()))

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def runs(self):
        log = self.dir / "msedge-log.txt"
        return [json.loads(l) for l in log.read_text(encoding="utf-8").splitlines()] if log.exists() else []


@pytest.fixture(scope="module")
def box(fresh_prefix):
    dirs = prefix_dirs(fresh_prefix)
    # The prefix's Downloads points at the real home; give it a folder of its own.
    downloads = dirs["home"] / "Downloads"
    if downloads.is_symlink():
        downloads.unlink()
    downloads.mkdir(exist_ok=True)
    return fresh_prefix


@pytest.fixture
def edge(box):
    e = Edge(box)
    e.install(FAKE_EDGE_HEIGHT=1234)
    yield e
    e.remove()


@pytest.fixture(scope="module")
def channel(box):
    port = free_port()
    prog = start_program(HXEXPORT, ["-port", f" {port} ", "-log", wine_path(Path(box["WINEPREFIX"]) / "x.log")],
                         env=box, port=port)
    conftest._started.remove(prog)
    yield port
    prog.stop()


def temp_pages(env):
    temp = prefix_dirs(env)["home"] / "Temp"  # Wine's %TEMP%
    return sorted(p.name for p in temp.glob("hxexport-*.html")) if temp.exists() else []


def recent_file(env):
    return prefix_dirs(env)["appdata"] / "HexiuExport" / "recent.json"


# ---- control channel ----

def test_information_route_answers_every_other_path(channel):
    want = ('{"app":"禾岫导出","hint":"v2.0.0 起主交互为 Win32 原生窗口；HTTP 仅作为 AI 控制通道，能力清单见 '
            '/api/ai/schema","version":"2.0.0"}\n').encode()
    for method, path in [("GET", "/"), ("POST", "/api/nothing"), ("GET", "/api/open/"), ("DELETE", "/x/y")]:
        r = http(method, channel, path)
        assert (r.status, r.body) == (200, want), path
        assert r.headers["content-type"] == "application/json; charset=utf-8"


def test_schema_names_the_real_port_and_the_default_in_examples(channel):
    r = http("GET", channel, "/api/ai/schema")
    assert r.status == 200 and r.body.endswith(b"\n") and b"\n" not in r.body[:-1]
    doc = json.loads(r.body)
    assert list(doc) == ["app", "exe", "port", "version", "desc", "endpoints", "cli"]
    assert (doc["app"], doc["exe"], doc["port"], doc["version"]) == ("禾岫导出", "hxexport", channel, "2.0.0")
    assert [(e["method"], e["path"]) for e in doc["endpoints"]] == [
        ("POST", "/api/open"), ("POST", "/api/preview"), ("POST", "/api/render"), ("GET", "/api/recent"),
        ("GET", "/api/edge"), ("GET", "/api/ai/schema")]
    for e in doc["endpoints"]:
        assert list(e) == ["method", "path", "desc", "params", "example"]
        assert "http://127.0.0.1:9500" + e["path"] in e["example"]
    render = doc["endpoints"][2]
    assert list(render["params"]) == ["dir", "md", "mode", "name"]
    assert render["example"] == ('curl.exe -X POST -H "Content-Type: application/json" -d '
                                 '"{\\"md\\":\\"# 标题\\",\\"mode\\":\\"html\\",\\"dir\\":\\"D:/out\\",\\"name\\":\\"a\\"}" '
                                 'http://127.0.0.1:9500/api/render')
    assert doc["endpoints"][3]["params"] == {}
    assert [c["cmd"] for c in doc["cli"]] == ["hxexport ai html --in a.md --out a.html",
                                             "hxexport ai pdf --in a.md --out a.pdf",
                                             "hxexport ai png --in a.md --out a.png", "hxexport ai clip --in a.md"]


def test_preview_runs_the_case_table(channel):
    for c in CASES["md"]:
        r = http("POST", channel, "/api/preview", {"md": c["md"], "base": f"  {c['base']} "})
        assert r.status == 200, c["name"]
        page = r.json["html"]
        assert page.startswith('<!DOCTYPE html><html lang="zh-CN"><head><meta charset="utf-8"><title>预览</title><style>\n')
        assert page.endswith('\n</style></head><body><article class="doc">' + c["html"] + "</article></body></html>"), c["name"]
    # <, > and & go out escaped in the reply.
    assert b"\\u003c!DOCTYPE html\\u003e" in http("POST", channel, "/api/preview", {"md": ""}).body


def test_bodies_above_a_mebibyte_are_read_and_bad_ones_refused(channel):
    big = "段落文字 " * 300000  # about 3.9 MB
    r = http("POST", channel, "/api/preview", {"MD": big}, timeout=60)
    assert r.status == 200 and big.strip() in r.json["html"]
    for body in ["", "{", '{"md": 5}', "[1]"]:
        r = http("POST", channel, "/api/preview", body)
        assert (r.status, r.json) == (400, {"error": "请求格式错误"}), body


def test_foreign_host_and_origin_are_refused(channel):
    assert http("GET", channel, "/api/edge", headers={"Host": "evil.example:80"}).status == 403
    assert http("POST", channel, "/api/preview", {"md": "x"}, headers={"Origin": "http://evil.example"}).status == 403
    assert http("GET", channel, "/api/edge", headers={"Host": f"localhost:{channel}"}).status == 200


def test_open_checks_the_file_and_keeps_a_recent_list(channel, box, tmp_path):
    recent = recent_file(box)
    recent.unlink(missing_ok=True)
    assert http("GET", channel, "/api/recent").body == b'{"recent":null}\n'
    docs = tmp_path / "文档 a"
    docs.mkdir()
    (docs / "A.MD").write_bytes("# 标题\n".encode() + b"\xff")
    for name in ["x.mdx", "noext", "dir.md/x"]:
        r = http("POST", channel, "/api/open", {"path": wine_path(docs / name)})
        assert r.json == {"error": "仅支持 .md / .markdown / .txt 文件"}, name
    r = http("POST", channel, "/api/open", {"path": wine_path(docs / "missing.md")})
    assert r.status == 400 and r.json["error"].startswith("无法读取文件: ")
    big = docs / "big.txt"
    big.write_bytes(b"a" * (10 * 1024 * 1024 + 1))
    assert http("POST", channel, "/api/open", {"path": wine_path(big)}).json == {"error": "文件超过 10MB"}
    big.write_bytes(b"a" * (10 * 1024 * 1024))
    assert http("POST", channel, "/api/open", {"path": wine_path(big)}).status == 200

    path = " " + wine_path(docs / "A.MD") + " "
    r = http("POST", channel, "/api/open", {"PATH": path})
    assert r.status == 200
    assert r.json == {"base": "file:///" + wine_path(docs).replace("\\", "/").replace(" ", "%20").replace(
        "文档", "%E6%96%87%E6%A1%A3"), "dir": wine_path(docs), "md": "# 标题\n\ufffd", "name": "A.MD"}
    http("POST", channel, "/api/open", {"path": path})
    lower = wine_path(docs / "a.md")
    (docs / "a.md").write_text("x")
    http("POST", channel, "/api/open", {"path": lower})
    assert http("GET", channel, "/api/recent").json == {"recent": [lower, path.strip(), wine_path(big)]}
    text = recent.read_text(encoding="utf-8")
    assert text.startswith("[\n  ") and not text.endswith("\n")

    # Twelve at most, the oldest dropped.
    for i in range(13):
        f = docs / f"n{i}.md"
        f.write_text("x")
        http("POST", channel, "/api/open", {"path": wine_path(f)})
    got = http("GET", channel, "/api/recent").json["recent"]
    assert got == [wine_path(docs / f"n{i}.md") for i in range(12, 0, -1)]

    # A malformed list reads as none and is kept aside before the next write.
    recent.write_text("[oops")
    assert http("GET", channel, "/api/recent").json == {"recent": None}
    http("POST", channel, "/api/open", {"path": lower})
    assert (recent.parent / "recent.json.bad").read_text() == "[oops"
    assert http("GET", channel, "/api/recent").json == {"recent": [lower]}
    recent.write_text("[]")
    assert http("GET", channel, "/api/recent").json == {"recent": []}


def test_render_checks_its_input(channel, box, tmp_path):
    missing = wine_path(tmp_path / "nope")
    cases = [
        ("", 400, "请求格式错误"),
        ({"md": " \n ", "mode": "html"}, 400, "内容为空"),
        ({"md": "x", "mode": "html", "dir": missing}, 400, "输出目录不存在: " + missing),
        ({"md": "x", "mode": "wx", "dir": " " + missing}, 400, "输出目录不存在: " + missing),
        ({"md": "x", "mode": "PDF", "dir": wine_path(tmp_path)}, 400, "未知导出模式: PDF"),
    ]
    for body, status, msg in cases:
        r = http("POST", channel, "/api/render", body)
        assert (r.status, r.json) == (status, {"error": msg}), body
    assert list(tmp_path.iterdir()) == []


def test_render_html_names_and_escapes(channel, box, tmp_path):
    out = tmp_path / "out dir"
    out.mkdir()
    (out / "img").mkdir()
    for name, file in [("", "导出文档.html"), ("a/b:c.", "a_b_c.html"), ("x" * 100, "x" * 80 + ".html"),
                       ("CON", "_CON.html"), ("</title><script>", "__title__script_.html")]:
        r = http("POST", channel, "/api/render", {"md": "# T\n![i](img\\p.png)", "mode": "html",
                                                   "dir": wine_path(out), "name": name})
        assert r.status == 200, name
        assert r.json == {"path": wine_path(out / file)}
        page = (out / file).read_text(encoding="utf-8")
        assert '<img src="file:///' + wine_path(out).replace("\\", "/").replace(" ", "%20") + '/img/p.png" alt="i">' in page
    page = (out / "__title__script_.html").read_text(encoding="utf-8")
    assert "<title>__title__script_</title>" in page
    # The default folder is the user's Downloads, and relative images stay relative there.
    r = http("POST", channel, "/api/render", {"md": "![i](p.png)", "mode": "html"})
    downloads = prefix_dirs(box)["home"] / "Downloads"
    assert r.json == {"path": "C:\\users\\" + downloads.parent.name + "\\Downloads\\导出文档.html"}
    assert '<img src="p.png" alt="i">' in (downloads / "导出文档.html").read_text(encoding="utf-8")


def test_render_pdf_and_png_through_edge(channel, box, edge, tmp_path):
    assert http("GET", channel, "/api/edge").json == {"found": True, "path": edge.win}
    out = tmp_path / "o"
    out.mkdir()
    r = http("POST", channel, "/api/render", {"md": "# 标题\n正文", "mode": "pdf", "dir": wine_path(out), "name": "r"})
    assert (r.status, r.json) == (200, {"path": wine_path(out / "r.pdf")})
    pdf = (out / "r.pdf").read_text(encoding="utf-8")
    assert pdf.startswith("%PDF-1.4\n<!DOCTYPE html>") and "<title>r</title>" in pdf and "<h1>标题</h1>" in pdf
    (run,) = edge.runs()
    assert run[:4] == ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-extensions"]
    assert re.fullmatch(r"--user-data-dir=C:\\users\\[^\\]+\\Temp\\hxexport-edge-profile", run[4]), run
    assert run[5:7] == ["--print-to-pdf=" + wine_path(out / "r.pdf"), "--no-pdf-header-footer"]
    assert re.fullmatch(r"file:///C:/users/[^/]+/Temp/hxexport-\d+\.html", run[7]), run
    assert temp_pages(box) == []

    edge.set(FAKE_EDGE_HEIGHT=20000)
    r = http("POST", channel, "/api/render", {"md": "长" * 10, "mode": "png", "dir": wine_path(out), "name": "p"})
    assert (r.status, r.json) == (200, {"height": 16000, "path": wine_path(out / "p.png"), "warning": CUT})
    assert struct.unpack(">II", (out / "p.png").read_bytes()[16:24]) == (800, 16000)
    measure, shot = edge.runs()[1:]
    assert measure[5] == "--dump-dom"
    assert re.fullmatch(r"file:///C:/users/[^/]+/Temp/hxexport-m-\d+\.html", measure[6]), measure
    assert shot[5:8] == ["--window-size=800,16000", "--hide-scrollbars", "--screenshot=" + wine_path(out / "p.png")]
    assert re.fullmatch(r"file:///C:/users/[^/]+/Temp/hxexport-\d+\.html", shot[8]), shot

    edge.set(FAKE_EDGE_HEIGHT=900)
    r = http("POST", channel, "/api/render", {"md": "短", "mode": "png", "dir": wine_path(out), "name": "p"})
    assert r.json == {"height": 900, "path": wine_path(out / "p.png")}

    for settings, msg in [({"FAKE_EDGE_HEIGHT": 150}, "页面高度异常"), ({"FAKE_EDGE_MODE": "fail"}, "Edge 测高失败: exit status 3")]:
        edge.set(**settings)
        (out / "p.png").unlink(missing_ok=True)
        r = http("POST", channel, "/api/render", {"md": "x", "mode": "png", "dir": wine_path(out), "name": "p"})
        assert (r.status, r.json) == (500, {"error": msg})
        assert not (out / "p.png").exists()
    edge.set(FAKE_EDGE_MODE="fail")
    r = http("POST", channel, "/api/render", {"md": "x", "mode": "pdf", "dir": wine_path(out), "name": "r"})
    assert (r.status, r.json) == (500, {"error": "Edge 退出异常: exit status 3"})
    assert not (out / "r.pdf").exists()
    assert temp_pages(box) == []

    edge.remove()
    assert http("GET", channel, "/api/edge").json == {"found": False}
    r = http("POST", channel, "/api/render", {"md": "x", "mode": "pdf", "dir": wine_path(out)})
    assert (r.status, r.json) == (500, {"error": NO_EDGE})
    assert sorted(p.name for p in out.iterdir()) == []
    assert temp_pages(box) == []


def test_a_render_longer_than_the_read_timeout_is_not_cut(channel, edge, tmp_path):
    # The server's read time-out is 15 s; a render runs as long as Edge takes.
    edge.set(FAKE_EDGE_DELAY_MS=17000)
    t0 = time.time()
    r = http("POST", channel, "/api/render", {"md": "x", "mode": "pdf", "dir": wine_path(tmp_path), "name": "slow"},
             timeout=60)
    assert (r.status, r.json) == (200, {"path": wine_path(tmp_path / "slow.pdf")})
    assert time.time() - t0 > 16


# ---- machine commands ----

def ai(env, *args, cwd=None):
    r = run_ai(HXEXPORT, *args, env=env, cwd=cwd)
    return r.rc, json.loads(r.out)


def test_ai_words_and_flags(box, tmp_path):
    md = tmp_path / "a.b.md"
    md.write_text("# 标题 <x>")
    src = wine_path(md)
    cases = [
        ((), "缺少子命令，可用: html / pdf / png / clip"),
        (("schema",), "schema 需要 --in 输入 MD 路径与 --out 输出路径"),
        (("html", "--in", src), "html 需要 --in 输入 MD 路径与 --out 输出路径"),
        (("html", "--in=" + src, "--out", "o.html"), "html 需要 --in 输入 MD 路径与 --out 输出路径"),
        (("clip",), "clip 需要 --in 输入 MD 路径"),
        (("Html", "--in", src, "--out", "x"), "未知子命令: Html（可用: html / pdf / png / clip）"),
        (("CLIP", "--in", src, "--out", "x"), "未知子命令: CLIP（可用: html / pdf / png / clip）"),
    ]
    for args, msg in cases:
        assert ai(box, *args) == (1, {"error": msg, "ok": False}), args
    rc, out = ai(box, "nope", "--in", wine_path(tmp_path / "missing.md"), "--out", "x")
    assert rc == 1 and out["error"].startswith("无法读取输入文件: ")

    rc, out = ai(box, "html", "--in", src, "--out", wine_path(tmp_path / "a.html"))
    assert rc == 0
    page = (tmp_path / "a.html").read_bytes()
    assert out == {"bytes": len(page), "in": src, "mode": "html", "ok": True, "out": wine_path(tmp_path / "a.html")}
    assert b"<title>a.b</title>" in page and b"<h1>\xe6\xa0\x87\xe9\xa2\x98 &lt;x&gt;</h1>" in page
    # --out as the last word takes the value "true".
    rc, out = ai(box, "html", "--in", src, "--out", cwd=tmp_path)
    assert rc == 0 and out["out"] == "true" and (tmp_path / "true").exists()
    raw = run_ai(HXEXPORT, "html", "--in", src, "--out", wine_path(tmp_path / "b.html"), env=box).out
    assert raw.startswith('{\n  "bytes": ') and raw.endswith("}\n")


def test_ai_pdf_and_png_through_edge(box, edge, tmp_path):
    md = tmp_path / "doc.md"
    md.write_text("# 文档\n\n![x](img/a.png)")
    src = wine_path(md)
    rc, out = ai(box, "pdf", "--in", src, "--out", wine_path(tmp_path / "d.pdf"))
    assert rc == 0 and out == {"bytes": (tmp_path / "d.pdf").stat().st_size, "in": src, "mode": "pdf", "ok": True,
                               "out": wine_path(tmp_path / "d.pdf")}
    pdf = (tmp_path / "d.pdf").read_text(encoding="utf-8")
    assert "<title>doc</title>" in pdf
    assert '<img src="file:///' + wine_path(tmp_path).replace("\\", "/") + '/img/a.png" alt="x">' in pdf
    (run,) = edge.runs()
    assert re.fullmatch(r"file:///C:/users/[^/]+/Temp/hxexport-ai-\d+\.html", run[7]), run

    rc, out = ai(box, "png", "--in", src, "--out", wine_path(tmp_path / "d.png"))
    assert rc == 0 and out == {"bytes": (tmp_path / "d.png").stat().st_size, "height": 1234, "in": src, "mode": "png",
                               "ok": True, "out": wine_path(tmp_path / "d.png")}
    assert re.fullmatch(r"file:///C:/users/[^/]+/Temp/hxexport-ai-m-\d+\.html", edge.runs()[1][6])

    edge.set(FAKE_EDGE_HEIGHT=30000)
    rc, out = ai(box, "png", "--in", src, "--out", wine_path(tmp_path / "d.png"))
    assert (rc, out) == (0, {"in": src, "mode": "png", "ok": True, "out": wine_path(tmp_path / "d.png"), "warning": CUT})
    edge.set(FAKE_EDGE_MODE="nofile")
    rc, out = ai(box, "pdf", "--in", src, "--out", wine_path(tmp_path / "e.pdf"))
    assert (rc, out) == (1, {"error": "PDF 渲染失败: Edge 退出异常: 未生成输出文件", "ok": False})
    edge.set(FAKE_EDGE_HEIGHT="none")
    rc, out = ai(box, "png", "--in", src, "--out", wine_path(tmp_path / "e.png"))
    assert (rc, out) == (1, {"error": "长图渲染失败: 无法获取页面高度", "ok": False})
    assert not (tmp_path / "e.pdf").exists() and not (tmp_path / "e.png").exists()
    assert temp_pages(box) == []
    edge.remove()
    rc, out = ai(box, "pdf", "--in", src, "--out", wine_path(tmp_path / "e.pdf"))
    assert (rc, out) == (1, {"error": "PDF 渲染失败: " + NO_EDGE, "ok": False})


def test_ai_clip_places_html_format_and_unicode_text(box, tmp_path):
    md = tmp_path / "c.md"
    md.write_text("中文 **粗体**\n\n- [x] 完成", encoding="utf-8")
    rc, out = ai(box, "clip", "--in", wine_path(md), "--out", wine_path(tmp_path / "ignored"))
    assert (rc, out) == (0, {"copied": True, "in": wine_path(md), "mode": "clip",
                             "note": "已按公众号排版写入剪贴板，可直接 Ctrl+V", "ok": True})
    assert not (tmp_path / "ignored").exists()
    got = tmp_path / "clip"
    got.mkdir()
    assert run_exe(TESTBIN / "clipread.exe", wine_path(got), env=box).rc == 0
    html = (got / "text.bin").read_bytes()
    assert html.startswith(b"<div style=\"font-family:'Microsoft YaHei',sans-serif;font-size:15px;color:#26282e;\">")
    assert html.endswith(b"</div>")
    assert "<p style=\"margin:10px 0;font-size:15px;line-height:1.85;letter-spacing:.3px;\">中文 <strong".encode() in html
    assert "<span style=\"color:#999;\">☑ 完成</span>".encode() in html
    cf = (got / "html.bin").read_bytes().rstrip(b"\0")
    n = len(html)
    assert cf[:105] == (b"Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:%010d\r\nStartFragment:0000000139\r\n"
                        b"EndFragment:%010d\r\n" % (105 + n + 68, 139 + n))
    assert cf[105:139] == b"<html><body>\r\n<!--StartFragment-->"
    assert cf[139:139 + n] == html
    assert cf[139 + n:] == b"<!--EndFragment-->\r\n</body></html>"


def test_render_wx_copies_too(channel, box, tmp_path):
    r = http("POST", channel, "/api/render", {"md": "x", "mode": "wx", "dir": wine_path(tmp_path)})
    assert (r.status, r.json) == (200, {"copied": True})
    got = tmp_path / "clip"
    got.mkdir()
    assert run_exe(TESTBIN / "clipread.exe", wine_path(got), env=box).rc == 0
    assert (got / "text.bin").read_text(encoding="utf-8").endswith("x</p>\n</div>")
