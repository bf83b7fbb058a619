"""hxvault's window under Xvfb, driven as a person would through its buttons
and the system's file dialogs: it audits clean, its footer's warning
reads whole beside however long a folder, it opens the box, seals chosen
files on its worker, exports one through the save dialog, removes one after
asking, locks, and asks before opening a box with a password that opens none
of its containers. Screenshots are kept for eyes."""
import shutil
import subprocess
import sys
import time

from conftest import (DIST, ROOT, TESTBIN, assert_audit_clean, colours_in, _env, find_window, list_windows,
                      painted_texts, screenshot, start_program, wait_until, wine_path, wininfo)

sys.path.insert(0, str(ROOT / "tests"))
import hxvault_container as hc  # noqa: E402

CLASS = "HexiuVaultMain"
PW = "box-pass-1"
PW_BOX, UNLOCK, CREATE = (440, 240), (440, 295), (440, 347)
ADD, EXPORT, REMOVE, LOCK = (75, 496), (197, 496), (309, 496), (411, 496)
ROW1, ROW2 = (300, 130), (300, 193)
BG = (0x0F, 0x11, 0x15)  # the theme's ground


def dialog(env, title=None):
    for w in list_windows(env=env):
        if w["class"] == "#32770" and w["visible"] and (title is None or w["title"] == title):
            return w
    return None


def click(env, xy):
    wininfo("click", CLASS, *xy, env=env)


def click_modal(env, xy):
    """A click whose handler opens a modal dialog: the probe's sent message
    returns only when the dialog closes, so it runs on its own."""
    return subprocess.Popen(["wine", str(TESTBIN / "wininfo.exe"), "click", CLASS, *map(str, xy)], env=_env(env),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def answer(env, *keys, title=None):
    assert wait_until(lambda: dialog(env, title) is not None), f"no dialog {title!r}"
    wininfo("keys", "#32770", *keys, env=env)


def type_password(env, pw):
    click(env, PW_BOX)
    wininfo("keys", CLASS, "ctrl+a", f"text:{pw}", env=env)


def test_box_window(fresh_prefix, artifacts_dir, tmp_path):
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    # A folder deep enough that the footer's whole line would not fit.
    home = tmp_path / "a-folder-with-a-long-name-for-the-safe" / "app"
    home.mkdir(parents=True)
    shutil.copy(DIST / "tools" / "hxvault.exe", home / "hxvault.exe")
    box = home / "vault-box"
    src = tmp_path / "src"
    src.mkdir()
    (src / "a.txt").write_bytes(b"alpha " * 1000)
    (src / "报告.pdf").write_bytes(b"%PDF-1.4 beta")

    start_program(home / "hxvault.exe", ["-no-http"], env=env)
    win = find_window(CLASS, "禾岫保险箱", timeout=30, env=env, visible=True)
    assert win is not None and win["client_width"] >= 880 and win["client_height"] >= 560
    assert_audit_clean(fresh_prefix, CLASS)
    l, t = win["client_left"], win["client_top"]
    rect = (l, t, l + win["client_width"], t + win["client_height"])
    shot = screenshot(artifacts_dir / "hxvault_locked.png", rect=rect)
    # The footer keeps its warning whole and ends inside the window: the
    # folder gives way in its middle.
    footer = [t["text"] for t in painted_texts(CLASS, env=env) if t["text"].startswith("保险箱目录 ")]
    assert len(footer) == 1 and footer[0].endswith(" · AES-256-GCM 分块加密 · 密码不落盘、丢失无法找回"), footer
    assert "…" in footer[0] and footer[0].split(" · ")[0].endswith("\\app\\vault-box"), footer
    w = win["client_width"]
    edge = colours_in(shot, (w - 18, 528, w, 560))
    assert set(edge) == {BG}, edge

    # The first opening creates the box; two files are sealed on the worker.
    type_password(env, PW)
    click(env, CREATE)
    assert wait_until(box.is_dir)
    p = click_modal(env, ADD)
    answer(env, f"text:{wine_path(src)}", "enter", title="选择要加入保险箱的文件")
    time.sleep(0.5)
    answer(env, 'text:"a.txt" "报告.pdf"', "enter", title="选择要加入保险箱的文件")
    p.wait(timeout=20)
    sealed = lambda: sorted(f.name for f in box.iterdir())  # noqa: E731
    assert wait_until(lambda: sealed() == ["a.txt.hxvault", "报告.pdf.hxvault"]), sealed()
    assert hc.open_((box / "报告.pdf.hxvault").read_bytes(), PW) == ("报告.pdf".encode(), b"%PDF-1.4 beta")
    time.sleep(0.5)
    screenshot(artifacts_dir / "hxvault_open.png", rect=rect)

    # Export the first row through the save dialog; the worker reports.
    click(env, ROW1)
    out = tmp_path / "exported.txt"
    p = click_modal(env, EXPORT)
    answer(env, "ctrl+a", f"text:{wine_path(out)}", "enter", title="解密导出为")
    assert wait_until(lambda: dialog(env, "禾岫保险箱") is not None)
    assert out.read_bytes() == b"alpha " * 1000
    answer(env, "enter", title="禾岫保险箱")
    p.wait(timeout=20)

    # Removing asks first, then deletes only the container.
    click(env, ROW2)
    p = click_modal(env, REMOVE)
    answer(env, "enter", title="禾岫保险箱")
    p.wait(timeout=20)
    assert wait_until(lambda: sealed() == ["a.txt.hxvault"])
    assert (src / "报告.pdf").exists()

    # Locked again, a password that opens none of the containers is asked
    # about, and refusing keeps the box locked; the right one opens at once.
    click(env, LOCK)
    time.sleep(0.5)
    type_password(env, "typo-pass")
    click(env, UNLOCK)
    answer(env, "tab", "enter", title="禾岫保险箱")  # "No"
    assert wait_until(lambda: dialog(env) is None)
    time.sleep(1.5)  # the uncovered area repaints
    screenshot(artifacts_dir / "hxvault_refused.png", rect=rect)
    p = click_modal(env, ADD)  # hidden while locked: nothing opens
    time.sleep(1.5)
    assert dialog(env) is None
    p.wait(timeout=20)
    type_password(env, PW)
    click(env, UNLOCK)
    # The password is tried on the worker; the open page follows unasked.
    for _ in range(10):
        p = click_modal(env, ADD)
        if wait_until(lambda: dialog(env) is not None, timeout=2):
            break
        p.wait(timeout=20)
    answer(env, "esc", title="选择要加入保险箱的文件")
    p.wait(timeout=20)
