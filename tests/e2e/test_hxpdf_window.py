"""hx-pdf's window under Xvfb: it audits clean with the layout self-check on,
a screenshot is kept for eyes, images typed into the boxes become an A4 PDF
(the mode the page button names at start) with a green row in the log, and
the tray icon's menu shows and quits the program."""
import json
import re
import subprocess
import time

import pytest

from conftest import (DIST, assert_audit_clean, client_shot, find_window, on_display, prefix_dirs, screenshot,
                      start_program, typed_in, wait_until, wine_path, wininfo)
from hxpdf_fixtures import image, page_sizes, qpdf_check
from test_hxnotes_window import assert_status_line_whole

HXPDF = DIST / "tools" / "hx-pdf.exe"
CLS = "HexiuPdfMainWnd"
WM_APP, WM_RBUTTONUP = 0x8000, 0x0205


# Badge fills: the theme's card mixed with 22 % of the row's colour.
GREEN_FILL, ACCENT_FILL = (32, 70, 70), (48, 44, 92)
MUTED = (0x8B, 0x90, 0xA8)  # labels


def colours(png, x, y, w, h):
    """The distinct colours of a region of a PNG."""
    out = subprocess.run(["convert", str(png), "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-unique-colors", "txt:"],
                         stdout=subprocess.PIPE, check=True, text=True).stdout
    return {tuple(int(v) for v in m.groups()) for m in re.finditer(r"\((\d+),(\d+),(\d+)", out)}


def near(colour, found):
    return any(all(abs(a - b) <= 4 for a, b in zip(colour, c)) for c in found)


def test_window_generates_and_tray_quits(fresh_prefix, artifacts_dir, tmp_path):
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    prog = start_program(HXPDF, ["-no-http"], env=env)
    win = find_window(CLS, "禾岫PDF", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    assert win["client_width"] >= 980 and win["client_height"] >= 640

    assert_audit_clean(fresh_prefix, CLS)

    png = image(tmp_path / "p.png", "-size", "60x30", "xc:orange")
    out = tmp_path / "from window.pdf"
    wininfo("click", CLS, 300, 104, env=env)
    wininfo("keys", CLS, f"text:{wine_path(png)}", env=env)
    typed_in(CLS, wine_path(png), env)
    wininfo("click", CLS, 450, 148, env=env)
    wininfo("keys", CLS, f"text:{wine_path(out)}", "enter", env=env)
    assert wait_until(out.exists), "the window wrote no file"
    qpdf_check(out)
    assert page_sizes(out) == [(595, 842, 0)]  # A4, as the page button says

    time.sleep(1)
    left, top = win["client_left"], win["client_top"]
    shot = screenshot(artifacts_dir / "hxpdf_main.png",
                      rect=(left, top, left + win["client_width"], top + win["client_height"]))
    # The margin box (the one holding 36) has its caption right in front of
    # it, after the page button, in the label colour.
    cs = [json.loads(line) for line in wininfo("children", CLS, env=env).out.splitlines() if line.strip()]
    page = next(c for c in cs if c["text"] == "页面：A4")
    margin = next(c for i, c in enumerate(cs) if c["class"] == "HXUI_EDITBOX" and cs[i + 1]["text"] == "36")
    assert page["x"] + page["w"] + 40 < margin["x"]
    assert near(MUTED, colours(shot, margin["x"] - 8 - 28, margin["y"] + 8, 28, margin["h"] - 16))
    # The log shows its newest rows: the start (violet) above the completion (green) at the bottom.
    rows = win["client_height"] - 40 - 70
    assert near(GREEN_FILL, colours(shot, 840, rows, 110, 60))
    assert near(ACCENT_FILL, colours(shot, 840, rows - 64, 110, 60))

    # The close box only hides the window; the tray menu's 退出 ends the program.
    wininfo("close", CLS, env=env)
    assert find_window(CLS, timeout=10, env=env, visible=False) is not None
    assert prog.running()
    wininfo("post", CLS, WM_APP + 1, 0, WM_RBUTTONUP, env=env)

    def our_menu():
        listed = [json.loads(line) for line in wininfo("list", env=env).out.splitlines() if line.strip()]
        return any(w["class"] == "#32768" and w["visible"] and w["owner"] == win["hwnd"] for w in listed)
    assert wait_until(our_menu), "the tray menu did not show"
    time.sleep(0.5)
    wininfo("keys", "#32768", "end", "enter", env=env)  # 退出 is the last item
    assert prog.wait(timeout=20) == 0


@pytest.mark.parametrize("scale", ["1.0", "1.5"])
def test_status_line_is_whole_on_a_1366_by_768_screen(screens, artifacts_dir, scale):
    env = dict(screens["1366x768"])
    if scale != "1.0":
        env["HXUI_SCALE"] = scale
    prog = start_program(HXPDF, ["-no-http"], env=env)
    try:
        assert find_window(CLS, "禾岫PDF", timeout=30, env=env, visible=True), "main window did not appear"
        time.sleep(1.0)
        # With no inputs the button only sets the status line.
        assert wininfo("press", CLS, "合并 PDF", env=env).rc == 0
        time.sleep(1.0)
        win = find_window(CLS, "禾岫PDF", env=env, visible=True)
        assert win["bottom"] <= 768
        with on_display(env["DISPLAY"]):
            shot = client_shot(win, artifacts_dir / f"hxpdf_status_1366_{scale}.png")
        assert_status_line_whole(shot)
    finally:
        prog.stop()
