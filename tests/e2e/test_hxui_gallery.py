"""The toolkit's control gallery under Wine: the window opens dark, every
button look shows its face colour in every state, and the picture is kept for
eyes (Chinese labels must be glyphs, not boxes)."""

import os
import time

import pytest

from conftest import find_window, pixel, prefix_dirs, screenshot, start_program


# Layout of the gallery in design pixels (UI scale 1.0 in a fresh prefix):
# the cell of look r and state c starts at (LEFT + c * COL_W, TOP + r * ROW_H).
LEFT, TOP, COL_W, ROW_H = 140, 84, 170, 56


def rgb(colorref):
    """(r, g, b) of a COLORREF 0x00BBGGRR."""
    return (colorref & 0xFF, colorref >> 8 & 0xFF, colorref >> 16 & 0xFF)


BG, CARD, ACCENT, ACCENT_LIGHT, RED = 0x0015110F, 0x002E1E1A, 0x00FF5C7C, 0x00FF7C9B, 0x007171F8

# Face colours on the window background, states in column order:
# normal, hover, pressed, disabled, busy (busy keeps the normal face).
FACES = [
    ("primary", [ACCENT, ACCENT_LIGHT, 0x00AD4256, 0x00482227, ACCENT]),
    ("ghost", [BG, 0x00E85571, CARD, BG, BG]),
    ("danger", [RED, 0x008483F6, 0x00514FA6, 0x00292642, RED]),
    ("danger ghost", [BG, 0x006665DC, 0x005F5EC9, BG, BG]),
    ("outline", [BG, 0x00E85571, CARD, BG, BG]),
    ("text", [BG, BG, BG, BG, BG]),
]


def settled_shot(path, win, scale=1.0, timeout=10):
    """A screenshot of the client area, taken again until the window and its
    last button have painted: both show BG at their probe pixels."""
    left, top = win["client_left"], win["client_top"]
    rect = (left, top, left + win["client_width"], top + win["client_height"])
    deadline = time.time() + timeout
    while True:
        shot = screenshot(path, rect=rect)
        probes = [(win["client_width"] - 5, win["client_height"] - 5),
                  (round((LEFT + 4 * COL_W + 6) * scale), round((TOP + 5 * ROW_H + 18) * scale))]
        if all(pixel(shot, *p) == rgb(BG) for p in probes) or time.time() > deadline:
            return shot
        time.sleep(0.3)


@pytest.fixture
def gallery(testbin):
    exe = testbin / "hxui_gallery.exe"
    if not exe.exists():
        pytest.skip("hxui_gallery.exe not built")
    prog = start_program(exe, ["-exit-after-ms", "60000"])
    win = find_window("HXUI_Gallery", timeout=20, visible=True)
    assert win is not None, "gallery window did not appear"
    yield prog, win
    prog.stop()


def test_gallery_faces_and_background(gallery, artifacts_dir):
    prog, win = gallery
    shot = settled_shot(artifacts_dir / "hxui_gallery.png", win)

    for x, y in [(5, 5), (LEFT + COL_W - 10, TOP + 18), (win["client_width"] - 5, win["client_height"] - 5)]:
        assert pixel(shot, x, y) == rgb(BG), f"background at {x},{y}"

    for r, (look, faces) in enumerate(FACES):
        for c, face in enumerate(faces):
            x, y = LEFT + c * COL_W + 6, TOP + r * ROW_H + 18
            assert pixel(shot, x, y) == rgb(face), f"{look} button, state {c}, at {x},{y}"

    assert prog.running()


def test_gallery_exits_on_its_own(testbin):
    exe = testbin / "hxui_gallery.exe"
    if not exe.exists():
        pytest.skip("hxui_gallery.exe not built")
    prog = start_program(exe, ["-exit-after-ms", "1500"])
    assert find_window("HXUI_Gallery", timeout=20) is not None
    assert prog.wait(timeout=30) == 0


def test_gallery_forced_scale_enlarges_window_and_content(testbin, artifacts_dir):
    exe = testbin / "hxui_gallery.exe"
    if not exe.exists():
        pytest.skip("hxui_gallery.exe not built")
    plain = start_program(exe, ["-exit-after-ms", "60000"])
    w1 = find_window("HXUI_Gallery", timeout=20, visible=True)
    assert w1 is not None
    plain.stop()
    prog = start_program(exe, ["-scale", "1.5", "-exit-after-ms", "60000"])
    w = None
    for _ in range(50):  # the stopped gallery's window may linger for a moment
        w = find_window("HXUI_Gallery", timeout=20, visible=True)
        if w and w["client_width"] != w1["client_width"]:
            break
    assert w is not None and w["client_width"] != w1["client_width"], "the window was not enlarged"
    assert w["client_width"] == round(w1["client_width"] * 1.5)
    assert w["client_height"] == round(w1["client_height"] * 1.5)
    shot = settled_shot(artifacts_dir / "hxui_gallery_150.png", w, scale=1.5)
    # The same cells, 1.5 times further out, still show their faces.
    for r, (look, faces) in enumerate(FACES):
        for c, face in enumerate(faces):
            x, y = round((LEFT + c * COL_W + 6) * 1.5), round((TOP + r * ROW_H + 18) * 1.5)
            assert pixel(shot, x, y) == rgb(face), f"{look} button, state {c}, at {x},{y}"
    prog.stop()


def test_gallery_layout_audit_writes_the_shared_log(testbin):
    exe = testbin / "hxui_gallery.exe"
    if not exe.exists():
        pytest.skip("hxui_gallery.exe not built")
    # Wine gives programs the prefix's LOCALAPPDATA, the log's folder; the
    # prefix may hold a log already, so only what this run appends counts.
    log = prefix_dirs(os.environ)["localappdata"] / "hxui" / "layout-audit.log"
    start = log.stat().st_size if log.exists() else 0
    prog = start_program(exe, ["-exit-after-ms", "60000"], env={"HXUI_LAYOUT_DEBUG": "1"})
    assert find_window("HXUI_Gallery", timeout=20, visible=True) is not None
    deadline = time.time() + 15
    text = ""
    while time.time() < deadline:
        text = log.read_bytes()[start:].decode("utf-8") if log.exists() else ""
        if "] auto host=HXUI_Gallery" in text:
            break
        time.sleep(0.3)
    assert "] auto-watch start pid=" in text, text
    assert "] host=HXUI_Gallery boxes=" in text, text
    assert "] auto host=HXUI_Gallery boxes=" in text, text  # the watch's first look
    # The card's last button is narrower than its label.
    assert "truncated  按钮《一个放不下的很长很长的按钮文字》" in text, text
    prog.stop()
