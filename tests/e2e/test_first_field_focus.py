"""The first field has the caret when a window opens and when it is shown
again: keys typed right after a window appears land in its first box
(hxvault's password, hx-dl's address), and a window hidden and shown again
from its tray starts at that box once more, wherever the focus was before."""
import json
import shutil

import pytest

from conftest import DIST, find_window, free_port, start_program, wait_until, wine_path, wininfo

WM_USER, WM_LBUTTONUP = 0x0400, 0x0202


def vault(tmp_path, env):
    home = tmp_path / "app"
    home.mkdir()
    shutil.copy(DIST / "tools" / "hxvault.exe", home / "hxvault.exe")
    return start_program(home / "hxvault.exe", ["-no-http"], env=env)


def downloads(tmp_path, env):
    port = free_port()
    return start_program(DIST / "tools" / "hx-dl.exe", ["-dir", wine_path(tmp_path / "data"), "-port", port],
                         env=env, port=port)


# program, its window, the first box's top left in the client area, another
# box to move the focus to (None: the window has no tray to show it again).
CASES = [
    pytest.param(vault, "HexiuVaultMain", "禾岫保险箱", (300, 222), None, id="hxvault"),
    pytest.param(downloads, "HexiuDlMain", "禾岫下载器", (36, 102), (300, 212), id="hx-dl"),
]


@pytest.mark.parametrize("start, cls, title, box, other", CASES)
def test_first_box_takes_the_keys(fresh_prefix, tmp_path, start, cls, title, box, other):
    env = fresh_prefix
    start(tmp_path, env)
    assert find_window(cls, title, timeout=30, env=env, visible=True)

    def focus():
        return json.loads(wininfo("focus", cls, env=env).out)

    def at(xy, text):
        f = focus()
        return f["class"] == "Edit" and (f["x"], f["y"]) == xy and f["text"] == text

    wininfo("keys", cls, "text:禾岫", env=env)
    assert wait_until(lambda: at(box, "禾岫")), focus()
    if other is None:
        return
    wininfo("click", cls, *other, env=env)
    assert wait_until(lambda: focus()["y"] != box[1]), focus()
    wininfo("close", cls, env=env)
    assert find_window(cls, timeout=10, env=env, visible=False)
    wininfo("post", cls, WM_USER + 1, 0, WM_LBUTTONUP, env=env)  # a click on the tray icon
    assert find_window(cls, timeout=10, env=env, visible=True)
    assert wait_until(lambda: at(box, "禾岫")), focus()
