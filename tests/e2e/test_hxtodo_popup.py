"""hx-todo's 待办提醒 popup and its manage window's button row as a person
meets them on a 1600 x 1000 and a 1366 x 768 screen, at scale 1.0 and forced
1.5: every showing of the popup (three in a row) lies inside the work area
and Esc closes it, and 撤销删除 ends where the cards above it end."""
import json

import pytest

import conftest
from conftest import DIST, find_window, free_port, http, painted_shot, start_program, wait_for, wine_path, wininfo

HXTODO = DIST / "tools" / "hx-todo.exe"
PET, MANAGE, REMIND = "HexiuTodoPet", "HexiuTodoManage", "HexiuTodoRemind"
WM_COMMAND, OPEN_MANAGE = 0x0111, 4004
BG = (0x0F, 0x11, 0x15)
CASES = [(screen, scale) for screen in ("1600x1000", "1366x768") for scale in ("1.0", "1.5")]


@pytest.fixture
def todo(screens, tmp_path, request):
    screen, scale = request.param
    env = {**screens[screen], **({"HXUI_SCALE": scale} if scale != "1.0" else {})}
    port, log = free_port(), tmp_path / "todo.log"
    start_program(HXTODO, ["-data", wine_path(tmp_path / "data"), "-port", port, "-log", wine_path(log)], env=env,
                  port=port)
    wait_for(lambda: log.exists() and "UI: 宠物窗已显示" in log.read_text(encoding="utf-8"), 30, "the pet shown")
    return {"env": env, "port": port, "name": f"{screen}_{scale}"}


def work_area(env, cls):
    r = wininfo("workarea", cls, env=env)
    assert r.rc == 0, r
    return json.loads(r.out)


@pytest.mark.parametrize("todo", CASES, indirect=True, ids=[f"{s}-{f}" for s, f in CASES])
def test_every_showing_of_the_popup_lies_in_the_work_area_and_esc_closes_it(todo):
    env = todo["env"]
    places = []
    for showing in range(3):
        assert http("POST", todo["port"], "/api/remind/test").status == 200
        w = find_window(REMIND, env=env, visible=True, timeout=15)
        assert w, f"showing {showing + 1}: the popup did not come"
        a = work_area(env, REMIND)
        places.append((w["left"], w["top"], w["right"], w["bottom"]))
        assert a["left"] <= w["left"] and a["top"] <= w["top"] and w["right"] <= a["right"] and \
            w["bottom"] <= a["bottom"], f"showing {showing + 1} at {places[-1]} leaves the work area {a}"
        if showing == 0:
            with conftest.on_display(env["DISPLAY"]):  # judged painted as it is taken
                painted_shot(w, conftest.ARTIFACTS / f"hxtodo_remind_{todo['name']}.png", BG)
        assert wininfo("keys", REMIND, "esc", env=env).rc == 0
        assert find_window(REMIND, env=env, visible=False, timeout=10), f"showing {showing + 1}: Esc left it open"


@pytest.mark.parametrize("todo", CASES, indirect=True, ids=[f"{s}-{f}" for s, f in CASES])
def test_the_undo_button_ends_where_the_cards_end(todo):
    env = todo["env"]
    assert wininfo("post", PET, WM_COMMAND, OPEN_MANAGE, 0, env=env).rc == 0
    m = find_window(MANAGE, env=env, visible=True, timeout=15)
    assert m, "the manage window did not open"
    f = m["client_width"] / 760  # the cards end 20 design pixels before the right edge
    r = wininfo("children", MANAGE, env=env)
    buttons = {c["text"]: c for c in map(json.loads, r.out.splitlines()) if c["class"] == "HXUI_BUTTON"}
    undo, trash = buttons["撤销删除"], buttons["最近删除"]
    assert undo["x"] + undo["w"] <= round(740 * f) + 1, (undo, m["client_width"])
    assert trash["x"] + trash["w"] < undo["x"], (trash, undo)
