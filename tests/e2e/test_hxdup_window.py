"""hx-dup's window under Xvfb: it opens by its class with the layout
self-audit clean, a scan typed into its form fills the group list, a group
selected in the list is cleaned through "直接删除" and its confirmation (the
files go and the saved scan marks them), the close box hides to the tray and
the tray menu quits; a restart shows the kept scan under its own folder.
Screenshots are kept for eyes."""
import json
import os
import shutil
import subprocess
import time

import conftest
from conftest import (DIST, TESTBIN, assert_audit_clean, audit_log_size, client_shot, find_window, on_display,
                      painted_texts, prefix_dirs, run_ai, screenshot, start_program, typed_in, wait_until, wine_path,
                      wininfo)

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


def test_a_restart_shows_the_kept_scan_under_its_folder(screens, artifacts_dir, tmp_path):
    """The last scan, listed again at the next start, stands under the folder
    it was made of with a status line that says whose groups these are, not
    under an empty form asking for a folder; at both scales on both screens,
    with the layout audit clean and the window painted."""
    data = os.urandom(3000)
    for n in ("r1.bin", "r2.bin"):
        (tmp_path / n).write_bytes(data)
    root = wine_path(tmp_path)
    for screen, scale in [("1600x1000", "1.0"), ("1600x1000", "1.5"), ("1366x768", "1.0"), ("1366x768", "1.5")]:
        env = {**screens[screen], "HXUI_LAYOUT_DEBUG": "1", "HXUI_SCALE": scale}
        kept = prefix_dirs(env)["appdata"] / "HexiuDup"
        assert run_ai(HXDUP, "scan", "--dir", root, "--min-size", "0", env=env).rc == 0
        since = audit_log_size(env)
        prog = start_program(HXDUP, ["-no-http"], env=env)
        try:
            win = find_window(CLASS, "禾岫查重", timeout=30, env=env, visible=True)
            assert win is not None, "main window did not appear"
            assert json.loads(wininfo("focus", CLASS, env=env).out).get("text") == root
            assert wait_until(lambda: any(t["text"].startswith("组1 · 2 个重复")
                                          for t in painted_texts(CLASS, env=env))), "the kept groups are not listed"
            texts = [t["text"] for t in painted_texts(CLASS, env=env)]
            status = [t for t in texts if t.startswith("已载入上次的扫描结果（")]
            assert len(status) == 1 and status[0].endswith(" 扫描）：2 个文件，1 个重复组。"), texts
            assert "就绪。填写根目录后点「开始扫描」。" not in texts
            assert_audit_clean(env, CLASS, since=since, settle=1.0)
            with on_display(env["DISPLAY"]):
                client_shot(win, artifacts_dir / f"hxdup_restored-{scale}-{screen}.png")
        finally:
            prog.stop()
            shutil.rmtree(kept, ignore_errors=True)
