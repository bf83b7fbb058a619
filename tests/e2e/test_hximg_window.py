"""hx-img's window under Xvfb: it audits clean with the layout self-check on,
the format button switches the next batch to PNG, a batch typed into the
boxes writes its files and shows rows and the summary, a screenshot is kept
for eyes, and the close box only hides the window until the tray menu's
"退出" ends the program."""
import json
import re
import subprocess
import time

from conftest import (DIST, assert_audit_clean, find_window, screenshot, start_program, typed_in, wait_until,
                      wine_path, wininfo)
from hximg_fixtures import make, quit_by_tray, size

HXIMG = DIST / "tools" / "hx-img.exe"
CLS = "HexiuImgMainWnd"
WM_APP = 0x8000
MUTED = (0x8B, 0x90, 0xA8)


def controls(env):
    r = wininfo("children", CLS, env=env)
    assert r.rc == 0, r
    return [json.loads(line) for line in r.out.splitlines() if line.strip()]


def label_ink(png, x, y, w, h):
    """How many pixels of the region show the label colour."""
    out = subprocess.run(["convert", str(png), "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "txt:-"],
                         stdout=subprocess.PIPE, check=True, text=True).stdout
    return sum(1 for m in re.finditer(r"\((\d+),(\d+),(\d+)", out)
               if max(abs(int(v) - c) for v, c in zip(m.groups(), MUTED)) <= 3)



def test_window_compresses_and_tray_quits(fresh_prefix, artifacts_dir, tmp_path):
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    prog = start_program(HXIMG, ["-no-http"], env=env)
    win = find_window(CLS, "禾岫图片压缩", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    assert win["client_width"] >= 880 and win["client_height"] >= 600
    assert_audit_clean(fresh_prefix, CLS)

    # Both boxes empty: the form marks them and nothing runs.
    wininfo("click", CLS, 780, 256, env=env)
    time.sleep(1)
    left, top = win["client_left"], win["client_top"]
    png = screenshot(artifacts_dir / "hximg_empty.png",
                     rect=(left, top, left + win["client_width"], top + win["client_height"]))

    # Each number box has its own caption right in front of it, on its row;
    # the format button comes before the first caption.
    cs = controls(env)
    fmt = next(c for c in cs if c["text"] == "格式 JPEG")
    quality, width = [c for c in cs if c["class"] == "HXUI_EDITBOX"][2:4]
    assert fmt["x"] + fmt["w"] + 40 < quality["x"]
    for box in (quality, width):
        assert label_ink(png, box["x"] - 8 - 28, box["y"] + 8, 28, box["h"] - 16) >= 20, box

    src = tmp_path / "src"
    make(src / "big.png", "-size", "1200x600", "plasma:", "-seed", "3")
    make(src / "sub" / "small.gif", "-size", "40x30", "xc:green")
    (src / "readme.txt").write_text("x")
    out = tmp_path / "out"
    wininfo("click", CLS, 300, 113, env=env)
    wininfo("keys", CLS, f"text:{wine_path(src)}", env=env)
    typed_in(CLS, wine_path(src), env)
    wininfo("click", CLS, 300, 194, env=env)
    wininfo("keys", CLS, f"text:{wine_path(out)}", env=env)
    typed_in(CLS, wine_path(out), env)
    wininfo("click", CLS, width["x"] + width["w"] // 2, width["y"] + width["h"] // 2, env=env)
    wininfo("keys", CLS, "ctrl+a", "text:600", env=env)
    typed_in(CLS, "600", env)
    wininfo("click", CLS, 96, 256, env=env)  # 格式 JPEG → 格式 PNG
    wininfo("click", CLS, 780, 256, env=env)  # 开始压缩
    assert wait_until(lambda: (out / "big.png").exists() and (out / "sub" / "small.png").exists()), \
        "the window wrote no files"
    assert size(out / "big.png") == (600, 300) and size(out / "sub" / "small.png") == (40, 30)
    assert not (out / "big.jpeg").exists()

    time.sleep(1.5)
    screenshot(artifacts_dir / "hximg_main.png", rect=(left, top, left + win["client_width"], top + win["client_height"]))

    quit_by_tray(prog, CLS, win, env, WM_APP + 1)
