"""The clipboard history hxclip.exe under Wine: copies made by another
program land as entries with their timing, kinds and log lines; the control
channel's routes answer byte-exact; the `ai` command reads the files with no
instance running; one instance, its popup toggled by Ctrl+Alt+V and the tray.
One instance runs for the module, from a copy in a folder of its own (its log
goes beside the executable)."""
import json
import re
import shutil
import struct
import time

import pytest

import conftest
from clipfix import (CF_DIB, CF_HDROP, CF_UNICODETEXT, Clip, dib32_pixels, dib_bytes, drop_bytes, drop_paths, entry,
                     history_text, pixels, png_bytes, units)
from conftest import (DIST, find_window, free_port, http, prefix_dirs, run_ai, run_exe, screenshot, start_program,
                      wait_until, wine_path, wininfo)

HXCLIP = DIST / "tools" / "hxclip.exe"
WM_APP, WM_USER, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_CLOSE = 0x8000, 0x400, 0x202, 0x203, 0x10
CAPTURE_LINE = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (\[捕获.*|\[固化.*)$")


@pytest.fixture(scope="module")
def clip(fresh_prefix, tmp_path_factory):
    folder = tmp_path_factory.mktemp("clip")
    exe = folder / "hxclip.exe"
    shutil.copy(HXCLIP, exe)
    data = folder / "data"
    port = free_port()
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    prog = start_program(exe, ["-hidden", "-dir", wine_path(data), "-port", port], env=env, port=port)
    conftest._started.remove(prog)
    c = Clip(env, folder)
    c.prog, c.exe, c.data, c.port, c.log = prog, exe, data, port, folder / "hx-clip.log"
    yield c
    prog.stop()


def entries(c, q="", kind=""):
    r = http("GET", c.port, f"/api/entries?q={q}&kind={kind}")
    assert r.status == 200, r
    return r.json


def capture_lines(c):
    text = c.log.read_text(encoding="utf-8") if c.log.exists() else ""
    return [m.group(1) for m in map(CAPTURE_LINE.match, text.splitlines()) if m]


def copy_and_wait(c, items, count_after, timeout=6.0):
    """Puts the items on the clipboard and waits for the list to reach the count."""
    t0 = time.time()
    c.put(items)
    got = wait_until(lambda: len(entries(c)) == count_after and entries(c), timeout)
    return got, time.time() - t0


def test_copies_land_as_entries(clip):
    c = clip
    assert wait_until(lambda: c.log.exists() and "AI 控制通道" in c.log.read_text(encoding="utf-8"))
    head = c.log.read_text(encoding="utf-8").splitlines()[0]
    assert re.fullmatch(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d 禾岫剪贴板 v2\.2\.5  数据目录: .*data", head), head

    # Text: taken as copied (blanks kept), counted in code points, not sooner than the settle time.
    t0 = time.time()
    c.put([(CF_UNICODETEXT, units("  你好 world \n"))])
    time.sleep(0.3)
    assert entries(c) == []
    got = wait_until(lambda: entries(c), 5)
    assert time.time() - t0 >= 0.5
    assert [(e["kind"], e["text"], e["size"]) for e in got] == [("text", "  你好 world \n", 12)]

    # Blank text and content marked as kept out of history leave no entry.
    for items in ([(CF_UNICODETEXT, units(" \r\n\t "))],
                  [("ExcludeClipboardContentFromMonitorProcessing", b""), (CF_UNICODETEXT, units("pw-1"))],
                  [("Clipboard Viewer Ignore", b""), (CF_UNICODETEXT, units("pw-2"))],
                  [("CanIncludeInClipboardHistory", struct.pack("<I", 0)), (CF_UNICODETEXT, units("pw-3"))],
                  [("ExcludeClipboardContentFromMonitorProcessing", b""), (CF_DIB, dib_bytes(pixels(3, 2)))]):
        c.put(items)
        time.sleep(1.2)
        assert len(entries(c)) == 1, items
    # The excluded bitmap was not rewritten either: it waited past the retry untouched.
    time.sleep(2.0)
    assert len(entries(c)) == 1
    assert "PNG" not in c.formats()

    # Files beside text, as a file manager offers them, are a file list.
    got, _ = copy_and_wait(c, [(CF_HDROP, drop_bytes([r"C:\Abc\1.txt", r"D:\文件 夹\b.png"])),
                               (CF_UNICODETEXT, units("C:\\Abc\\1.txt"))], 2)
    assert got[0]["kind"] == "files" and got[0]["files"] == [r"C:\Abc\1.txt", r"D:\文件 夹\b.png"]
    assert "size" not in got[0]

    # A working PNG with a working bitmap: one image, the clipboard left as it is.
    rows = pixels(7, 5)
    png = png_bytes(rows)
    got, _ = copy_and_wait(c, [("PNG", png), (CF_DIB, dib_bytes(rows))], 3)
    img = got[0]
    assert (img["kind"], img["w"], img["h"], img["size"]) == ("image", 7, 5, len(png))
    assert re.fullmatch(r"[0-9a-f]{8}\.png", img["image"]) and img["image"] != img["id"] + ".png"
    assert (c.data / "images" / img["image"]).read_bytes() == png
    assert c.get("PNG") == png

    # A bitmap alone: nothing at first, captured on the retry 2.5 s later and
    # the clipboard rewritten with a PNG beside a bitmap.
    rows2 = pixels(9, 4)
    t0 = time.time()
    c.put([(CF_DIB, dib_bytes(rows2))])
    time.sleep(2.2)
    assert len(entries(c)) == 3
    got = wait_until(lambda: len(entries(c)) == 4 and entries(c), 6)
    assert got and time.time() - t0 >= 3.0
    shot = got[0]
    assert (shot["kind"], shot["w"], shot["h"]) == ("image", 9, 4)
    stored = (c.data / "images" / shot["image"]).read_bytes()
    assert wait_until(lambda: c.get("PNG") == stored, 3)
    w, h, back = dib32_pixels(c.get(CF_DIB))
    assert (w, h) == (9, 4) and [[px[:3] for px in row] for row in back] == rows2
    # The rewrite itself is not captured again.
    time.sleep(1.5)
    assert len(entries(c)) == 4

    assert capture_lines(c) == [
        "[捕获文本] 12 字符",
        "[捕获文件] 2 个",
        f"[捕获图片] 7x5（{len(png) // 1024} KB）",
        f"[捕获图片] 9x4（{len(stored) // 1024} KB）",
        "[固化剪贴板] PNG+DIB 实数据（补写缺失的 PNG 格式）",
    ]


def test_copy_back_reaches_the_clipboard(clip):
    c = clip
    listed = entries(c)
    by_kind = {e["kind"]: e for e in reversed(listed)}
    lines_before = capture_lines(c)

    assert http("POST", c.port, "/api/copy", {"id": by_kind["text"]["id"]}).text == '{"ok":true}\n'
    assert c.get(CF_UNICODETEXT) == units("  你好 world \n")
    # A renewed duplicate: the same entry moves to the front with a new time, no log line.
    got = wait_until(lambda: entries(c)[0]["id"] == by_kind["text"]["id"] and entries(c), 5)
    assert got and got[0]["at"] >= by_kind["text"]["at"] and len(got) == len(listed)

    assert http("POST", c.port, "/api/copy", {"id": by_kind["files"]["id"]}).status == 200
    assert drop_paths(c.get(CF_HDROP)) == by_kind["files"]["files"]
    assert wait_until(lambda: entries(c)[0]["id"] == by_kind["files"]["id"], 5)
    assert capture_lines(c) == lines_before

    # An image goes back as a bitmap only; the watcher later takes it as a new image.
    img = next(e for e in listed if e["kind"] == "image" and e["w"] == 7)
    assert http("POST", c.port, "/api/copy", {"id": img["id"]}).status == 200
    fmts = c.formats()
    assert CF_DIB in fmts and "PNG" not in fmts
    w, h, back = dib32_pixels(c.get(CF_DIB))
    assert (w, h) == (7, 5) and [[px for px in row] for row in back] == [[(*p, 255) for p in r] for r in pixels(7, 5)]
    assert wait_until(lambda: len(entries(c)) == len(listed) + 1, 8)


def test_routes_answer_exactly(clip):
    c = clip
    texts = [
        ("GET", "/api/copy", None, 405, "仅支持 POST\n"),
        ("PUT", "/api/pin", "{}", 405, "仅支持 POST\n"),
        ("GET", "/api/delete", None, 405, "仅支持 POST\n"),
        ("GET", "/api/clear", None, 405, "仅支持 POST\n"),
        ("POST", "/api/copy", "", 400, "参数错误\n"),
        ("POST", "/api/copy", '{"id": 5}', 400, "参数错误\n"),
        ("POST", "/api/pin", '{"id": "x", "pin": "yes"}', 400, "参数错误\n"),
        ("POST", "/api/copy", '{"id": "nope"}', 404, "条目不存在\n"),
        ("POST", "/api/clear", "[", 400, '参数错误：请在请求体提交 {"confirm": true}\n'),
        ("POST", "/api/clear", "{}", 400, "清空操作不可恢复（置顶条目与图片一并删除），请显式传 confirm=true 确认\n"),
        ("GET", "/api/image?name=../history.json", None, 404, "404 page not found\n"),
        ("GET", "/api/image?name=..%5Chistory.json", None, 404, "404 page not found\n"),
        ("GET", "/api/image?name=C:%5CWindows%5Cwin.ini", None, 404, "404 page not found\n"),
        ("GET", "/api/image?name=00000000.png", None, 404, "404 page not found\n"),
        ("GET", "/nothing", None, 404, "404 page not found\n"),
    ]
    for method, path, body, status, text in texts:
        r = http(method, c.port, path, body, headers={"Content-Type": "application/json"} if body else None)
        assert (r.status, r.text) == (status, text), (method, path, r)
        assert r.headers["content-type"] == "text/plain; charset=utf-8"
        assert r.headers["x-content-type-options"] == "nosniff"

    page = http("GET", c.port, "/")
    assert page.status == 200 and page.headers["content-type"] == "text/html; charset=utf-8"
    assert "<title>禾岫剪贴板</title>" in page.text
    moved = http("GET", c.port, "/index.html")
    assert moved.status == 301 and moved.headers["location"] == "./"

    all_ = entries(c)
    assert [e["kind"] for e in entries(c, kind="image")] == [e["kind"] for e in all_ if e["kind"] == "image"]
    assert entries(c, kind="unknown") == []
    r = http("GET", c.port, "/api/entries?kind=all&q=")
    assert r.headers["content-type"] == "application/json; charset=utf-8" and r.body.endswith(b"]\n")
    # Search ignores case and never finds images, not even by their file name.
    assert [e["kind"] for e in entries(c, q="ABC")] == ["files"]
    assert [e["kind"] for e in entries(c, q="%E4%BD%A0%E5%A5%BD%20WORLD")] == ["text"]
    name = next(e for e in all_ if e["kind"] == "image")["image"]
    assert entries(c, q=name[:8]) == []
    img = http("GET", c.port, f"/api/image?name={name}")
    assert img.status == 200 and img.headers["content-type"] == "image/png"
    assert img.body == (c.data / "images" / name).read_bytes()

    # Pin with only an id unpins; pinned entries come first.
    last = all_[-1]
    assert http("POST", c.port, "/api/pin", {"id": last["id"], "pin": True}).text == '{"ok":true}\n'
    assert entries(c)[0]["id"] == last["id"] and entries(c)[0]["pinned"] is True
    assert http("POST", c.port, "/api/pin", {"id": last["id"]}).status == 200
    assert entries(c)[0]["id"] != last["id"]
    assert http("POST", c.port, "/api/pin", {"id": "unknown"}).text == '{"ok":true}\n'

    doc = http("GET", c.port, "/api/ai/schema").json
    assert list(doc) == ["app", "cli", "desc", "endpoints", "exe", "port", "version"]
    assert (doc["app"], doc["exe"], doc["port"], doc["version"]) == ("禾岫剪贴板", "hxclip.exe", c.port, "2.2.5")
    assert [(e["method"], e["path"]) for e in doc["endpoints"]] == [
        ("GET", "/api/entries"), ("POST", "/api/copy"), ("POST", "/api/pin"), ("POST", "/api/delete"),
        ("POST", "/api/clear"), ("GET", "/api/image"), ("GET", "/api/ai/schema")]
    assert all(list(e) == ["desc", "example", "method", "params", "path"] for e in doc["endpoints"])
    base = f"http://127.0.0.1:{c.port}"
    assert doc["endpoints"][1]["example"] == \
        f'curl.exe -X POST {base}/api/copy -H "Content-Type: application/json" -d "{{\\"id\\":\\"xxx\\"}}"'
    assert doc["endpoints"][0]["example"] == f'curl.exe "{base}/api/entries?kind=text"'
    assert doc["endpoints"][6]["params"] == {}
    assert [x["cmd"] for x in doc["cli"]][0] == "ai list [--type text|image|files] [--limit N] [--dir 目录]"


def test_ai_reads_the_files_beside_the_instance(clip):
    c = clip
    listed = entries(c)
    r = run_ai(c.exe, "list", "--dir", wine_path(c.data), env=c.env)
    assert r.rc == 0, r
    assert [(x["index"], x["id"]) for x in r.json] == [(i + 1, e["id"]) for i, e in enumerate(listed)]
    # The popup window lists the same count in its title.
    assert find_window("HexiuClipMain", f"禾岫剪贴板 · {len(listed)} 条", env=c.env, timeout=5)


def test_delete_and_clear(clip):
    c = clip
    listed = entries(c)
    img = next(e for e in listed if e["kind"] == "image")
    assert http("POST", c.port, "/api/delete", {"id": img["id"]}).text == '{"ok":true}\n'
    assert not (c.data / "images" / img["image"]).exists()
    assert http("POST", c.port, "/api/delete", {"id": "gone"}).status == 200
    assert http("POST", c.port, "/api/pin", {"id": listed[-1]["id"], "pin": True}).status == 200
    n = len(listed) - 1
    r = http("POST", c.port, "/api/clear", {"confirm": True})
    assert r.text == json.dumps({"cleared": n, "msg": f"已清空 {n} 条历史记录（不可恢复）", "ok": True},
                                ensure_ascii=False, separators=(",", ":")) + "\n"
    assert entries(c) == [] and (c.data / "history.json").read_text() == "null"
    assert list((c.data / "images").iterdir()) == []


def test_second_start_shows_the_window_and_keys_toggle_it(clip, artifacts_dir):
    c = clip
    log_before = c.log.read_text(encoding="utf-8")
    assert find_window("HexiuClipMain", env=c.env, visible=False)
    r = run_exe(c.exe, env=c.env, timeout=30)
    assert r.rc == 0 and "已有剪贴板实例在运行，退出本次启动" in r.err
    assert find_window("HexiuClipMain", env=c.env, visible=True, timeout=10)
    assert c.log.read_text(encoding="utf-8") == log_before

    def visible():
        return find_window("HexiuClipMain", env=c.env, timeout=0)["visible"]

    # Ctrl+Alt+V hides and shows it; so does each click on the tray icon.
    c.hotkey()
    assert wait_until(lambda: not visible(), 5)
    c.hotkey()
    assert wait_until(visible, 5)
    for click in (WM_LBUTTONUP, WM_LBUTTONDBLCLK):
        wininfo("post", "HexiuClipMain", WM_USER + 1, 1, click, env=c.env)
        assert wait_until(lambda: not visible(), 5)
        wininfo("post", "HexiuClipMain", WM_USER + 1, 1, click, env=c.env)
        assert wait_until(visible, 5)

    # Its close box only hides it; the program runs on.
    wininfo("post", "HexiuClipMain", WM_CLOSE, 0, 0, env=c.env)
    assert wait_until(lambda: not visible(), 5) and c.prog.running()
    c.hotkey()
    assert wait_until(visible, 5)

    c.put([(CF_UNICODETEXT, units("shown in the popup"))])
    w = wait_until(lambda: find_window("HexiuClipMain", "禾岫剪贴板 · 1 条", env=c.env, timeout=0), 5)
    assert w and (w["client_width"], w["client_height"]) == (600, 720)
    time.sleep(0.5)
    left, top = w["client_left"], w["client_top"]
    screenshot(artifacts_dir / "hxclip_popup.png", rect=(left, top, left + 600, top + 720))
    log = prefix_dirs(c.env)["localappdata"] / "hxui" / "layout-audit.log"
    hosts = re.findall(r"host=HexiuClipMain boxes=\d+ issues=(\d+)", log.read_text(encoding="utf-8"))
    assert hosts and all(n == "0" for n in hosts)

    # The search box filters on every keystroke, in either letter case.
    c.put([(CF_UNICODETEXT, units("other words"))])
    assert find_window("HexiuClipMain", "禾岫剪贴板 · 2 条", env=c.env, timeout=5)
    for typed, rows in (("SHOWN", 1), ("zzz", 0), ("\b", 2)):  # a backspace over the whole text empties it
        wininfo("type", "HexiuClipMain", 100, 100, typed, env=c.env)
        assert find_window("HexiuClipMain", f"禾岫剪贴板 · {rows} 条", env=c.env, timeout=5), typed

    # A double click on a row copies that entry back.
    wininfo("click", "HexiuClipMain", 120, 200, env=c.env)
    wininfo("post", "HexiuClipMain", 0x0111, (2 << 16) | 2001, 0, env=c.env)
    assert wait_until(lambda: c.get(CF_UNICODETEXT) == units("other words"), 5)

    # The clear button asks first; closing the question keeps everything, its OK clears.
    wininfo("click", "HexiuClipMain", 600 - 136 + 56, 720 - 74 + 17, env=c.env)
    box = find_window("HXUI_CONFIRM", env=c.env, visible=True, timeout=5)
    assert box
    wininfo("post", "HXUI_CONFIRM", WM_CLOSE, 0, 0, env=c.env)
    assert wait_until(lambda: not find_window("HXUI_CONFIRM", env=c.env, visible=True, timeout=0), 5)
    assert len(entries(c)) == 2
    wininfo("click", "HexiuClipMain", 600 - 136 + 56, 720 - 74 + 17, env=c.env)
    box = find_window("HXUI_CONFIRM", env=c.env, visible=True, timeout=5)
    wininfo("click", "HXUI_CONFIRM", box["client_width"] - 32 - 56, box["client_height"] - 16 - 19, env=c.env)
    assert wait_until(lambda: entries(c) == [], 5)
    assert find_window("HexiuClipMain", "禾岫剪贴板 · 0 条", env=c.env, timeout=5)
    assert (c.data / "history.json").read_text() == "null"


def test_cap_and_pins_hold_in_a_full_history(fresh_prefix, tmp_path):
    # 500 unpinned entries and two pinned ones; one more copy drops the oldest unpinned entry.
    data = tmp_path / "full"
    (data / "images").mkdir(parents=True)
    old = "0badf00d.png"
    (data / "images" / old).write_bytes(png_bytes(pixels(2, 2)))
    full = [entry(f"{i:08x}", "text", 2000 - i, text=f"t{i}", size=len(f"t{i}")) for i in range(499)]
    full.append(entry("000001ff", "image", 1000, image=old, w=2, h=2, size=60))
    full += [entry("aaaaaaaa", "text", 10, True, text="pinned <one>", size=12),
             entry("bbbbbbbb", "files", 5, True, files=["C:\\p"])]
    (data / "history.json").write_text(history_text(full), encoding="utf-8")
    port = free_port()
    env = {**fresh_prefix, "HXUI_INSTANCE_SUFFIX": "full"}
    exe = tmp_path / "hxclip.exe"
    shutil.copy(HXCLIP, exe)
    start_program(exe, ["-hidden", "-dir", wine_path(data), "-port", port], env=env, port=port)
    assert len(http("GET", port, "/api/entries").json) == 502
    Clip(env, tmp_path).put([(CF_UNICODETEXT, units("new <&> one"))])
    # The capture behind a full history saves 502 entries and removes the
    # dropped image's file; on a loaded Wine that can take longer than 6 s
    # (it did once in a full run), so the wait is for up to 15.
    got = wait_until(lambda: (lambda l: len(l) == 502 and l[2]["text"] == "new <&> one" and l)(
        http("GET", port, "/api/entries").json), 15)
    assert got, "the new copy did not arrive"
    assert [e["id"] for e in got[:2]] == ["aaaaaaaa", "bbbbbbbb"]
    assert "000001ff" not in {e["id"] for e in got} and not (data / "images" / old).exists()
    # The file is the list in stored order, byte for byte.
    new = got[2]
    want = [entry(new["id"], "text", new["at"], text="new <&> one", size=11)] + full[:499] + full[500:]
    assert (data / "history.json").read_text(encoding="utf-8") == history_text(want)
