"""The toolkit's control gallery under Wine: the window opens dark, every
button look shows its face colour in every state, and the picture is kept for
eyes (Chinese labels must be glyphs, not boxes)."""

import json
import os
import re
import subprocess
import time

import pytest

from conftest import find_window, pixel, prefix_dirs, screenshot, start_program, wininfo


# Layout of the gallery in design pixels (UI scale 1.0 in a fresh prefix):
# the cell of look r and state c starts at (LEFT + c * COL_W, TOP + r * ROW_H).
LEFT, TOP, COL_W, ROW_H = 140, 84, 170, 56


def rgb(colorref):
    """(r, g, b) of a COLORREF 0x00BBGGRR."""
    return (colorref & 0xFF, colorref >> 8 & 0xFF, colorref >> 16 & 0xFF)


BG, CARD, ACCENT, ACCENT_LIGHT, RED = 0x0015110F, 0x002E1E1A, 0x00FF5C7C, 0x00FF7C9B, 0x007171F8
# The primary face: the accent taken toward the background so its label reads.
PRIMARY, PRIMARY_HOVER = 0x00D54F68, 0x00BD475D

# Face colours on the window background, states in column order:
# normal, hover, pressed, disabled, busy (busy keeps the normal face).
FACES = [
    ("primary", [PRIMARY, PRIMARY_HOVER, 0x00AD4256, 0x00482227, PRIMARY]),
    ("ghost", [BG, 0x00D04D66, CARD, BG, BG]),
    ("danger", [RED, 0x008483F6, 0x00514FA6, 0x00292642, RED]),
    ("danger ghost", [BG, 0x006665DC, 0x005F5EC9, BG, BG]),
    ("outline", [BG, 0x00D04D66, CARD, BG, BG]),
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


def gallery_exe(testbin):
    exe = testbin / "hxui_gallery.exe"
    if not exe.exists():
        pytest.skip("hxui_gallery.exe not built")
    return exe


def audit_log():
    """The shared audit log in the prefix (Wine gives programs the prefix's
    LOCALAPPDATA) and its present size: only what a run appends counts."""
    log = prefix_dirs(os.environ)["localappdata"] / "hxui" / "layout-audit.log"
    return log, log.stat().st_size if log.exists() else 0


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


@pytest.mark.parametrize("args, env", [
    (["--scale=1.5"], {}),
    (["-scale", "3"], {"HXUI_SCALE": " 1.5 "}),  # a set variable decides alone
])
def test_gallery_takes_every_form_of_the_factor(testbin, args, env):
    exe = gallery_exe(testbin)
    # The program's own flag after the factor still works: the window closes itself.
    prog = start_program(exe, [*args, "-exit-after-ms", "8000"], env=env)
    w = None
    for _ in range(50):  # an earlier gallery's window may linger for a moment
        w = find_window("HXUI_Gallery", timeout=20, visible=True)
        if w and w["client_width"] == 1500:
            break
    assert w is not None and (w["client_width"], w["client_height"]) == (1500, 894), w
    assert prog.wait(timeout=30) == 0


def test_gallery_layout_audit_writes_the_shared_log(testbin):
    exe = gallery_exe(testbin)
    log, start = audit_log()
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


# ---- the controls page ----------------------------------------------------

BG2, CARD_HOVER, BORDER, TEXT, ACCENT_L = 0x00241815, 0x003A2520, 0x00452F2A, 0x00F2EAE8, ACCENT_LIGHT


def mix(a, b, t):
    """The toolkit's colour blend, as (r, g, b)."""
    return tuple(int(x * (1 - t) + y * t + 0.5) for x, y in zip(rgb(a), rgb(b)))


def count(png, box, colour):
    """How many pixels of box (left, top, right, bottom) have exactly colour."""
    l, t, r, b = box
    out = subprocess.run(["convert", str(png), "-crop", f"{r - l}x{b - t}+{l}+{t}", "+repage", "-depth", "8", "txt:-"],
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    want = "#%02X%02X%02X" % colour
    return sum(1 for line in out.splitlines()[1:] if f" {want} " in line)


def client_shot(path, win, painted, timeout=15):
    """The client area, taken again until painted(shot) holds: the window's
    background is erased before its controls draw, so one grab can show the
    page with nothing on it yet."""
    left, top = win["client_left"], win["client_top"]
    rect = (left, top, left + win["client_width"], top + win["client_height"])
    deadline = time.time() + timeout
    while True:
        shot = screenshot(path, rect=rect)
        if painted(shot) or time.time() > deadline:
            return shot
        time.sleep(0.3)


def start_page(testbin, *args):
    prog = start_program(gallery_exe(testbin), ["-page", "controls", *args, "-exit-after-ms", "60000"])
    win = None
    for _ in range(50):  # an earlier gallery's window may linger for a moment
        win = find_window("HXUI_Gallery", timeout=20, visible=True)
        if win and win["client_width"] == 1000 and win["client_height"] == 640:
            break
    assert win is not None and (win["client_width"], win["client_height"]) == (1000, 640), win
    return prog, win


# Places on the controls page (design pixels at scale 1): the check boxes'
# squares, the edit boxes, the form's error line, the list and the option
# list that the second select drops when it is opened.
CHECKS = {"off": (32, 339), "on": (194, 339), "disabled": (32, 379), "hover": (194, 379)}
EDIT_X, EDIT_W, EDIT_TOP, EDIT_ROW = 448, 248, 92, 48
FORM_EDIT = (32, 500, 340, 536)
FORM_ERROR = (32, 538, 340, 556)
LIST = (728, 80, 984, 408)
OPTION_ROW_1 = (201, 168)  # inside the selected option "本周" of the opened list


def square(name):
    x, y = CHECKS[name]
    return (x, y, x + 16, y + 16)


@pytest.mark.parametrize("opened", [False, True])
def test_controls_page_shows_every_control_state(testbin, artifacts_dir, opened):
    prog, win = start_page(testbin, *(["-open-select"] if opened else []))
    name = "hxui_gallery_controls_open.png" if opened else "hxui_gallery_controls.png"
    corner = (win["client_width"] - 5, win["client_height"] - 5)
    # Painted: the background, the checked box, the list's selection and the
    # invalid edit box's frame (each control draws on its own).
    invalid = (EDIT_X, EDIT_TOP + 5 * EDIT_ROW, EDIT_X + EDIT_W, EDIT_TOP + 5 * EDIT_ROW + 36)
    shot = client_shot(artifacts_dir / name, win, lambda s: pixel(s, *corner) == rgb(BG)
                       and count(s, square("on"), rgb(ACCENT)) >= 100 and count(s, LIST, rgb(ACCENT)) >= 150
                       and count(s, invalid, rgb(RED)) >= 200 and count(s, FORM_ERROR, rgb(RED)) >= 30)

    # Check boxes: accent when on, input fill when off, card when disabled,
    # hover fill with a light outline under the pointer.
    assert count(shot, square("on"), rgb(ACCENT)) >= 100
    assert count(shot, square("off"), rgb(BG2)) >= 120
    assert count(shot, square("disabled"), rgb(BG2)) == 0 and count(shot, square("disabled"), rgb(BORDER)) >= 20
    assert count(shot, square("hover"), rgb(CARD_HOVER)) >= 120
    assert count(shot, square("hover"), rgb(ACCENT_L)) >= 20

    # Edit boxes: only the invalid one (row 5) and the form's box have a red frame.
    for row in range(7):
        box = (EDIT_X, EDIT_TOP + row * EDIT_ROW, EDIT_X + EDIT_W, EDIT_TOP + row * EDIT_ROW + 36)
        reds = count(shot, box, rgb(RED))
        assert (reds >= 200) == (row == 5), f"edit row {row}: {reds} red pixels"
    assert count(shot, FORM_EDIT, rgb(RED)) >= 200
    assert count(shot, FORM_ERROR, rgb(RED)) >= 30, "the form's error line is missing"

    # The list: a selected row's tint and its accent bar, the progress bar.
    assert count(shot, LIST, mix(CARD, ACCENT, 0.16)) >= 2000
    assert count(shot, LIST, rgb(ACCENT)) >= 150

    # The second select's option list, only when opened.
    sel_fill = mix(CARD_HOVER, ACCENT, 0.18)
    assert (pixel(shot, *OPTION_ROW_1) == sel_fill) == opened
    assert prog.running()
    prog.stop()


def test_confirmation_popup_on_demand(testbin, artifacts_dir):
    prog, win = start_page(testbin, "-confirm")
    box = find_window("HXUI_CONFIRM", timeout=20, visible=True)
    assert box is not None, "the confirmation popup did not appear"
    assert box["owner"] == win["hwnd"]
    w, h = box["client_width"], box["client_height"]
    # A popup mapped over another window is grabbed from its own X surface.
    deadline = time.time() + 10
    while True:
        shot = screenshot(artifacts_dir / "hxui_gallery_confirm.png", title="确认")
        ok = (w - 32 - 112 + 6, h - 16 - 19)  # the OK button's face, red for a dangerous action
        if pixel(shot, *ok) == rgb(RED) or time.time() > deadline:
            break
        time.sleep(0.3)
    assert pixel(shot, 8, h // 2) == rgb(CARD)
    assert pixel(shot, *ok) == rgb(RED)
    assert count(shot, (88, 32, w - 32, 74), rgb(TEXT)) >= 30  # the title "删除文件"
    assert count(shot, (32, 32, 74, 74), mix(RED, CARD, 0.22)) >= 500  # the red icon square
    prog.stop()


# ---- the crowded page and the audit ----------------------------------------

def audit_block(text, scope):
    """The lines of the first audit block whose header holds scope."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if f"] {scope} " in line:
            block = []
            for more in lines[i + 1:]:
                if more.startswith("["):
                    break
                block.append(more)
            return block
    return None


def test_crowded_layout_yields_every_kind_of_finding(testbin):
    exe = gallery_exe(testbin)
    log, start = audit_log()
    prog = start_program(exe, ["-crowded", "-exit-after-ms", "60000"], env={"HXUI_LAYOUT_DEBUG": "1"})
    block = None
    deadline = time.time() + 20
    while time.time() < deadline:
        text = log.read_bytes()[start:].decode("utf-8") if log.exists() else ""
        block = audit_block(text, "host=HXUI_Gallery boxes=8")
        if block and any(line.startswith("  text-clip-v=") for line in block):
            break
        time.sleep(0.3)
    assert block, text
    found = {(line.split()[0], line.split()[1]) for line in block if line.startswith("  ") and len(line.split()) > 1}
    want = [
        ("pad-small", "按钮《靠边》"),
        ("too-small", "按钮《小》"),
        ("truncated", "按钮《一个放不下的很长很长的按钮文字》"),
        ("bottom-tight", "按钮《贴底》"),
        ("pad-small", "按钮《贴底》"),
        ("outside", "按钮《越界》"),
        ("too-dense", "按钮《靠边》"),
        ("overlap", "按钮《挤》"),
        ("text-overflow", "window=HXUI_Gallery"),
        ("text-vgap", 'text="用户名"'),
        ("text-clip-v", "window=HXUI_Gallery"),
    ]
    for kind in want:
        assert kind in found, f"{kind} missing from\n" + "\n".join(block)
    header = next(line for line in text.splitlines() if "] host=HXUI_Gallery boxes=8 " in line)
    assert header.endswith(" issues=8"), header
    prog.stop()


# ---- a focused empty box keeps its hint --------------------------------------

MUTED = 0x00A8908B  # the hint's colour


def hint_pixels(png, box):
    """Pixels of box that a muted hint paints on the card: not the card
    itself and no brighter than the hint's colour (the caret, drawn inverted
    over the card, is brighter; a typed value stands in TEXT)."""
    l, t, r, b = box
    out = subprocess.run(["convert", str(png), "-crop", f"{r - l}x{b - t}+{l}+{t}", "+repage", "-depth", "8", "txt:-"],
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    card, limit = rgb(CARD), sum(rgb(MUTED)) + 24
    n = 0
    for line in out.splitlines()[1:]:
        m = re.search(r"\((\d+),(\d+),(\d+)", line)
        if not m:
            continue
        px = tuple(int(v) for v in m.groups())
        if px != card and sum(px) <= limit and sum(px) > sum(card) + 30:
            n += 1
    return n


def test_a_focused_empty_box_shows_its_hint(testbin, artifacts_dir):
    prog = start_program(gallery_exe(testbin), ["-keys", "-exit-after-ms", "60000"])
    keys = find_window("HXUI_GalleryKeys", "键盘", timeout=20, visible=True)
    assert keys is not None, "the keys window did not open"
    focus = json.loads(wininfo("focus", "HXUI_GalleryKeys").out.strip())
    assert (focus["class"], focus.get("x"), focus.get("y"), focus.get("text")) == ("Edit", 16, 16, "")
    # The first box (16, 16, 208 x 36) has the focus and is empty: its hint
    # "名称" shows, inside the frame's border.
    first = (20, 20, 16 + 208 - 4, 16 + 36 - 4)
    deadline = time.time() + 10
    while True:
        shot = screenshot(artifacts_dir / "hxui_keys_focused_hint.png", title="键盘")
        n = hint_pixels(shot, first)
        if n >= 40 or time.time() > deadline:
            break
        time.sleep(0.3)
    assert n >= 40, f"{n} hint pixels in the focused empty box"
    prog.stop()
