"""hx-tool's windows under Xvfb: the main window opens by its class with the
layout self-audit on and clean, F1 opens one AI help window (again after it
was closed), the close box only hides the main window, and a screenshot is
kept for eyes. The prefix is the module's own, so the audit log starts empty."""
import re
import subprocess
import time

import pytest

from conftest import DIST, find_window, pixel, prefix_dirs, screenshot, start_program, wait_until, wininfo

HXTOOL = DIST / "tools" / "hx-tool.exe"
WM_CLOSE, WM_KEYDOWN, VK_F1 = 0x0010, 0x0100, 0x70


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

    # Its close box destroys it; F1 builds a new one.
    wininfo("post", "HexiuToolHelp", WM_CLOSE, 0, 0, env=env)
    assert wait_until(lambda: not help_windows(env))
    wininfo("post", "HexiuToolMain", WM_KEYDOWN, VK_F1, 0, env=env)
    assert find_window("HexiuToolHelp", timeout=15, env=env, visible=True) is not None

    # The main window's close box only hides it.
    wininfo("post", "HexiuToolMain", WM_CLOSE, 0, 0, env=env)
    assert find_window("HexiuToolMain", timeout=10, env=env, visible=False) is not None
    assert prog.running()
