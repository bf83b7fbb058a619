"""The hub at the forced scale 1.5 the way a new user tries it: without the
layout audit, on the 1600 x 1000 screen. Every alert popup, not only the
first, is sized for its enlarged buttons and answers Esc and Enter; the
panel's clock ticks without leaving the outline of its repaint behind."""
import json
import subprocess
import time

import pytest

import conftest
from conftest import DIST, find_window, free_port, http, screenshot, start_program, wait_for, wine_path, wininfo

HXBOX = DIST / "hxbox.exe"
MAIN, ALERT = "HexiuBoxMain", "HexiuBoxAlert"


@pytest.fixture(scope="module")
def hub(fresh_prefix, tmp_path_factory):
    data = tmp_path_factory.mktemp("forced")
    # No network here: the weather's daily alert would take the popup.
    (data / "settings.json").write_text('{"weather_on": false}', encoding="utf-8")
    env = {**fresh_prefix, "HXUI_SCALE": "1.5"}
    port = free_port()
    prog = start_program(HXBOX, ["-data", wine_path(data), "-port", port], env=env, port=port)
    conftest._started.remove(prog)  # kept for the whole module
    assert find_window(MAIN, env=env, visible=True, timeout=30)
    r = http("POST", port, "/api/reminders", {"title": "喝水", "time": "09:30"})
    assert r.status == 200, r
    yield {"env": env, "port": port}
    prog.stop()


def buttons(env):
    r = wininfo("children", ALERT, env=env)
    assert r.rc == 0, r
    return [c for c in map(json.loads, r.out.splitlines()) if c["class"] == "HXUI_BUTTON" and c["visible"]]


def test_every_alert_keeps_its_buttons_inside_and_answers_esc_and_enter(hub):
    env, sizes = hub["env"], []
    # Dismissed by a click on 知道了, then by Esc, then by Enter.
    for way in ("click", "esc", "enter"):
        r = http("POST", hub["port"], "/api/reminders/1/test")
        assert r.status == 200, r
        w = wait_for(lambda: find_window(ALERT, env=env, visible=True, timeout=0), 15, "the popup")
        bs = wait_for(lambda: (lambda b: b if len(b) == 3 and b[0]["h"] > 40 else None)(buttons(env)), 5,
                      "its three buttons at their enlarged size")
        sizes.append((w["client_width"], w["client_height"]))
        for b in bs:
            assert b["x"] >= 0 and b["y"] >= 0, (way, b)
            assert b["x"] + b["w"] <= w["client_width"] and b["y"] + b["h"] <= w["client_height"], (way, b, w)
        know = next(b for b in bs if b["text"] == "知道了")
        if way == "click":
            assert wininfo("click", ALERT, know["x"] + know["w"] // 2, know["y"] + know["h"] // 2, env=env).rc == 0
        else:
            assert wininfo("keys", ALERT, way, env=env).rc == 0
        assert find_window(ALERT, env=env, visible=False, timeout=5), f"{way} left the popup open"
    # The same texts give the same enlarged popup every time.
    assert sizes[0] == sizes[1] == sizes[2], sizes
    assert sizes[0][0] >= 360 * 1.5, sizes


def dark_pixels(png, box):
    """How many pixels of the box (left, top, right, bottom) are darker than
    the theme's ground: the repaint's outline shows as a row or column of
    them across the hero strip."""
    l, t, r, b = box
    raw = subprocess.run(["convert", str(png), "-crop", f"{r - l}x{b - t}+{l}+{t}", "+repage", "-colorspace", "gray",
                          "gray:-"], stdout=subprocess.PIPE, check=True).stdout
    return sum(1 for v in raw if v < 12)


def test_the_panel_clock_ticks_without_a_dark_band(hub, artifacts_dir):
    env = hub["env"]
    w = find_window(MAIN, env=env, visible=True)
    time.sleep(3.5)  # a few ticks of the clock
    shot = screenshot(artifacts_dir / "hxbox_forced_panel_ticks.png")
    # The hero strip at 1.5: its card from about 36 px to the client's right,
    # 110 px down; the clock's repaint lies inside it.
    x0, y0 = w["client_left"], w["client_top"]
    hero = (x0 + 60, y0 + 100, x0 + 900, y0 + 320)
    assert dark_pixels(shot, hero) == 0
