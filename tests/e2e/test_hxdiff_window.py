"""hx-diff's window under Xvfb: it opens by its class with the layout
self-audit clean, a compare with an empty side says what the side lacks
until it has text, files loaded through the path boxes and compared through
the compare button show coloured rows and the count badges, a result past
5,000 rows ends in the info row, the close box hides to the tray, and the
tray menu shows and quits. Screenshots are kept for eyes."""
import re
import time

from conftest import (DIST, assert_audit_clean, client_shot, find_window, painted_texts, pixel, prefix_dirs,
                      screenshot, start_program, typed_in, wait_until, wine_path, wininfo)

HXDIFF = DIST / "tools" / "hx-diff.exe"
CLASS = "HexiuDiffMainWnd"
WM_CLOSE, WM_KEYDOWN, WM_COMMAND = 0x0010, 0x0100, 0x0111
TRAY = 0x8001
WM_LBUTTONUP, WM_RBUTTONUP = 0x0202, 0x0205
VK_UP, VK_RETURN, VK_END = 0x26, 0x0D, 0x23

CARD = (0x1A, 0x1E, 0x2E)
GREEN, RED, AMBER = (0x34, 0xD3, 0x99), (0xF8, 0x71, 0x71), (0xFB, 0xBF, 0x24)


def mix(a, b, t):
    return tuple(int(x * (1 - t) + y * t + 0.5) for x, y in zip(a, b))


def near(got, want, tol=3):
    return all(abs(g - w) <= tol for g, w in zip(got, want))


def list_top(png):
    """The first y below the list caption (y 468) where the left edge of the
    list, at x 40, is no longer the card colour: the top of the first coloured row."""
    for y in range(490, 560):
        if not near(pixel(png, 40, y), CARD, 1):
            return y
    raise AssertionError("no list row found")


def load_and_compare(win, env, left, right, row_y):
    for x, path, button in ((46, left, 418), (518, right, 890)):
        wininfo("click", CLASS, x, row_y, env=env)
        wininfo("keys", CLASS, "ctrl+a", f"text:{wine_path(path)}", env=env)
        typed_in(CLASS, wine_path(path), env)  # the button reads the box
        wininfo("click", CLASS, button, row_y, env=env)
    time.sleep(1)  # files are read on a worker
    wininfo("click", CLASS, 96, 418, env=env)


