"""The hub's windows as a person meets them at scale 1.0 and forced 1.5, on
1600 x 1000 and 1366 x 768: every showing of its alert inside the work area,
the trash window painted whole at its scale and wearing the hub's icon, the
mini panel painted where it opens over the main panel, and the keyboard
reaching the main panel's controls."""
import json
import os
import subprocess
import time

import pytest

import conftest
from conftest import (DIST, assert_painted, find_window, free_port, http, painted_shot, screenshot, start_program,
                      wait_for, wine_path, wininfo)

HXBOX = DIST / "hxbox.exe"
MAIN, ALERT, REMIND, TRASH, DRAWER = "HexiuBoxMain", "HexiuBoxAlert", "HexiuRemindTool", "HexiuBoxTrash", \
    "HexiuBoxDrawer"
WM_CLOSE, WM_COMMAND, MSG_DRAWER = 0x0010, 0x0111, 0x8000 + 20
BG, MUTED = (0x0F, 0x11, 0x15), (0x8B, 0x90, 0xA8)


def start_hub(env, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    # No network here: the weather's daily alert would take the popup.
    (data / "settings.json").write_text('{"weather_on": false}', encoding="utf-8")
    port = free_port()
    start_program(HXBOX, ["-data", wine_path(data), "-port", port], env=env, port=port)
    assert find_window(MAIN, env=env, visible=True, timeout=30)
    return port


def scaled(env, scale):
    return {**env, **({"HXUI_SCALE": scale} if scale != "1.0" else {})}


def controls(cls, env):
    r = wininfo("children", cls, env=env)
    assert r.rc == 0, r
    return [json.loads(line) for line in r.out.splitlines() if line.strip()]


def press(cls, text, env):
    b = next(c for c in controls(cls, env) if c["class"] == "HXUI_BUTTON" and c["text"] == text and c["visible"])
    assert wininfo("click", cls, b["x"] + b["w"] // 2, b["y"] + b["h"] // 2, env=env).rc == 0


@pytest.mark.parametrize("screen", ["1600x1000", "1366x768"])
@pytest.mark.parametrize("scale", ["1.0", "1.5"])
def test_every_alert_showing_lies_inside_the_work_area(screens, tmp_path, screen, scale):
    env = scaled(screens[screen], scale)
    port = start_hub(env, tmp_path)
    assert http("POST", port, "/api/reminders", {"title": "喝水", "time": "09:30"}).status == 200
    area = json.loads(wininfo("workarea", MAIN, env=env).out)
    for showing in range(3):
        assert http("POST", port, "/api/reminders/1/test").status == 200
        w = wait_for(lambda: find_window(ALERT, env=env, visible=True, timeout=0), 15, "the popup")
        assert area["left"] <= w["left"] and area["top"] <= w["top"] and w["right"] <= area["right"] and \
            w["bottom"] <= area["bottom"], (showing, w, area)
        assert wininfo("post", ALERT, WM_CLOSE, 0, 0, env=env).rc == 0
        assert find_window(ALERT, env=env, visible=False, timeout=5)


def text_pixels(png, box, colour, tolerance=40):
    """How many pixels of the box (left, top, right, bottom) are near the colour."""
    l, t, r, b = box
    raw = subprocess.run(["convert", str(png), "-crop", f"{r - l}x{b - t}+{l}+{t}", "+repage", "-depth", "8",
                          "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
    return sum(1 for i in range(0, len(raw) - 2, 3)
               if sum(abs(a - c) for a, c in zip(raw[i:i + 3], colour)) <= tolerance)


def x_icon(title, program, env, size=None):
    """The icon (_NET_WM_ICON, which Wine fills from the window's or its
    class's icon, else with its own default) of the program's X window with
    that title (and client size "WxH"), once the window is mapped."""
    xenv = {**os.environ, "DISPLAY": env.get("DISPLAY", os.environ["DISPLAY"])}

    def read():
        tree = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE, check=True,
                              env=xenv).stdout.decode()
        for line in tree.splitlines():
            if f'"{title}": ("{program}"' in line and (size is None or f" {size}+" in line):
                out = subprocess.run(["xprop", "-id", line.split()[0], "_NET_WM_ICON"], stdout=subprocess.PIPE,
                                     env=xenv).stdout.decode(errors="replace")
                if "Icon (" in out:
                    return out.split("Icon (")[1].strip()  # the first (largest) image
        return None
    return wait_for(read, 10, f"the X icon of {title}")


@pytest.mark.parametrize("screen", ["1600x1000", "1366x768"])
@pytest.mark.parametrize("scale", ["1.0", "1.5"])
def test_the_trash_window_paints_whole_at_its_scale_with_the_hubs_icon(screens, tmp_path, screen, scale):
    env = scaled(screens[screen], scale)
    start_hub(env, tmp_path)
    assert wininfo("post", MAIN, WM_COMMAND, 4011, 0, env=env).rc == 0
    assert find_window(REMIND, env=env, visible=True, timeout=15)
    press(REMIND, "最近删除", env)
    w = find_window(TRASH, env=env, visible=True, timeout=15)
    assert w, "最近删除 not shown"
    with conftest.on_display(env["DISPLAY"]):
        png = painted_shot(w, conftest.ARTIFACTS / f"hxbox-trash-{screen}-{scale}.png", BG)
    f = w["client_width"] / 620
    assert abs(f - float(scale)) < 0.2 or screen == "1366x768", (w, scale)
    # The status line and the fixed hint sit below the card at their enlarged
    # place, not at the design one under the list.
    below = (int(20 * f), int(382 * f), int(600 * f), min(int(436 * f), w["client_height"] - 1))
    assert text_pixels(png, below, MUTED) > 50, f"no hint drawn below the list in {png}"
    # The hub's own icon, as its main panel wears it.
    main = find_window(MAIN, env=env)
    own = x_icon("最近删除", "hxbox.exe", env)
    assert own == x_icon(main["title"], "hxbox.exe", env, f"{main['client_width']}x{main['client_height']}"), \
        "最近删除 wears another icon than the hub's:\n" + own[:600]


def test_the_mini_panel_paints_where_it_opens_over_the_main_panel(fresh_prefix, tmp_path):
    env = scaled(fresh_prefix, "1.5")
    start_hub(env, tmp_path)
    main = find_window(MAIN, env=env, visible=True)
    # Beside a stand-in pet in the middle of the enlarged main panel.
    x, y = 600, 300
    assert wininfo("post", DRAWER, MSG_DRAWER, 2, 0, env=env).rc == 0
    assert wininfo("post", DRAWER, MSG_DRAWER, 1, (y << 16) | x, env=env).rc == 0
    wait_for(lambda: find_window(DRAWER, env=env, visible=True, timeout=0), 15, "the mini panel")
    time.sleep(1.5)  # the slide-in ends and the panel has painted
    d = find_window(DRAWER, env=env, visible=True)
    cl, ct = main["client_left"], main["client_top"]
    cr, cb = cl + main["client_width"], ct + main["client_height"]
    box = (d["left"], d["top"], d["right"], d["bottom"])
    # What the screen shows there, as a person sees it: the panel, not black.
    png = screenshot(conftest.ARTIFACTS / "hxbox-drawer-over-main-1.5.png", rect=box, judge=False)
    assert_painted(png)
    assert not (cl <= box[0] and ct <= box[1] and box[2] <= cr and box[3] <= cb), (box, main)


def test_tab_moves_from_the_main_panel_into_its_controls(fresh_prefix, tmp_path):
    env = fresh_prefix
    start_hub(env, tmp_path)
    main = find_window(MAIN, env=env, visible=True)
    assert wininfo("keys", MAIN, "tab", env=env).rc == 0
    kids = {c["hwnd"] for c in controls(MAIN, env)}
    focus = wait_for(lambda: (lambda f: f if f.get("hwnd") in kids else None)(
        json.loads(wininfo("focus", MAIN, env=env).out)), 5, "the focus on a control of the panel")
    assert focus["hwnd"] != main["hwnd"]
    first = focus["hwnd"]
    assert wininfo("keys", MAIN, "tab", env=env).rc == 0
    wait_for(lambda: json.loads(wininfo("focus", MAIN, env=env).out).get("hwnd") not in (first, main["hwnd"]), 5,
             "the focus on the next control")
