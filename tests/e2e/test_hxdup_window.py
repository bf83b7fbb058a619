"""hx-dup's window under Xvfb: it opens by its class with the layout
self-audit clean, a scan typed into its form fills the group list, a group
selected in the list is cleaned through "直接删除" and its confirmation (the
files go and the saved scan marks them), the close box hides to the tray and
the tray menu quits. Screenshots are kept for eyes."""
import json
import os
import subprocess
import time

import conftest
from conftest import (DIST, TESTBIN, assert_audit_clean, client_shot, find_window, prefix_dirs, screenshot,
                      start_program, typed_in, wait_until, wine_path, wininfo)

HXDUP = DIST / "tools" / "hx-dup.exe"
CLASS = "HexiuDupMainWnd"
WM_CLOSE, WM_KEYDOWN = 0x0010, 0x0100
TRAY = 0x8001
WM_LBUTTONUP, WM_RBUTTONUP = 0x0202, 0x0205
VK_UP, VK_RETURN = 0x26, 0x0D


def test_scan_clean_and_tray(fresh_prefix, artifacts_dir, tmp_path):
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    prog = start_program(HXDUP, ["-no-http"], env=env)
    win = find_window(CLASS, "禾岫查重", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    assert win["client_width"] >= 880 and win["client_height"] >= 648
    assert_audit_clean(fresh_prefix, CLASS)
    time.sleep(0.5)
    client_shot(win, artifacts_dir / "hxdup_main.png")

    data = os.urandom(4000)
    for i, n in enumerate(("p1.bin", "p2.bin", "p3.bin")):
        (tmp_path / n).write_bytes(data)
        os.utime(tmp_path / n, (1700000000 + i, 1700000000 + i))
    # The root box (row one), the minimum box, then the scan button (row two).
    wininfo("click", CLASS, 200, 122, env=env)
    wininfo("keys", CLASS, "ctrl+a", f"text:{wine_path(tmp_path)}", env=env)
    typed_in(CLASS, wine_path(tmp_path), env=env)
    wininfo("click", CLASS, 660, 122, env=env)
    wininfo("keys", CLASS, "ctrl+a", "text:0", env=env)
    typed_in(CLASS, "0", env=env)
    wininfo("click", CLASS, 560, 218, env=env)
    saved = prefix_dirs(fresh_prefix)["appdata"] / "HexiuDup" / "last-scan.json"
    assert wait_until(saved.exists), "the window's scan was not saved"
    doc = json.loads(saved.read_text(encoding="utf-8"))
    assert doc["dir"] == wine_path(tmp_path) and len(doc["groups"]) == 1
    time.sleep(1)
    client_shot(win, artifacts_dir / "hxdup_groups.png")

    # The group's header row, then "直接删除" and "是" in the confirmation.
    wininfo("click", CLASS, 300, 372, env=env)
    # The click returns only once the modal confirmation is answered.
    clicking = subprocess.Popen(["wine", str(TESTBIN / "wininfo.exe"), "click", CLASS, "530", "506"],
                                env=conftest._env(env), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    box = find_window("#32770", env=env, visible=True, timeout=10)
    assert box is not None, "no confirmation"
    screenshot(artifacts_dir / "hxdup_confirm.png", rect=(box["left"], box["top"], box["right"], box["bottom"]))
    wininfo("keys", "#32770", "y", env=env)
    clicking.wait(20)
    assert wait_until(lambda: sorted(p.name for p in tmp_path.iterdir()) == ["p3.bin"]), list(tmp_path.iterdir())
    assert wait_until(lambda: json.loads(saved.read_text(encoding="utf-8"))["groups"][0]["cleaned"])
    time.sleep(1)
    client_shot(win, artifacts_dir / "hxdup_cleaned.png")

    # The close box hides the window; a click on the tray icon shows it again.
    wininfo("post", CLASS, WM_CLOSE, 0, 0, env=env)
    assert find_window(CLASS, timeout=10, env=env, visible=False) is not None
    wininfo("post", CLASS, TRAY, 0, WM_LBUTTONUP, env=env)
    assert find_window(CLASS, timeout=10, env=env, visible=True) is not None
    wininfo("post", CLASS, TRAY, 0, WM_RBUTTONUP, env=env)
    menu = find_window("#32768", env=env, visible=True, timeout=10)
    assert menu is not None, "tray menu did not open"
    wininfo("post", "#32768", WM_KEYDOWN, VK_UP, 0, env=env)
    wininfo("post", "#32768", WM_KEYDOWN, VK_RETURN, 0, env=env)
    assert prog.wait(20) == 0