def test_window_rows_badges_tray(fresh_prefix, artifacts_dir, tmp_path):
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    prog = start_program(HXDIFF, ["-no-http"], env=env)
    win = find_window(CLASS, "禾岫文本比对", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    assert win["client_width"] >= 980 and win["client_height"] >= 690
    assert_audit_clean(fresh_prefix, CLASS)
    time.sleep(0.5)
    client_shot(win, artifacts_dir / "hxdiff_main.png")

    # 比对 with both sides empty: each says what it lacks, and a side's
    # message goes once the side has text, pasted or loaded from a file.
    wininfo("click", CLASS, 96, 418, env=env)
    lacking = lambda: [s for s in ("左侧", "右侧") if any(f"请先载入{s}文件" in t["text"]  # noqa: E731
                                                      for t in painted_texts(CLASS, env=env))]
    assert wait_until(lambda: lacking() == ["左侧", "右侧"]), painted_texts(CLASS, env=env)
    wininfo("click", CLASS, 200, 300, env=env)  # the left text box
    wininfo("keys", CLASS, "text:pasted", env=env)
    assert wait_until(lambda: lacking() == ["右侧"]), lacking()

    # Path boxes sit one caption line below y 72; their middle is near y 122.
    a, b = tmp_path / "a.txt", tmp_path / "b.txt"
    a.write_bytes("a\n乙\nc\nd\n".encode("gbk"))
    b.write_bytes(b"\xef\xbb\xbfa\nX\nc\nY\nZ\n")
    load_and_compare(win, env, a, b, 122)
    assert wait_until(lambda: lacking() == []), lacking()
    # The rows show once the compare is done (later on a loaded machine).
    shots = []

    def rows_shown():
        shots[:] = [client_shot(win, artifacts_dir / "hxdiff_rows.png")]
        try:
            return list_top(shots[0]) > 0
        except AssertionError:
            return False
    assert wait_until(rows_shown, 30), "no list row found"
    png = shots[0]
    top = list_top(png) - 26  # the first row is equal: card-coloured
    # eq, mod (乙/X), eq, mod (d/Y), add Z: row backgrounds by type.
    want = [CARD, mix(CARD, AMBER, 0.15), CARD, mix(CARD, AMBER, 0.15), mix(CARD, GREEN, 0.13)]
    got = [pixel(png, 40, top + 26 * i + 3) for i in range(5)]
    assert all(near(g, w) for g, w in zip(got, want)), (top, got)
    # The badges appeared at the top right: green, red and amber pills.
    badge_row = [pixel(png, x, 30) for x in range(700, 960)]
    for colour in (GREEN, RED, AMBER):
        assert any(near(p, mix((0x0F, 0x11, 0x15), colour, t), 40) for p in badge_row for t in (0.15, 0.2, 1.0)) or \
            any(sum(abs(c - d) for c, d in zip(p, colour)) < 60 for p in badge_row), colour

    # 5,001 deleted lines: 5,000 red rows and the info row at the end.
    big = tmp_path / "big.txt"
    big.write_text("".join(f"row {i}\n" for i in range(5001)))
    empty = tmp_path / "empty.txt"
    empty.write_text("")
    load_and_compare(win, env, big, empty, 122)
    # The new result replaces the old once the compare is done (later on a loaded machine).
    # While the compare runs the list can stand empty: no row yet is "not yet".
    def long_shown():
        png = client_shot(win, artifacts_dir / "hxdiff_long.png")
        try:
            return list_top(png) == top and near(pixel(png, 40, top + 3), mix(CARD, RED, 0.15))
        except AssertionError:
            return False
    assert wait_until(long_shown, 30)
    wininfo("click", CLASS, 400, top + 10, env=env)
    wininfo("keys", CLASS, "end", env=env)
    time.sleep(1)
    png = client_shot(win, artifacts_dir / "hxdiff_long_end.png")
    # The list reaches down to the result card's bottom, 52 pixels above the window's.
    rows = [pixel(png, 40, y) for y in range(top + 3, win["client_height"] - 52, 26)]
    reds = [near(p, mix(CARD, RED, 0.15)) for p in rows]
    # Under the red rows the last row, the info row, is card-coloured.
    first_other = reds.index(False)
    assert first_other >= 1 and near(rows[first_other], CARD, 2), rows

    # The close box hides the window; a click on the tray icon shows it again.
    wininfo("post", CLASS, WM_CLOSE, 0, 0, env=env)
    assert find_window(CLASS, timeout=10, env=env, visible=False) is not None
    wininfo("post", CLASS, TRAY, 0, WM_LBUTTONUP, env=env)
    assert find_window(CLASS, timeout=10, env=env, visible=True) is not None

    # The tray menu shows; its last entry, "退出", ends the program with code 0.
    wininfo("post", CLASS, TRAY, 0, WM_RBUTTONUP, env=env)
    menu = find_window("#32768", env=env, visible=True, timeout=10)
    assert menu is not None, "tray menu did not open"
    time.sleep(0.5)
    screenshot(artifacts_dir / "hxdiff_tray_menu.png", rect=(menu["left"], menu["top"], menu["right"], menu["bottom"]),
               surface=True)  # a menu of Wine's own
    wininfo("post", "#32768", WM_KEYDOWN, VK_UP, 0, env=env)
    wininfo("post", "#32768", WM_KEYDOWN, VK_RETURN, 0, env=env)
    assert prog.wait(20) == 0
