"""hx-dl's window under Xvfb: it audits clean with the layout self-check on,
and a person can add a download, pause it mid-transfer, resume it and delete
it with its files; closing only hides the window; a failed connection reads
as plain words in the row, with the code kept in the log."""
import json
import os
import re
import time

from conftest import (DIST, assert_audit_clean, find_window, free_port, http, painted_texts, prefix_dirs,
                      screenshot, start_program, wait_until, wine_path, wininfo)
from dl_range_server import File, Server

HXDL = DIST / "tools" / "hx-dl.exe"
CLS = "HexiuDlMain"
WM_USER, WM_RBUTTONUP = 0x0400, 0x0205
# Client points of the controls at scale 1.
LINK, FOLDER, ADD = (300, 120), (300, 212), (660, 120)
FIRST_ROW = (300, 335)
PAUSE, RESUME, DELETE, TOGGLE = (68, 533), (172, 533), (288, 533), (440, 533)


def test_window_adds_pauses_resumes_and_deletes(fresh_prefix, tmp_path, artifacts_dir):
    srv = Server()
    try:
        data = os.urandom(800_000)
        f = File(data, etag='"w"', stall_after=200_000)
        srv.files["/w/movie.bin"] = f
        out = tmp_path / "out"
        out.mkdir()
        (tmp_path / "xdg").mkdir()  # Wine deletes outright when the trash's home is missing
        port = free_port()
        env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1", "XDG_DATA_HOME": str(tmp_path / "xdg")}
        prog = start_program(HXDL, ["-dir", wine_path(tmp_path / "data"), "-port", port], env=env, port=port)
        win = find_window(CLS, "禾岫下载器", timeout=30, env=env, visible=True)
        assert win is not None and win["client_width"] >= 760 and win["client_height"] >= 590

        assert_audit_clean(fresh_prefix, CLS)

        tasks = lambda: http("GET", port, "/api/tasks").json["tasks"]  # noqa: E731
        wininfo("click", CLS, *ADD, env=env)  # an empty link adds nothing
        time.sleep(1)
        assert tasks() == []

        def type_into(point, text):
            # Typed keys travel through the input queue, clicks do not: wait
            # until the text has landed before the next click.
            wininfo("click", CLS, *point, env=env)
            wininfo("keys", CLS, "ctrl+a", "text:" + text, env=env)
            assert wait_until(lambda: json.loads(wininfo("focus", CLS, env=env).out or "{}").get("text") == text)

        type_into(FOLDER, wine_path(out))
        type_into(LINK, srv.url("/w/movie.bin"))
        wininfo("keys", CLS, "enter", env=env)  # Enter adds, like the button
        assert wait_until(lambda: tasks() and tasks()[0]["done"] >= 200_000), tasks()
        assert tasks()[0]["save_path"] == wine_path(out / "movie.bin")

        wininfo("click", CLS, *FIRST_ROW, env=env)
        wininfo("click", CLS, *PAUSE, env=env)
        assert wait_until(lambda: tasks()[0]["status"] == "暂停", timeout=10), tasks()
        f.stall_after = None
        wininfo("click", CLS, *RESUME, env=env)
        assert wait_until(lambda: tasks()[0]["status"] == "完成"), tasks()
        assert (out / "movie.bin").read_bytes() == data

        time.sleep(1.5)  # one refresh, so the row shows its final state
        left, top = win["client_left"], win["client_top"]
        shot = screenshot(artifacts_dir / "hxdl_main.png",
                          rect=(left, top, left + win["client_width"], top + win["client_height"]))
        assert shot.exists()

        (out / "movie.bin.part").write_bytes(b"stale")
        wininfo("click", CLS, *TOGGLE, env=env)
        wininfo("click", CLS, *DELETE, env=env)
        trash = tmp_path / "xdg" / "Trash" / "files"
        # The row goes at once; the files follow once the move is done.
        assert wait_until(lambda: (trash / "movie.bin").exists() and (trash / "movie.bin.part").exists())
        assert tasks() == []
        assert (trash / "movie.bin").read_bytes() == data and (trash / "movie.bin.part").read_bytes() == b"stale"
        assert not (out / "movie.bin").exists()

        # A transfer running when the tray's 退出 ends the program is saved as
        # waiting, its part file kept for the next start.
        srv.files["/w/long.bin"] = File(os.urandom(500_000), stall_after=100_000)
        http("POST", port, "/api/tasks", {"url": srv.url("/w/long.bin"), "save_dir": wine_path(out)})
        assert wait_until(lambda: tasks() and tasks()[0]["done"] >= 100_000), tasks()

        wininfo("close", CLS, env=env)
        assert find_window(CLS, timeout=10, env=env, visible=False) is not None
        assert prog.running()
        wininfo("post", CLS, WM_USER + 1, 0, WM_RBUTTONUP, env=env)

        def our_menu():
            listed = [json.loads(line) for line in wininfo("list", env=env).out.splitlines() if line.strip()]
            return any(w["class"] == "#32768" and w["visible"] and w["owner"] == win["hwnd"] for w in listed)
        assert wait_until(our_menu), "the tray menu did not show"
        time.sleep(0.5)
        wininfo("keys", "#32768", "end", "enter", env=env)  # 退出 is the last item
        assert prog.wait(timeout=20) == 0
        stored = json.loads((tmp_path / "data" / "tasks.json").read_text(encoding="utf-8"))
        assert [(t["name"], t["status"]) for t in stored] == [("long.bin", "等待")]
        assert (out / "long.bin.part").stat().st_size >= 100_000
    finally:
        srv.close()


def test_failed_connection_reads_as_plain_words(fresh_prefix, tmp_path, artifacts_dir):
    out = tmp_path / "out"
    out.mkdir()
    port, closed = free_port(), free_port()  # nothing listens on the second
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    prog = start_program(HXDL, ["-dir", wine_path(tmp_path / "data"), "-port", port], env=env, port=port)
    win = find_window(CLS, "禾岫下载器", timeout=30, env=env, visible=True)
    r = http("POST", port, "/api/tasks", {"url": f"http://127.0.0.1:{closed}/a.bin", "save_dir": wine_path(out)})
    assert r.status == 200, r
    tid = r.json["id"]

    def failed():
        t = http("GET", port, f"/api/tasks/{tid}").json["task"]
        return t if t["status"] == "失败" else None
    t = wait_until(failed, timeout=40)
    assert t and t["error"] == "请求失败: 无法连接服务器", t
    # The row the person reads, after the window's next refresh.
    rows = lambda: [x["text"] for x in painted_texts(CLS, env=env) if x["window"] == "HXUI_LIST"]  # noqa: E731
    assert wait_until(lambda: any(x.endswith(" · 请求失败: 无法连接服务器") for x in rows())), rows()
    assert not any("WinHTTP" in x or "12029" in x for x in rows()), rows()
    log = (tmp_path / "data" / "hx-dl.log").read_text(encoding="utf-8")
    assert f"任务 {tid} 请求失败: 无法连接服务器（WinHTTP 错误 12029）" in log, log
    left, top = win["client_left"], win["client_top"]
    screenshot(artifacts_dir / "hxdl_failed.png", rect=(left, top, left + win["client_width"], top + win["client_height"]))
    # Nothing moves now, so the window refreshes only when told: a task
    # removed over the channel leaves the list at once.
    assert http("DELETE", port, f"/api/tasks/{tid}").status == 200
    assert wait_until(lambda: not any(x.endswith(" · 请求失败: 无法连接服务器") for x in rows()), timeout=5), rows()
    prog.stop()
