"""hxbeam over loopback: the QR code in the window's screenshot decodes (as a
phone would read it) to the address with the token; the routes answer with
their statuses and texts; uploads stream into the day's folder under safe,
numbered names; a broken upload leaves no partial file; token guessing is
throttled; the log never holds the token; a second start brings the window
forward; the tray menu quits; with a loopback address only the window shows
no QR code and says that no network address was found."""
import contextlib
import http.client as httpclient
import json
import os
import re
import socket
import subprocess
import time
import urllib.parse
from datetime import date

import pytest

import conftest
from conftest import (DIST, assert_audit_clean, find_window, free_port, painted_texts, prefix_dirs, run_exe,
                      screenshot, start_program, wait_until, wine_path, wininfo)

HXBEAM = DIST / "tools" / "hxbeam.exe"
CLS = "HexiuDuduMain"
TITLE = "禾岫快传 — 手机扫码传文件到电脑"
WM_USER, WM_RBUTTONUP = 0x0400, 0x0205
REFRESH = (301, 654)  # "刷新二维码", client point at scale 1


def multipart(files, boundary="hxbeamTestBoundary7d1"):
    """(content type, body) for [(field, filename or None, bytes)]."""
    out = b""
    for field, name, data in files:
        disp = f'form-data; name="{field}"' + (f'; filename="{name}"' if name is not None else "")
        out += f"--{boundary}\r\nContent-Disposition: {disp}\r\nContent-Type: application/octet-stream\r\n\r\n".encode()
        out += data + b"\r\n"
    out += f"--{boundary}--\r\n".encode()
    return f"multipart/form-data; boundary={boundary}", out


def request(host, port, method, path, body=None, headers=None, timeout=30):
    c = httpclient.HTTPConnection(host, port, timeout=timeout)
    try:
        c.request(method, path, body=body, headers=headers or {})
        r = c.getresponse()
        return r.status, r.read()
    finally:
        c.close()


def upload(port, token, files, size=None, host="127.0.0.1"):
    ctype, body = multipart(files)
    q = f"/upload?t={token}" + (f"&size={size}" if size is not None else "")
    return request(host, port, "POST", q, body, {"Content-Type": ctype})


