"""hx-remind's windows as a person meets them on both screens and at both
scales: every showing of its alert inside the work area and holding the
keys, the edit dialog's Esc and its time label, and the delete
confirmation wearing the program's icon."""
import json
import os
import subprocess

import pytest

import conftest
from conftest import screenshot, wait_for, wininfo
from test_hxremind import ALERT, CONFIRM, EDIT, MAIN, Remind

WM_CLOSE = 0x0010


def rect(w):
    return w["left"], w["top"], w["right"], w["bottom"]


@pytest.mark.parametrize("screen", ["1600x1000", "1366x768"])
@pytest.mark.parametrize("scale", ["1.0", "1.5"])
def test_every_alert_showing_lies_inside_the_work_area_and_takes_the_keys(screens, tmp_path, screen, scale):
    env = {**screens[screen], **({"HXUI_SCALE": scale} if scale != "1.0" else {})}
    data = tmp_path / "alerts"
    data.mkdir()
    app = Remind(env, data).start()
    assert app.ai("add", "--title", "站会", "--time", "23:59")[0] == 0
    app.win(MAIN)
    area = json.loads(wininfo("workarea", MAIN, env=env).out)
    for showing in range(3):
        assert app.ai("test", "--id", 1)[0] == 0
        w = app.win(ALERT)
        l, t, r, b = rect(w)
        assert area["left"] <= l and area["top"] <= t and r <= area["right"] and b <= area["bottom"], \
            (showing, rect(w), area)
        if showing == 0:
            with conftest.on_display(env["DISPLAY"]):
                screenshot(conftest.ARTIFACTS / f"hxremind-alert-{screen}-{scale}.png", rect=(l, t, r, b))
        # The popup holds the keys: 知道了 has the focus, and Enter presses it.
        know = next(c for c in app.controls(ALERT) if c["text"] == "知道了")
        wait_for(lambda: json.loads(wininfo("focus", ALERT, env=env).out).get("hwnd") == know["hwnd"], 5,
                 "the focus on 知道了")
        if showing == 2:
            assert wininfo("keys", ALERT, "enter", env=env).rc == 0
        else:
            assert wininfo("post", ALERT, WM_CLOSE, 0, 0, env=env).rc == 0
        app.win(ALERT, visible=False)
    app.quit()


def text_columns(png, top, bottom, ground):
    """The x of every column between the rows that holds a pixel far from the ground colour."""
    raw = subprocess.run(["convert", str(png), "-crop", f"10000x{bottom - top}+0+{top}", "+repage", "-depth", "8",
                          "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
    width = int(subprocess.run(["identify", "-format", "%w", str(png)], stdout=subprocess.PIPE,
                               check=True).stdout)
    cols = set()
    for i in range(0, len(raw) - 2, 3):
        px = raw[i:i + 3]
        if sum(abs(a - b) for a, b in zip(px, ground)) > 120:
            cols.add((i // 3) % width)
    return cols


@pytest.mark.parametrize("screen", ["1600x1000", "1366x768"])
@pytest.mark.parametrize("scale", ["1.0", "1.5"])
def test_the_edit_dialog_closes_on_esc_from_its_box_and_shows_its_whole_time_label(screens, tmp_path, screen, scale):
    env = {**screens[screen], **({"HXUI_SCALE": scale} if scale != "1.0" else {})}
    data = tmp_path / "edit"
    data.mkdir()
    app = Remind(env, data).start()
    assert app.ai("add", "--title", "站会", "--time", "23:59")[0] == 0
    wait_for(lambda: app.controls(MAIN), what="controls")
    lst = next(c for c in app.controls(MAIN) if c["class"] == "HXUI_LIST")
    assert wininfo("click", MAIN, lst["x"] + 120, lst["y"] + 30, env=env).rc == 0
    app.press(MAIN, "编 辑")
    w = app.win(EDIT)
    f = float(scale)
    # The label's text ends with room to spare before the card's inner edge
    # (x 488 of 520): a cut label is drawn with its ellipsis right up to it.
    with conftest.on_display(env["DISPLAY"]):
        shot = conftest.client_shot(w, conftest.ARTIFACTS / f"hxremind-edit-{screen}-{scale}.png")
    cols = [x for x in text_columns(shot, int(130 * f), int(148 * f), (0x1A, 0x1E, 0x2E)) if 40 * f < x < 494 * f]
    assert cols, "no time label drawn"
    assert max(cols) < 460 * f, f"the time label runs to x {max(cols)}, cut at the card's edge"
    # Esc typed where the focus is at open (the title box) cancels the dialog.
    assert json.loads(wininfo("focus", EDIT, env=env).out)["class"] in ("Edit", "HXUI_EDIT")
    assert wininfo("keys", EDIT, "esc", env=env).rc == 0
    app.win(EDIT, visible=False)
    app.quit()


def x_icon(title, program, env):
    """The icon the X window of the program's window titled so shows (its
    _NET_WM_ICON, which Wine fills from the window's or its class's icon and
    else with its own default), once it is there."""
    def read():
        tree = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE, check=True,
                              env={**os.environ, "DISPLAY": env.get("DISPLAY", os.environ["DISPLAY"])}).stdout.decode()
        for line in tree.splitlines():
            if f'"{title}": ("{program}"' in line:
                r = subprocess.run(["xprop", "-id", line.split()[0], "_NET_WM_ICON"], stdout=subprocess.PIPE,
                                   env={**os.environ, "DISPLAY": env.get("DISPLAY", os.environ["DISPLAY"])})
                out = r.stdout.decode(errors="replace")
                if "Icon (" in out:
                    return out
        return None
    return wait_for(read, 10, f"the X icon of {title}")


def test_the_delete_confirmation_wears_the_programs_icon(fresh_prefix, tmp_path):
    data = tmp_path / "icon"
    data.mkdir()
    app = Remind(fresh_prefix, data).start()
    assert app.ai("add", "--title", "站会", "--time", "23:59")[0] == 0
    wait_for(lambda: app.controls(MAIN), what="controls")
    lst = next(c for c in app.controls(MAIN) if c["class"] == "HXUI_LIST")
    assert wininfo("click", MAIN, lst["x"] + 120, lst["y"] + 30, env=fresh_prefix).rc == 0
    click = app.press_waiting(MAIN, "删 除")
    app.win(CONFIRM)
    own = x_icon("删除确认", "hx-remind.exe", fresh_prefix)
    main = x_icon("禾岫提醒", "hx-remind.exe", fresh_prefix)
    assert own == main, "删除确认 shows another icon than the program's:\n" + own[:800]
    assert wininfo("keys", CONFIRM, "esc", env=fresh_prefix).rc == 0
    assert click.wait(20) == 0
    app.quit()
