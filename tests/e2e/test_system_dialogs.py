"""The system's own dialogs a program shows (message boxes, the file
pickers) reach the screen under Wine without a window manager: one that
opened wholly inside its owner would stay black there, so the toolkit moves
it out as it is shown. Checked on hx-shred's confirmation before a shred,
which the system centres on the main window: 3 s after it opened its client
area on the screen is painted, it sticks out of the main window, and it
keeps its question and buttons."""
import json
import shutil
import threading
import time

from conftest import (DIST, assert_painted, client_rect, client_shot, find_window, start_program, typed_in,
                      wait_until, wine_path, wininfo)

SRC_EXE = DIST / "tools" / "hx-shred.exe"
CLASS = "HXSHRED_MAIN"
WM_CLOSE = 0x0010
PATH_Y, SHRED_X = 169, 900


def inside(a, b):
    """Whether rectangle a (left, top, right, bottom) lies wholly inside b."""
    return a[0] >= b[0] and a[1] >= b[1] and a[2] <= b[2] and a[3] <= b[3]


def test_the_shred_confirmation_is_painted_outside_its_owner(fresh_prefix, artifacts_dir, tmp_path):
    bindir = tmp_path / "bin"
    bindir.mkdir()
    shutil.copy(SRC_EXE, bindir / "hx-shred.exe")
    data = tmp_path / "data"
    data.mkdir()
    (data / "a.txt").write_bytes(b"a" * 100)
    env = dict(fresh_prefix)
    prog = start_program(bindir / "hx-shred.exe", ["-no-http"], env=env)
    win = find_window(CLASS, "禾岫文件粉碎", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    wininfo("click", CLASS, 200, PATH_Y, env=env)
    wininfo("keys", CLASS, f"text:{wine_path(data)}", env=env)
    typed_in(CLASS, wine_path(data), env=env)

    # The click waits while the confirmation runs its own loop.
    clicker = threading.Thread(target=wininfo, args=("click", CLASS, SHRED_X, PATH_Y), kwargs={"env": env})
    clicker.start()
    box = find_window("#32770", "粉碎确认", timeout=20, env=env, visible=True)
    assert box is not None and box["owner"] == win["hwnd"]
    time.sleep(3)
    box = find_window("#32770", "粉碎确认", env=env, visible=True)
    # What the screen shows there, not the box's own X surface.
    shot = client_shot(box, artifacts_dir / "hxshred_confirm_screen.png", judge=False)
    assert_painted(shot)
    assert not inside(client_rect(box), client_rect(win)), (box, win)

    # Still the system's question with its two buttons; No leaves the file.
    kids = [json.loads(l) for l in wininfo("children", "#32770", env=env).out.splitlines() if l.strip()]
    texts = [k["text"] for k in kids if k["visible"]]
    assert any(t.startswith("将不可恢复地粉碎：文件 1 个") for t in texts), texts
    assert sum(k["class"] == "Button" and k["visible"] for k in kids) == 2, kids
    wininfo("keys", "#32770", "tab", "enter", env=env)
    clicker.join(30)
    assert wait_until(lambda: find_window("#32770", "粉碎确认", timeout=0, env=env) is None)
    time.sleep(0.5)
    assert (data / "a.txt").read_bytes() == b"a" * 100
    wininfo("post", CLASS, WM_CLOSE, 0, 0, env=env)
    prog.stop()
