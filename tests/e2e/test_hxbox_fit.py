"""The hub's secondary windows on a laptop screen (1366 x 768) at the forced
scale 1.5: each one, opened the way a person opens it, lies inside the work
area, takes the largest factor up to 1.5 at which the screen holds it whole
(so it shows its whole design at that factor instead of scrolling), and the
layout audit finds nothing in it. Screenshots are kept for eyes."""
import json
import os
import subprocess
import time

import pytest

import conftest
from conftest import (DIST, assert_audit_clean, audit_log_size, find_window, free_port, http, prefix_dirs,
                      screenshot, start_desktop, start_program, wine_path, wininfo)
from test_scale_forced import _xvfb

HXBOX = DIST / "hxbox.exe"
WM_CLOSE, WM_COMMAND = 0x0010, 0x0111
MSG_DRAWER = 0x8000 + 20
SCREEN_W, SCREEN_H = 1366, 768
# Every tool switched on: the mini panel at its tallest.
TOOLS = ["clip", "pass", "notes", "vpn", "tunnel", "salary", "dudu", "diff", "export", "pdf", "dl", "send", "dup",
         "img", "rename", "shred", "todo", "vault", "tool", "zip", "site", "ocr", "net", "disk"]


@pytest.fixture(scope="module")
def hub(tmp_path_factory):
    base = tmp_path_factory.mktemp("hubfit")
    xvfb, display = _xvfb(f"{SCREEN_W}x{SCREEN_H}")
    env = {"WINEPREFIX": str(base / "p"), "DISPLAY": display}
    subprocess.run(["cp", "-a", str(conftest.TEMPLATE), env["WINEPREFIX"]], check=True)
    subprocess.run(["wineserver", "-p"], env=conftest._env(env), check=True)
    start_desktop(env)
    env = {**env, "HXUI_SCALE": "1.5", "HXUI_LAYOUT_DEBUG": "1"}
    tools = prefix_dirs(env)["appdata"] / "HexiuBox" / "tools.json"
    tools.parent.mkdir(parents=True, exist_ok=True)
    tools.write_text(json.dumps({t: True for t in TOOLS}))
    (base / "data").mkdir()
    # No network here: from its judgement time on, the weather's daily alert
    # would report the failed fetch over the windows this module looks at.
    (base / "data" / "settings.json").write_text('{"weather_on": false}', encoding="utf-8")
    port = free_port()
    prog = start_program(HXBOX, ["-data", wine_path(base / "data"), "-port", port], env=env, port=port)
    conftest._started.remove(prog)  # kept for the whole module
    saved = os.environ.get("DISPLAY")
    os.environ["DISPLAY"] = display  # the screenshots' display
    try:
        assert find_window("HexiuBoxMain", env=env, visible=True, timeout=30)
        # One reminder, so the edit window has something to open.
        assert http("POST", port, "/api/reminders", {"title": "交周报", "time": "09:30"}).status == 200
        yield {"env": env, "port": port}
    finally:
        if saved is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = saved
        prog.stop()
        subprocess.run(["wineserver", "-k"], env=conftest._env(env), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        conftest._stop_xvfb(xvfb)


def controls(hub, cls):
    r = wininfo("children", cls, env=hub["env"])
    assert r.rc == 0, r
    return [json.loads(line) for line in r.out.splitlines() if line.strip()]


def press(hub, cls, text):
    b = next(c for c in controls(hub, cls)
             if c["class"] == "HXUI_BUTTON" and c["text"].startswith(text) and c["visible"])
    assert wininfo("click", cls, b["x"] + b["w"] // 2, b["y"] + b["h"] // 2, env=hub["env"]).rc == 0


def post(hub, cls, msg, wp=0, lp=0):
    assert wininfo("post", cls, msg, wp, lp, env=hub["env"]).rc == 0


def open_edit(hub):
    lst = next(c for c in controls(hub, "HexiuRemindTool") if c["class"] == "HXUI_LIST")
    assert wininfo("click", "HexiuRemindTool", lst["x"] + 120, lst["y"] + 30, env=hub["env"]).rc == 0
    time.sleep(0.5)
    press(hub, "HexiuRemindTool", "编 辑")


def to_main(cmd):
    return lambda h: post(h, "HexiuBoxMain", WM_COMMAND, cmd)


# Name, class, how it opens, its designed client width at the factor the
# 1366 x 768 screen holds it whole at (1.5, else 1.3, 1.15 or 1; 0 where
# the window sizes itself to the screen), whether it stays open for the
# windows opened from it.
WINDOWS = [
    ("settings", "HexiuBoxSettings", to_main(4008), 828, False),
    ("toolsadmin", "HexiuBoxToolsAdmin", to_main(4012), 0, False),
    ("aihelp", "HexiuBoxAIHelp", lambda h: press(h, "HexiuBoxMain", "AI 说明"), 0, False),
    ("weather", "HexiuBoxWeather", to_main(4013), 760, False),
    ("remind", "HexiuRemindTool", to_main(4011), 0, True),
    ("repeat", "HexiuRemindRepeat", lambda h: press(h, "HexiuRemindTool", "重复："), 870, False),
    ("trash", "HexiuBoxTrash", lambda h: press(h, "HexiuRemindTool", "最近删除"), 930, False),
    ("edit", "HexiuRemindEdit", open_edit, 644, False),
    ("drawer", "HexiuBoxDrawer", lambda h: post(h, "HexiuBoxDrawer", MSG_DRAWER, 1, (300 << 16) | 600), 0, True),
]


@pytest.mark.parametrize("name,cls,opens,width,stays", WINDOWS, ids=[w[0] for w in WINDOWS])
def test_window_fits_the_work_area_and_audits_clean(hub, artifacts_dir, name, cls, opens, width, stays):
    env = hub["env"]
    since = audit_log_size(env)
    opens(hub)
    assert find_window(cls, env=env, visible=True, timeout=15), f"{cls} did not open"
    time.sleep(1.5)  # placed, fitted and painted
    win = find_window(cls, env=env, visible=True)
    screenshot(artifacts_dir / f"hubfit_{name}_150_1366x768.png")
    assert 0 <= win["left"] and 0 <= win["top"], win
    assert win["right"] <= SCREEN_W and win["bottom"] <= SCREEN_H, win
    assert win["client_width"] >= width, win
    # The hub audits its open windows when asked, and logs each pass.
    results = http("GET", hub["port"], "/api/ui/audit", timeout=30).json["results"]
    assert [r for r in results if r["issues"]] == []
    if name != "drawer":  # a layered window, answered above
        assert_audit_clean(env, cls, since=since, settle=1.0)
    if not stays:
        post(hub, cls, WM_CLOSE)
        assert find_window(cls, env=env, visible=False, timeout=10) or not find_window(cls, env=env, timeout=0)
