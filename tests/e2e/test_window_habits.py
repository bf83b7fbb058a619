"""The keys a Windows user expects in every window, driven with real key
presses in the toolkit's gallery: Tab and Shift+Tab walk the controls in
reading order (whatever their creation order), Ctrl+A selects an edit box's
text, Enter presses the main button from an edit box, Esc closes the owned
window while an edit box has the focus."""
import json
import time

import pytest

from conftest import find_window, screenshot, start_program, wininfo

KEYS = "HXUI_GalleryKeys"


def focus():
    r = wininfo("focus", KEYS)
    assert r.rc == 0, r
    f = json.loads(r.out.strip())
    return f["class"], (f.get("x"), f.get("y")), f.get("text"), f.get("sel")


def press(*keys):
    assert wininfo("keys", KEYS, *keys).rc == 0


def test_tab_enter_esc_and_select_all(testbin, artifacts_dir):
    exe = testbin / "hxui_gallery.exe"
    if not exe.exists():
        pytest.skip("hxui_gallery.exe not built")
    prog = start_program(exe, ["-keys", "-exit-after-ms", "60000"])
    win = find_window(KEYS, "键盘", timeout=20, visible=True)
    assert win is not None, "the keys window did not open"
    time.sleep(0.5)

    # The first box (top left) has the focus; typing lands there.
    assert focus()[:2] == ("Edit", (16, 16))
    press("text:禾岫ab")
    assert focus()[2:] == ("禾岫ab", [4, 4])
    press("ctrl+a")
    assert focus()[3] == [0, 4]

    # Reading order: first box, second box, check box, 取消, 确定, and round again.
    order = [("Edit", (236, 16)), ("HXUI_CHECK", (16, 68)), ("HXUI_BUTTON", (192, 118)),
             ("HXUI_BUTTON", (324, 118)), ("Edit", (16, 16))]
    for want in order:
        press("tab")
        assert focus()[:2] == want
    for want in reversed(order[:-1]):
        press("shift+tab")
        assert focus()[:2] == want
    press("shift+tab")
    assert focus()[:2] == ("Edit", (16, 16))
    screenshot(artifacts_dir / "hxui_keys.png", title="键盘")

    # Enter in an edit box presses the main button, not the first button.
    press("enter")
    assert find_window(KEYS, "已确定：禾岫ab", timeout=5) is not None
    assert focus()[:2] == ("Edit", (16, 16))

    # Esc closes the owned window although an edit box has the focus.
    press("esc")
    deadline = time.time() + 5
    while time.time() < deadline:
        w = find_window(KEYS, timeout=0.1)
        if w is None or not w["visible"]:
            break
        time.sleep(0.2)
    else:
        pytest.fail("Esc did not close the window")
    assert find_window("HXUI_Gallery", timeout=2, visible=True) is not None  # only the owned window
    prog.stop()


def test_hxtool_help_closes_on_esc(fresh_prefix, dist):
    env = fresh_prefix
    prog = start_program(dist / "tools" / "hx-tool.exe", ["-no-http"], env=env)
    assert find_window("HexiuToolMain", timeout=30, env=env, visible=True) is not None
    assert wininfo("post", "HexiuToolMain", 0x0100, 0x70, 0, env=env).rc == 0  # F1
    assert find_window("HexiuToolHelp", "AI 说明", timeout=15, env=env, visible=True) is not None
    time.sleep(0.5)
    assert wininfo("keys", "HexiuToolHelp", "esc", env=env).rc == 0
    deadline = time.time() + 5
    while find_window("HexiuToolHelp", timeout=0.1, env=env) is not None:
        assert time.time() < deadline, "Esc did not close the help window"
        time.sleep(0.2)
    assert find_window("HexiuToolMain", timeout=2, env=env) is not None  # the main window stays
    prog.stop()
