"""hxsend's window: it audits clean, lists the other machine, sends a file
chosen in the open dialog to the selected device with progress and a
completion line, its status line stays whole on a 1366 x 768 screen, and
the hub's catalogue row opens it."""
import json
import os
import shutil
import subprocess
import time

import pytest

import conftest
from conftest import (colours_in, DIST, assert_audit_clean, client_shot, find_window, free_port, http, on_display, start_program,
                      wait_until, wine_path, wininfo)
from lan import lan, require_netns

HXSEND = DIST / "tools" / "hxsend.exe"
CLS = "HexiuSendMain"
PORT = 28891


def controls(env):
    r = wininfo("children", CLS, env=env)
    return [json.loads(line) for line in r.out.splitlines() if line.strip()]


def centre(c, dy=None):
    return c["x"] + c["w"] // 2, c["y"] + (c["h"] // 2 if dy is None else dy)


def shot(node, path):
    w = find_window(CLS, env=node.env, timeout=5)
    node.screenshot(path, rect=(w["left"], w["top"], w["right"], w["bottom"]))


def test_window_sends_a_file_to_the_selected_device(tmp_path, artifacts_dir):
    require_netns()
    with lan(tmp_path, 2) as net:
        a, b = net.nodes
        for node, name in ((b, "收件机"), (a, "窗口机")):
            root = node.base / "app"
            root.mkdir()
            shutil.copy(HXSEND, root / "hxsend.exe")
            node.exe = root / "hxsend.exe"
            node.inbox_dir = node.base / "inbox"
            node.start(node.exe, ["-name", name, "-dir", wine_path(node.inbox_dir)], port=PORT,
                       env={"HXUI_LAYOUT_DEBUG": "1"} if node is a else None)
        assert find_window(CLS, env=a.env, timeout=30, visible=True)
        assert_audit_clean(a.env, CLS)
        assert wait_until(lambda: a.http("GET", PORT, "/api/peers").json, timeout=15)

        src = tmp_path / "窗口发送.bin"
        src.write_bytes(os.urandom(300 << 20))
        kids = controls(a.env)
        lists = [c for c in kids if not c["text"]]
        button = {c["text"]: c for c in kids if c["text"]}
        peer_list = lists[0]

        def send_enabled():
            return next(c for c in controls(a.env) if c["text"] == "发送")["enabled"]

        # 发送 waits for both a file and a device: neither chosen yet.
        assert not send_enabled()
        # The click returns only when the modal dialog has closed.
        pick = subprocess.Popen(["wine", str(conftest.TESTBIN / "wininfo.exe"), "click", CLS,
                                 *map(str, centre(button["选择文件"]))], env=conftest._env(a.env),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        assert find_window("#32770", "选择要发送的文件", env=a.env, visible=True, timeout=15)
        wininfo("keys", "#32770", "text:" + wine_path(src), "enter", env=a.env)
        assert wait_until(lambda: not find_window("#32770", "选择要发送的文件", env=a.env, timeout=0), timeout=15)
        pick.wait(timeout=20)
        assert not send_enabled()  # a file, no device
        wininfo("click", CLS, *centre(peer_list, dy=30), env=a.env)
        assert wait_until(send_enabled, timeout=5)
        wininfo("click", CLS, *centre(button["发送"]), env=a.env)
        # The send button is disabled while the file is on its way.
        busy = wait_until(lambda: not send_enabled(), timeout=10, step=0.05)
        assert busy
        shot(a, artifacts_dir / "hxsend-window-sending.png")
        got = b.inbox_dir / "窗口发送.bin"
        assert wait_until(lambda: got.exists() and b.http("GET", PORT, "/api/inbox").json[0].get("size"), timeout=120)
        assert got.read_bytes() == src.read_bytes()
        assert b.http("GET", PORT, "/api/inbox").json[0]["from"] == "窗口机"
        assert wait_until(send_enabled, timeout=20)
        time.sleep(0.5)
        shot(a, artifacts_dir / "hxsend-window.png")


def test_the_hubs_catalogue_row_opens_it(fresh_prefix, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    port = free_port()
    start_program(DIST / "hxbox.exe", ["-data", wine_path(data), "-port", port], env=fresh_prefix, port=port)
    tools = http("GET", port, "/api/tools").json["tools"]
    assert tools["send"]["available"] is True, tools["send"]
    opened = http("POST", port, "/api/tools", {"tool": "send", "open": True}, timeout=30).json
    assert opened["running"] is True, opened
    assert find_window(CLS, env=fresh_prefix, timeout=15) is not None
    ended = http("POST", port, "/api/tools/exit", {"tool": "send"}, timeout=30).json
    assert ended["ok"] is True and ended["running"] is False, ended


def test_status_line_stays_whole_on_a_low_screen(screens, tmp_path, artifacts_dir):
    """On a 1366 x 768 screen the window is made as tall as the work area
    allows, not taller: its status line shows whole above the window's
    bottom edge instead of running off it."""
    env = screens["1366x768"]
    port = free_port()
    start_program(HXSEND, ["-port", port, "-name", "矮屏机", "-dir", wine_path(tmp_path / "inbox")], env=env,
                  port=port)
    win = find_window(CLS, timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    time.sleep(1)
    with on_display(env["DISPLAY"]):
        shot = client_shot(win, artifacts_dir / "hxsend_1366x768.png")
    h = win["client_height"]
    # The status line's band is painted, and the last rows under it are the ground.
    band = colours_in(shot, (20, h - 30, 400, h - 6))
    assert len(band) > 3, band
    bottom = colours_in(shot, (0, h - 3, win["client_width"], h))
    assert set(bottom) == {(0x0F, 0x11, 0x15)}, bottom