def qr_address(png):
    """What zbarimg reads from the picture, as a phone's scanner would."""
    p = subprocess.run(["zbarimg", "--raw", "-q", str(png)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.stdout.decode().strip() if p.returncode == 0 else ""


def window_qr(env, path):
    """The address in the QR code of the window's screenshot (the window's own
    X surface: a grab of the root comes out black under a window on top)."""
    assert find_window(CLS, timeout=30, env=env, visible=True) is not None
    shown = os.environ.get("DISPLAY")
    os.environ["DISPLAY"] = env.get("DISPLAY", shown or "")  # the display the window lives on
    try:
        return wait_until(lambda: qr_address(screenshot(path, title=TITLE)), timeout=20)
    finally:
        if shown is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = shown


def wait_qr_change(env, path, old):
    return wait_until(lambda: (lambda a: a if a and a != old else None)(window_qr(env, path)), timeout=20)


@contextlib.contextmanager
def lan_address():
    """A private address on a veth pair inside the worker's own network
    namespace (which has loopback only), so the program finds a network
    address for its QR code. Outside an own namespace nothing is touched:
    there the machine's own interfaces serve."""
    if not conftest._worker.get("own_loopback"):
        yield
        return
    ip = lambda *a: subprocess.run(["ip", *a], stdout=subprocess.PIPE, stderr=subprocess.PIPE)  # noqa: E731
    ip("link", "del", "hxbeam0")
    try:
        for args in (("link", "add", "hxbeam0", "type", "veth", "peer", "name", "hxbeam1"),
                     ("addr", "add", "10.79.0.1/24", "dev", "hxbeam0"),
                     ("link", "set", "hxbeam0", "up"), ("link", "set", "hxbeam1", "up")):
            r = ip(*args)
            assert r.returncode == 0, (args, r.stderr)
        yield
    finally:
        ip("link", "del", "hxbeam0")


def data_dir(env):
    return prefix_dirs(env)["appdata"] / "Hexiu" / "HxDudu"


@pytest.fixture
def beam(fresh_prefix, tmp_path):
    port = free_port()
    root = tmp_path / "recv"
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    with lan_address():
        prog = start_program(HXBEAM, ["-dir", wine_path(root), "-port", port], env=env, port=port)
        yield prog, port, root, env
        prog.stop()


def test_routes_uploads_and_window(beam, artifacts_dir):
    prog, port, root, env = beam
    addr = window_qr(env, artifacts_dir / "hxbeam_main.png")
    m = re.fullmatch(r"http://(\d+\.\d+\.\d+\.\d+):(\d+)/\?t=([0-9a-f]{8})", addr or "")
    assert m and int(m.group(2)) == port, addr
    token = m.group(3)
    assert_audit_clean(env, CLS)

    # Routes without the token, and the ones anyone may call.
    cases = [
        ("GET", "/api/ping", 200, b"pong"),
        ("GET", "/upload", 405, b"method not allowed\n"),
        ("POST", "/upload", 403, b"forbidden\n"),
        ("GET", "/api/files", 403, b"forbidden\n"),
        ("GET", f"/api/files?t={token}", 200, b"null\n"),
        ("GET", "/api/config", 405, '{"error":"请用 POST","ok":false}\n'.encode()),
    ]
    for method, path, status, body in cases:
        assert request("127.0.0.1", port, method, path) == (status, body), path
    st, page = request("127.0.0.1", port, "GET", "/")
    assert st == 403 and "访问受限".encode() in page and "旧二维码可能已被刷新".encode() in page
    st, page = request("127.0.0.1", port, "GET", "/anything", headers={"X-Dudu-Token": token})
    assert st == 200 and "选择文件（可多选）".encode() in page
    st, body = request("127.0.0.1", port, "POST", f"/upload?t={token}", b"x",
                       {"Content-Type": "multipart/form-data"})
    assert (st, body.decode()) == (400, "需要 multipart/form-data\n")

    # Names as phones send them, stored safely and numbered when taken.
    day = root / date.today().isoformat()
    sent = [("photo.jpg", "photo.jpg"), ("photo.jpg", "photo(1).jpg"), ("photo.jpg", "photo(2).jpg"),
            ("  ", "未命名"), (".", "未命名(1)"), ("..", "未命名(2)"), ("12:30.txt", "12_30.txt"),
            ("DCIM/Camera/IMG_1.jpg", "IMG_1.jpg"), ("..\\..\\evil.txt", "evil.txt"), ("CON.txt", "_CON.txt"),
            ("a.txt. ", "a.txt"), ("my:stream.bin", "my_stream.bin")]
    payloads = [os.urandom(1000 + 17 * i) for i in range(len(sent))]
    files = [("file", name, data) for (name, _), data in zip(sent, payloads)] + [("note", None, b"dropped")]
    st, body = upload(port, token, files, size=1234)
    assert (st, json.loads(body)) == (200, {"failed": 0, "saved": len(sent)})
    for (_, stored), data in zip(sent, payloads):
        assert (day / stored).read_bytes() == data, stored
    assert sorted(p.name for p in day.iterdir()) == sorted(s for _, s in sent)
    st, body = request("127.0.0.1", port, "GET", f"/api/files?t={token}")
    recs = json.loads(body)
    assert [r["name"] for r in recs][:3] == ["my_stream.bin", "a.txt", "_CON.txt"]
    assert all(r["done"] and not r["failed"] and r["size"] == r["total"] for r in recs)
    assert list(recs[0]) == ["id", "name", "size", "total", "at", "done", "failed"]

    # A stream that breaks mid-file leaves no partial file, and the record fails.
    ctype, whole = multipart([("file", "cut.bin", os.urandom(300_000))])
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall((f"POST /upload?t={token}&size=300000 HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                   f"Content-Type: {ctype}\r\nContent-Length: {len(whole)}\r\n\r\n").encode() + whole[:150_000])
        time.sleep(0.5)
    assert wait_until(lambda: json.loads(request("127.0.0.1", port, "GET", f"/api/files?t={token}")[1])[0]["failed"])
    assert not (day / "cut.bin").exists()

    # The PC's own routes.
    st, body = request("127.0.0.1", port, "GET", "/api/status")
    status = json.loads(body)
    assert st == 200 and status["ok"] and status["exists"] and status["writable"] and status["writableError"] == ""
    assert status["todayCount"] == len(sent) and status["todayBytes"] == sum(map(len, payloads))
    assert list(status) == sorted(status)
    for bad in [b"{", b'{"backupDir": 5}', json.dumps({"backupDir": "x" * 5000}).encode()]:
        st, body = request("127.0.0.1", port, "POST", "/api/config", bad)
        assert (st, json.loads(body)) == (400, {"error": "请求体不是合法 JSON", "ok": False}), bad[:20]
    st, body = request("127.0.0.1", port, "POST", "/api/config", b'{"backupDir":"  "}')
    assert (st, json.loads(body)) == (400, {"error": "备份目录不能为空", "ok": False})
    new_root = root.parent / "其他目录"
    st, body = request("127.0.0.1", port, "POST", "/api/config", json.dumps({"backupDir": wine_path(new_root)}).encode())
    assert (st, json.loads(body)) == (200, {"backupDir": wine_path(new_root), "ok": True})
    assert json.loads((data_dir(env) / "config.json").read_text(encoding="utf-8")) == {"backupDir": wine_path(new_root)}
    st, body = upload(port, token, [("file", "after.txt", b"later")])
    assert st == 200 and (new_root / date.today().isoformat() / "after.txt").read_bytes() == b"later"

    # A new code: the old address fails at once, the new one works.
    wininfo("click", CLS, *REFRESH, env=env)
    new_addr = wait_qr_change(env, artifacts_dir / "hxbeam_refreshed.png", addr)
    assert new_addr and new_addr.startswith(addr[:addr.index("?t=")]), new_addr
    new_token = new_addr.rsplit("=", 1)[1]
    assert request("127.0.0.1", port, "GET", f"/?t={token}")[0] == 403
    assert upload(port, token, [("file", "old.txt", b"o")])[0] == 403
    assert request("127.0.0.1", port, "GET", f"/?t={new_token}")[0] == 200

    # A page of another site cannot use the token (cross-site requests).
    evil = {"Origin": "http://evil.example"}
    assert request("127.0.0.1", port, "GET", f"/api/files?t={new_token}", headers=evil)[0] == 403
    own = {"Origin": f"http://127.0.0.1:{port}"}
    assert request("127.0.0.1", port, "GET", f"/api/files?t={new_token}", headers=own)[0] == 200

    # Guessing is throttled per caller: after many wrong tokens even the
    # right one is refused for a while.
    for i in range(30):
        assert request("127.0.0.1", port, "GET", f"/api/files?t={i:08x}")[0] == 403
    assert request("127.0.0.1", port, "GET", f"/api/files?t={new_token}")[0] == 403

    log = (data_dir(env) / "dudu.log").read_text(encoding="utf-8")
    assert re.search(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} 禾岫快传已启动  接收目录: .*  地址: http://[\d.]+:\d+/  日志: ",
                     log, re.M), log
    assert "已接收 photo.jpg（" in log and "保存 cut.bin 失败（已收到" in log
    assert token not in log and new_token not in log


def test_bad_settings_kept_single_instance_and_tray(fresh_prefix, tmp_path):
    env = fresh_prefix
    cfg = data_dir(env) / "config.json"
    cfg.parent.mkdir(parents=True, exist_ok=True)
    cfg.write_text('{"backupDir": ', encoding="utf-8")
    port = free_port()
    prog = start_program(HXBEAM, ["-port", port], env=env, port=port)
    assert (cfg.parent / "config.json.bad").read_text(encoding="utf-8") == '{"backupDir": '
    saved = json.loads(cfg.read_text(encoding="utf-8"))["backupDir"]
    assert saved.endswith("\\Documents\\禾岫快传备份"), saved

    # Closing only hides; a second start shows the first window and leaves.
    assert find_window(CLS, timeout=30, env=env, visible=True)
    wininfo("close", CLS, env=env)
    assert find_window(CLS, timeout=10, env=env, visible=False)
    t0 = time.time()
    second = run_exe(HXBEAM, "-port", free_port(), env=env, timeout=30)
    assert second.rc == 0
    assert find_window(CLS, timeout=3, env=env, visible=True), "the first window did not come forward"
    assert time.time() - t0 < 10
    assert prog.running()

    # The tray menu: 打开接收目录 opens the folder, 退出 ends the program.
    def tray_menu():
        wininfo("post", CLS, WM_USER + 1, 0, WM_RBUTTONUP, env=env)
        win = find_window(CLS, env=env)

        def ours():
            listed = [json.loads(line) for line in wininfo("list", env=env).out.splitlines() if line.strip()]
            return any(w["class"] == "#32768" and w["visible"] and w["owner"] == win["hwnd"] for w in listed)
        assert wait_until(ours), "the tray menu did not show"
        time.sleep(0.5)

    before = {w["hwnd"] for w in map(json.loads, filter(str.strip, wininfo("list", env=env).out.splitlines()))}
    tray_menu()
    wininfo("keys", "#32768", "down", "down", "enter", env=env)  # the second entry

    def explorer():
        listed = [json.loads(line) for line in wininfo("list", env=env).out.splitlines() if line.strip()]
        return [w for w in listed if w["hwnd"] not in before and w["visible"] and "禾岫快传备份" in w.get("title", "")]
    assert wait_until(explorer, timeout=30), "the receive folder did not open"
    tray_menu()
    wininfo("keys", "#32768", "end", "enter", env=env)
    assert prog.wait(timeout=20) == 0
    assert "禾岫快传已退出" in (data_dir(env) / "dudu.log").read_text(encoding="utf-8")


@pytest.fixture
def lan():
    with lan_address():
        yield


def test_large_upload_keeps_memory_flat(fresh_prefix, tmp_path, lan):
    port = free_port()
    root = tmp_path / "recv"
    prog = start_program(HXBEAM, ["-dir", wine_path(root), "-port", port], env=fresh_prefix, port=port)
    win = find_window(CLS, timeout=30, env=fresh_prefix, visible=True)
    assert win
    # The token comes from the QR code only.
    addr = window_qr(fresh_prefix, tmp_path / "qr.png")
    token = addr.rsplit("=", 1)[1]

    def rss_kib():
        return int(re.search(r"VmRSS:\s+(\d+)", open(f"/proc/{prog.proc.pid}/status").read()).group(1))

    size = 1 << 30
    boundary = "bigBoundary42"
    head = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n").encode()
    tail = f"\r\n--{boundary}--\r\n".encode()
    block = bytes(range(256)) * 4096  # 1 MiB
    base = rss_kib()
    peak = [base]

    def body():
        yield head
        for i in range(size // len(block)):
            if i % 64 == 0:
                peak[0] = max(peak[0], rss_kib())
            yield block
        yield tail
    c = httpclient.HTTPConnection("127.0.0.1", port, timeout=120)
    c.request("POST", f"/upload?t={token}&size={size}", body=body(),
              headers={"Content-Type": f"multipart/form-data; boundary={boundary}",
                       "Content-Length": str(len(head) + size + len(tail))})
    r = c.getresponse()
    assert (r.status, json.loads(r.read())) == (200, {"failed": 0, "saved": 1})
    c.close()
    out = root / date.today().isoformat() / "big.bin"
    try:
        assert out.stat().st_size == size
        with open(out, "rb") as f:
            f.seek(size - len(block))
            assert f.read() == block
    finally:
        out.unlink(missing_ok=True)  # a gigabyte kept among pytest's last runs fills the shared disk
    # Memory stays flat: far below the size of the upload.
    assert peak[0] - base < 64 * 1024, (base, peak[0])


def test_hub_catalogue_row_opens_it(fresh_prefix, tmp_path):
    import shutil
    from conftest import run_ai
    root = tmp_path / "tools"
    root.mkdir()
    shutil.copy(HXBEAM, root / "hxbeam.exe")
    data = tmp_path / "data"
    data.mkdir()
    (data / "settings.json").write_text(json.dumps({"tools_root": wine_path(root), "tool_salary": False}))
    port = free_port()
    start_program(DIST / "hxbox.exe", ["-data", wine_path(data), "-port", port], env=fresh_prefix, port=port)
    out = run_ai(DIST / "hxbox.exe", "tools", "--tool", "dudu", "--enable", "--open",
                 env={**fresh_prefix, "HX_REMIND_PORT": port})
    assert out.rc == 0, out
    assert "快传备份" in json.loads(out.out)["open_result"], out
    assert find_window(CLS, TITLE, env=fresh_prefix, visible=True, timeout=30)
    # The hub leaves it running: quit it as the tray menu would.
    wininfo("post", CLS, 0x8000 + 6, 0, 0, env=fresh_prefix)
    assert wait_until(lambda: find_window(CLS, env=fresh_prefix, timeout=0) is None, timeout=20)


def test_loopback_only_shows_no_code(fresh_prefix, tmp_path, artifacts_dir):
    """A phone cannot reach 127.0.0.1: with no other address the window says
    that no network address was found, instead of a code for the loopback."""
    if not conftest._worker.get("own_loopback"):
        pytest.skip("needs a network namespace with loopback only")
    port = free_port()
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    prog = start_program(HXBEAM, ["-dir", wine_path(tmp_path / "recv"), "-port", port], env=env, port=port)
    assert find_window(CLS, timeout=30, env=env, visible=True)
    said = lambda: {t["text"]: t["color"] for t in painted_texts(CLS, env=env)}  # noqa: E731
    assert wait_until(lambda: "未检测到局域网地址" in said()), said()
    assert said()["未检测到局域网地址"] == "#FBBF24"  # the warning colour
    assert said()["未检测到局域网地址 · 请先连接 WiFi/网线"] == "#FBBF24"
    assert not [t for t in said() if "127.0.0.1" in t and "http" in t], said()
    shot = screenshot(artifacts_dir / "hxbeam_no_address.png", title=TITLE)
    assert qr_address(shot) == "", "a code is shown"
    prog.stop()


def test_tab_walks_the_buttons(fresh_prefix, tmp_path):
    """The window has no box to type into: the keys start at its first button
    and Tab and Shift+Tab walk the three in reading order."""
    port = free_port()
    env = fresh_prefix
    start_program(HXBEAM, ["-dir", wine_path(tmp_path / "recv"), "-port", port], env=env, port=port)
    assert find_window(CLS, timeout=30, env=env, visible=True)
    kids = [json.loads(line) for line in wininfo("children", CLS, env=env).out.splitlines() if line.strip()]
    label = {k["hwnd"]: k["text"] for k in kids}

    def focused():
        return label.get(json.loads(wininfo("focus", CLS, env=env).out).get("hwnd"))

    assert wait_until(lambda: focused() == "打开接收目录", 10), focused()
    for key, want in (("tab", "刷新二维码"), ("tab", "选择备份目录"), ("tab", "打开接收目录"),
                      ("shift+tab", "选择备份目录")):
        wininfo("keys", CLS, key, env=env)
        assert wait_until(lambda: focused() == want, 5), (key, want, focused())
