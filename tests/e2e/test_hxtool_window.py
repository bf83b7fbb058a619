"""hx-tool's windows under Xvfb: the main window opens by its class with the
layout self-audit on and clean, F1 opens one AI help window (again after it
was closed), the close box only hides the main window, and a screenshot is
kept for eyes. The prefix is the module's own, so the audit log starts empty."""
import json
import re
import subprocess
import time

import pytest

from conftest import (icon_of, DIST, find_window, painted_texts, pixel, prefix_dirs, screenshot, start_program, wait_until,
                      wininfo)

HXTOOL = DIST / "tools" / "hx-tool.exe"
WM_CLOSE, WM_KEYDOWN, VK_F1 = 0x0010, 0x0100, 0x70
RED = "#F87171"  # the theme's error colour


def help_windows(env):
    r = wininfo("find", "HexiuToolHelp", env=env)
    return [line for line in r.out.splitlines() if line.strip()] if r.rc == 0 else []


def grab_x_window(title, png):
    """The window's own X surface (a root grab misses windows mapped over others on Xvfb)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE, text=True).stdout
    wid = next(line.split()[0] for line in tree.splitlines() if f'"{title}"' in line)
    xwd = subprocess.run(["xwd", "-id", wid, "-silent"], stdout=subprocess.PIPE, check=True).stdout
    subprocess.run(["convert", "xwd:-", str(png)], input=xwd, check=True)
    return png


def test_main_and_help_windows(fresh_prefix, artifacts_dir):
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    prog = start_program(HXTOOL, ["-no-http"], env=env)
    win = find_window("HexiuToolMain", "禾岫开发者工具", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    assert win["client_width"] >= 860 and win["client_height"] >= 600
    left, top = win["client_left"], win["client_top"]
    screenshot(artifacts_dir / "hxtool_main.png",
               rect=(left, top, left + win["client_width"], top + win["client_height"]))

    log = prefix_dirs(fresh_prefix)["localappdata"] / "hxui" / "layout-audit.log"
    assert wait_until(lambda: log.exists() and "host=HexiuToolMain" in log.read_text(encoding="utf-8"))
    hosts = re.findall(r"host=HexiuToolMain boxes=\d+ issues=(\d+)", log.read_text(encoding="utf-8"))
    assert hosts and all(n == "0" for n in hosts), log.read_text(encoding="utf-8")

    # F1 twice: one help window, owned by the main window.
    for _ in range(2):
        wininfo("post", "HexiuToolMain", WM_KEYDOWN, VK_F1, 0, env=env)
    helpw = find_window("HexiuToolHelp", "AI 说明", timeout=15, env=env, visible=True)
    assert helpw is not None and helpw["owner"] == win["hwnd"]
    time.sleep(0.5)
    assert len(help_windows(env)) == 1
    assert (helpw["client_width"], helpw["client_height"]) == (760, 520)
    time.sleep(0.5)
    shot = grab_x_window("AI 说明", artifacts_dir / "hxtool_help.png")
    assert pixel(shot, 5, 5) == (0x0F, 0x11, 0x15)  # the theme's background, painted
    assert "issues=0" in log.read_text(encoding="utf-8").split("host=HexiuToolHelp", 1)[1].splitlines()[0]
    # It wears the program's icon, as the main window does, not the system's default.
    main_icon = icon_of("禾岫开发者工具")
    assert main_icon is not None and icon_of("AI 说明") == main_icon

    # Its close box destroys it; F1 builds a new one, with the same icon.
    wininfo("post", "HexiuToolHelp", WM_CLOSE, 0, 0, env=env)
    assert wait_until(lambda: not help_windows(env))
    wininfo("post", "HexiuToolMain", WM_KEYDOWN, VK_F1, 0, env=env)
    assert find_window("HexiuToolHelp", timeout=15, env=env, visible=True) is not None
    assert icon_of("AI 说明") == main_icon

    # The main window's close box only hides it.
    wininfo("post", "HexiuToolMain", WM_CLOSE, 0, 0, env=env)
    assert find_window("HexiuToolMain", timeout=10, env=env, visible=False) is not None
    assert prog.running()


def children(env):
    r = wininfo("children", "HexiuToolMain", env=env)
    return [json.loads(line) for line in r.out.splitlines() if line.strip()]


def test_boxes_take_the_free_height_and_a_long_error_shows_whole(fresh_prefix):
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}  # for the painted texts
    start_program(HXTOOL, ["-no-http"], env=env)
    win = find_window("HexiuToolMain", "禾岫开发者工具", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"

    def boxes():
        kids = [c for c in children(env) if c["visible"]]
        tall = sorted((c for c in kids if c["class"] == "HXUI_EDITBOX" and c["h"] > 80), key=lambda c: c["y"])
        row = [c for c in kids if c["class"] in ("HXUI_EDITBOX", "HXUI_SELECT") and c["h"] <= 40]
        return tall, max(c["y"] + c["h"] for c in row), kids

    (inp, out), row_bottom, _ = boxes()
    # The JSON tool's card holds one row: the input starts under it, below
    # its label, and the boxes reach down to the status line at the bottom.
    assert inp["y"] - row_bottom <= 14 + 12 + 40, (inp, row_bottom)
    assert win["client_height"] - (out["y"] + out["h"]) <= 48, (out, win)
    assert inp["h"] > 124 and out["h"] > 152 and out["h"] > inp["h"], (inp, out)
    # The hash tool's check boxes and file box take the same one row: the
    # boxes stay where they are.
    lst = next(c for c in children(env) if c["class"] == "HXUI_LIST")
    wininfo("click", "HexiuToolMain", lst["x"] + 60, lst["y"] + 5 * 64 + 32, env=env)  # 哈希
    assert wait_until(lambda: any(c["class"] == "HXUI_CHECK" for c in boxes()[2])), boxes()[2]
    tall, hash_row, _ = boxes()
    assert tall == [inp, out] and hash_row == row_bottom, (tall, hash_row)
    wininfo("click", "HexiuToolMain", lst["x"] + 60, lst["y"] + 32, env=env)  # back to JSON
    assert wait_until(lambda: not any(c["class"] == "HXUI_CHECK" for c in boxes()[2])), boxes()[2]

    # A long failure message is broken into lines the output box shows
    # whole, nothing of it dropped.
    wininfo("click", "HexiuToolMain", inp["x"] + 100, inp["y"] + 40, env=env)
    bad = '{"name": "value", "list": [1, 2, 3], "nested": {"a": true, "b": null, "c": "some long text"}, "broken": }'
    wininfo("keys", "HexiuToolMain", "text:" + bad, env=env)
    assert wait_until(lambda: json.loads(wininfo("focus", "HexiuToolMain", env=env).out)["text"] == bad)
    run = next(c for c in children(env) if c["class"] == "HXUI_BUTTON" and c["text"] == "执行")
    wininfo("click", "HexiuToolMain", run["x"] + 20, run["y"] + 10, env=env)

    def shown():
        inner = [c for c in children(env) if c["class"] == "Edit" and c["y"] >= out["y"] and c["y"] < out["y"] + out["h"]]
        return inner[0]["text"] if inner else ""

    assert wait_until(lambda: shown().startswith("× JSON 非法：")), shown()
    lines = shown().split("\r\n")
    assert len(lines) >= 2, lines
    whole = "".join(lines)
    assert "列附近，" in whole and not whole.endswith("，"), whole
    # The status line tells of the failure in the error colour, not the accent's.
    def status():
        return [t["color"] for t in painted_texts("HexiuToolMain", env=env) if t["text"] == "执行出错，见输出框"]
    assert wait_until(lambda: status() == [RED]), painted_texts("HexiuToolMain", env=env)


def test_a_conversion_not_run_is_told_in_the_error_colour(fresh_prefix):
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}  # for the painted texts
    start_program(HXTOOL, ["-no-http"], env=env)
    assert find_window("HexiuToolMain", "禾岫开发者工具", timeout=30, env=env, visible=True) is not None
    lst = next(c for c in children(env) if c["class"] == "HXUI_LIST")
    wininfo("click", "HexiuToolMain", lst["x"] + 60, lst["y"] + 6 * 64 + 32, env=env)  # 批量转换

    def status(text):
        return [t["color"] for t in painted_texts("HexiuToolMain", env=env) if t["text"] == text]

    assert wait_until(lambda: status("类别")), painted_texts("HexiuToolMain", env=env)  # the converter's card
    run = next(c for c in children(env) if c["class"] == "HXUI_BUTTON" and c["text"] == "执行")
    wininfo("click", "HexiuToolMain", run["x"] + 20, run["y"] + 10, env=env)  # with the input still empty
    assert wait_until(lambda: status("未执行：输入为空") == [RED]), painted_texts("HexiuToolMain", env=env)
