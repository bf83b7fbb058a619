"""The hub's settings and tools admin windows as a new user sees them. A
scale choice is saved for the next start while every open window keeps
painting at the scale it was laid out with: the settings window's first card
stays pixel for pixel the same after each choice, and the window's texts
agree on what takes effect when. The tools admin list and the hub's windows
are kept as screenshots for eyes."""
import json
import subprocess
import time

import pytest

import conftest
from conftest import (DIST, find_window, free_port, painted_texts, prefix_dirs, screenshot, start_program, wine_path,
                      wininfo)

HXBOX = DIST / "hxbox.exe"
WM_COMMAND, WM_CLOSE = 0x0111, 0x0010
CMD_SETTINGS, CMD_TOOLS_ADMIN = 4008, 4012
# Scale buttons at UI scale 1.0: x 150, 268, 386, y 364, 110 x 36.
SCALES = [("compact", "100", (205, 382)), ("loose", "130", (441, 382)), ("standard", "115", (323, 382))]


def client_shot(path, win):
    rect = (win["client_left"], win["client_top"], win["client_left"] + win["client_width"],
            win["client_top"] + win["client_height"])
    return screenshot(path, rect=rect, title=win["title"] or None)


def region(png, box, hole=None):
    """The raw pixels of a box (left, top, width, height) of a PNG, with the
    hole (a box in the same terms) blacked out."""
    l, t, w, h = box
    cut = []
    if hole:
        hl, ht, hw, hh = hole
        cut = ["-fill", "black", "-draw", f"rectangle {hl},{ht} {hl + hw - 1},{ht + hh - 1}"]
    return subprocess.run(["convert", str(png), *cut, "-crop", f"{w}x{h}+{l}+{t}", "+repage", "rgb:-"],
                          stdout=subprocess.PIPE, check=True).stdout


@pytest.fixture
def hub(fresh_prefix, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    # No network here: from its judgement time on, the weather would report
    # its failed fetch while the settings window is compared with itself.
    (data / "settings.json").write_text('{"weather_on": false}', encoding="utf-8")
    port = free_port()
    prog = start_program(HXBOX, ["-data", wine_path(data), "-port", port], env=fresh_prefix, port=port)
    assert find_window("HexiuBoxMain", env=fresh_prefix, visible=True, timeout=20) is not None
    yield fresh_prefix
    prog.stop()


def test_scale_choice_waits_for_the_restart(hub, artifacts_dir):
    env = hub
    assert wininfo("post", "HexiuBoxMain", WM_COMMAND, CMD_SETTINGS, 0, env=env).rc == 0
    win = find_window("HexiuBoxSettings", env=env, visible=True, timeout=10)
    assert win is not None
    time.sleep(0.8)
    before = client_shot(artifacts_dir / "hxbox_settings_before.png", win)
    scale_file = prefix_dirs(env)["localappdata"] / "hxui" / "ui-scale.txt"
    first_card = (24, 50, win["client_width"] - 48, 196)
    # The nickname box has the keys when the window opens and gives them up
    # at the first click: its caret and focus frame are no part of the scale.
    nickname = (40, 92, 300, 36)
    for key, content, point in SCALES:
        assert wininfo("click", "HexiuBoxSettings", *map(str, point), env=env).rc == 0
        time.sleep(0.8)
        after = find_window("HexiuBoxSettings", env=env, visible=True)
        assert (after["client_width"], after["client_height"]) == (win["client_width"], win["client_height"])
        shot = client_shot(artifacts_dir / f"hxbox_settings_{key}.png", after)
        assert scale_file.read_text().strip() == content
        assert region(shot, first_card, nickname) == region(before, first_card, nickname), \
            f"the first card changed after {key}"
    wininfo("post", "HexiuBoxSettings", WM_CLOSE, 0, 0, env=env)


def test_settings_texts_agree_on_when_a_choice_applies(fresh_prefix, tmp_path, artifacts_dir):
    """The note beside the save button and the footer of a scale choice
    tell the same story: the scale waits for the restart, the rest applies
    once saved."""
    data = tmp_path / "data"
    data.mkdir()
    port = free_port()
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    prog = start_program(HXBOX, ["-data", wine_path(data), "-port", port], env=env, port=port)
    assert find_window("HexiuBoxMain", env=env, visible=True, timeout=20) is not None
    assert wininfo("post", "HexiuBoxMain", WM_COMMAND, CMD_SETTINGS, 0, env=env).rc == 0
    win = find_window("HexiuBoxSettings", env=env, visible=True, timeout=10)
    assert win is not None
    note = "界面缩放重启后生效，其余保存即生效"

    def said():
        return [t["text"] for t in painted_texts("HexiuBoxSettings", env=env) if t["window"] == "HexiuBoxSettings"]
    deadline = time.time() + 10
    while note not in said():
        assert time.time() < deadline, said()
        time.sleep(0.3)
    assert wininfo("click", "HexiuBoxSettings", *map(str, SCALES[1][2]), env=env).rc == 0
    footer = "界面缩放已保存为「宽松」，重启禾岫工具箱后生效"
    while footer not in said():
        assert time.time() < deadline, said()
        time.sleep(0.3)
    # Nothing on the window claims that every setting applies at once.
    assert "保存后立即生效" not in said() and said().count(note) == 1, said()
    client_shot(artifacts_dir / "hxbox_settings_scale_note.png", find_window("HexiuBoxSettings", env=env))
    prog.stop()


def test_tools_admin_list(hub, artifacts_dir):
    env = hub
    assert wininfo("post", "HexiuBoxMain", WM_COMMAND, CMD_TOOLS_ADMIN, 0, env=env).rc == 0
    win = find_window("HexiuBoxToolsAdmin", env=env, visible=True, timeout=10)
    assert win is not None
    time.sleep(1.2)
    client_shot(artifacts_dir / "hxbox_tools_admin_list.png", win)

    # "全部关闭" leaves the panel with its empty-state bar, kept for eyes.
    assert wininfo("click", "HexiuBoxToolsAdmin", str(win["client_width"] - 24 - 56), "88", env=env).rc == 0
    tools_json = prefix_dirs(env)["appdata"] / "HexiuBox" / "tools.json"
    deadline = time.time() + 10
    while not (tools_json.exists() and not any(json.loads(tools_json.read_text(encoding="utf-8")).values())):
        assert time.time() < deadline, "全部关闭 did not switch every tool off"
        time.sleep(0.2)
    time.sleep(0.5)
    client_shot(artifacts_dir / "hxbox_tools_admin_all_off.png", find_window("HexiuBoxToolsAdmin", env=env))
    wininfo("post", "HexiuBoxToolsAdmin", WM_CLOSE, 0, 0, env=env)
    assert find_window("HexiuBoxToolsAdmin", env=env, visible=False, timeout=5) is not None
    wininfo("send", "HexiuBoxMain", 0x0014, 0, 0, env=env)  # nothing to wait for; the panel repaints meanwhile
    time.sleep(2)
    client_shot(artifacts_dir / "hxbox_panel_all_off.png", find_window("HexiuBoxMain", env=env, visible=True))
